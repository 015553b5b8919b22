/*
 * Turns sync tasks into a read-only list of rows, and supplies the notices that stand in its place
 * when the queue is empty, being read or unreadable. Each row joins a title and a detail line with
 * a state badge and a copy button. The title and detail functions are public and build their text
 * from the task alone, so the same wording serves both the visible labels and the accessible name.
 * The tone for waiting work is taken from syncPostureLook, which keeps the rows in line with the
 * overall sync status.
 */
#include "features/protection/sync_queue_preview.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core_domain/text.h"
#include "design_system/components/clipboard_feedback.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/protection/protection_labels.h"
#include "features/protection/protection_status_cards.h"

namespace pos {

using namespace protection_text;

// Whatever is neither a create nor an update reads as "removed", so a new kind of operation would
// need its own branch here.
QString syncTaskTitle(const SyncTask& task) {
    const char* verb = task.operation == SyncOperation::create   ? "saved"
                       : task.operation == SyncOperation::update ? "updated"
                                                                 : "removed";
    return QString::fromStdString(syncEntityLabel(task.entityType) + " " + verb);
}

// Only the saved date is always present; the other parts appear when they have something to say. A
// task with two retries and the error "HTTP 500 for cust_0a1b2c3d4e" reads "Saved <date> • Retry 2
// • HTTP 500 for cust".
QString syncTaskDetail(const SyncTask& task) {
    QStringList parts{QString::fromStdString("Saved " + shortProtectionDate(task.createdAt))};
    if (task.retryCount >= 1) parts << QStringLiteral("Retry %1").arg(task.retryCount);
    if (task.requiresManagerReview) parts << QStringLiteral("Manager review");
    // Trimming comes before the empty test, so an error made of blanks adds no part and leaves no
    // dangling separator.
    const std::string error = text::trim(task.lastError.value_or(""));
    if (!error.empty()) parts << QString::fromStdString(safeSupportMessage(error));
    return parts.join(QStringLiteral(" • "));
}

namespace {

QWidget* taskRow(const SyncTask& task, StatusTone waitingTone, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(8);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* title = new ElidedLabel(syncTaskTitle(task), TextRole::titleSmall, row);
    auto* detail = new ElidedLabel(syncTaskDetail(task), TextRole::bodySmall, row);
    detail->setMaxLines(2);
    detail->setColorToken(&AppSemanticColors::inkMuted);
    text->addWidget(title);
    text->addWidget(detail);
    line->addLayout(text, 1);
    // Only pending work takes the caller's tone. Failed work is always danger, and the remaining
    // states are shown as plain information.
    const StatusTone tone = task.state == SyncState::failed    ? StatusTone::danger
                            : task.state == SyncState::pending ? waitingTone
                                                               : StatusTone::info;
    const QString state = QString::fromStdString(syncStateLabel(task.state));
    line->addWidget(new StatusBadge(state, tone, AppIcon::none, row), 0, Qt::AlignVCenter);
    auto* copy = new QPushButton(row);
    copy->setObjectName(QStringLiteral("copyTaskReference"));
    copy->setToolTip(QStringLiteral("Copy reference"));
    copy->setAccessibleName(QStringLiteral("Copy reference"));
    // Inside a dialog a push button is auto-default, so Enter could trigger the copy; this turns
    // that off.
    copy->setAutoDefault(false);
    copy->setFixedSize(kPushButtonLeastHeight, kPushButtonLeastHeight);
    setThemedIcon(copy, AppIcon::fileOpen, 16, &AppSemanticColors::primary);
    // The guarded pointer becomes null once the row is destroyed, so the click handler can test it
    // before asking for the window.
    QPointer<QWidget> anchor(row);
    // The id is copied into the closure, so the button does not depend on the caller's task vector
    // staying alive.
    QObject::connect(copy, &QPushButton::clicked, copy, [anchor, id = task.id] {
        (void)copyDesktopTextWithFeedback(anchor ? anchor->window() : nullptr, "Reference could not be copied.",
                                          "Reference copied.", id);
    });
    line->addWidget(copy, 0, Qt::AlignVCenter);
    // Gives the whole row one spoken text in the order title, state, detail, for example "Customer
    // updated. failed. Saved …", if the state label is "failed".
    row->setAccessibleName(syncTaskTitle(task) + QStringLiteral(". ") + state + QStringLiteral(". ") +
                           syncTaskDetail(task));
    return row;
}

}  // namespace

// `failed` selects icon, wording and tone together, and the busy mark is its opposite, so a failed
// read never looks as if it were still running. The object name is the same in both cases.
QWidget* syncQueueReading(bool failed, QWidget* parent) {
    auto* notice = new OperationalStateView(
        failed ? AppIcon::warning : AppIcon::sync,
        failed ? QStringLiteral("The sync queue could not be read") : QStringLiteral("Reading the sync queue…"),
        failed ? QStringLiteral("Open Backup & Sync again to retry.")
               : QStringLiteral("Its figures appear here once read; the page stays usable meanwhile."),
        failed ? StatusTone::warning : StatusTone::info,
        {.compact = true,
         .busy = !failed,
         .liveRegion = true,
         .semanticLabel =
             failed ? QStringLiteral("The sync queue could not be read") : QStringLiteral("Reading the sync queue")},
        parent);
    notice->setObjectName(QStringLiteral("syncQueueReading"));
    return notice;
}

QWidget* syncQueuePreview(const std::vector<SyncTask>& tasks, const QString& emptyTitle, const QString& emptyMessage,
                          bool waitingForConnection, QWidget* parent) {
    // The empty view carries a different object name from the list, so callers can tell by name
    // which of the two they were given.
    if (tasks.empty()) {
        auto* empty = new EmptyStateView(AppIcon::checkCircle, emptyTitle, emptyMessage, true, parent);
        empty->setObjectName(QStringLiteral("syncQueueEmpty"));
        return empty;
    }
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("syncQueuePreview"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // How a queue of nothing but waiting work looks here.
    const StatusTone waitingTone = syncPostureLook({.pendingSyncCount = 1}, false, waitingForConnection).tone;
    // The waiting tone was worked out once above and is shared by all rows. Tasks are shown in the
    // order given.
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        column->addWidget(taskRow(tasks[i], waitingTone, box));
        // Dividers go between rows only: three tasks get two. Writing the test as i + 1 < size
        // avoids subtracting from an unsigned size.
        if (i + 1 < tasks.size()) column->addWidget(new Divider(box));
    }
    return box;
}

}  // namespace pos

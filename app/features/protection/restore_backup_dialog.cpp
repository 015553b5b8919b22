/*
 * Lets a person pick a recovery point and a restore method, and closes with an answer; it restores
 * nothing itself. The constructor builds the fixed widgets once, then rebuild() draws what depends
 * on the selection, the method or the busy flag, and runs again after each choice. The main button
 * goes to runPrimary(), which closes at once or first puts one or two questions through ask().
 * _answer must be set before accept(); a rejected dialog leaves it at its default, closed.
 */
#include "features/protection/restore_backup_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/protection/protection_blocks.h"
#include "providers/demo_pos_controller.h"
#include "providers/protection/protection.h"

namespace pos {

namespace {

// The order of the entries in the method box. Each entry carries its mode as item data and is
// looked up by that, so changing the order does not change what an entry does.
constexpr BackupRestoreMode kModes[] = {BackupRestoreMode::previewOnly, BackupRestoreMode::mergeMissing,
                                        BackupRestoreMode::fullRestore};

// Returns a function instead of finished colours, so the fill and border are looked up from the
// styled widget's theme at each call. `tinted` is captured by value because the function outlives
// this call.
SurfaceBox::StyleSource borderedBox(bool tinted) {
    return [tinted](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        BoxStyle style;
        style.fill = tinted ? color(c.primaryTint) : color(c.surface);
        style.border = color(c.stroke);
        style.radius = 10;
        return style;
    };
}

struct MethodLook {
    QString banner;
    StatusTone tone;
    AppIcon icon;
    AppIcon primaryIcon;
};

// Preview breaks out to the last line, which also serves a value outside the enum. With no default
// case, a compiler that warns about unhandled enum values can point out a mode added later;
// methodEntry() and primaryLabel() are built alike.
MethodLook methodLook(BackupRestoreMode mode) {
    switch (mode) {
        case BackupRestoreMode::mergeMissing:
            return {QStringLiteral("Non-destructive merge"), StatusTone::info, AppIcon::swapHorizontal,
                    AppIcon::swapHorizontal};
        case BackupRestoreMode::fullRestore:
            return {QStringLiteral("Replacement restore"), StatusTone::warning, AppIcon::warning, AppIcon::restart};
        case BackupRestoreMode::previewOnly:
            break;
    }
    return {QStringLiteral("Safe preview"), StatusTone::success, AppIcon::visibility, AppIcon::visibility};
}

// The cloud test comes first, so a cloud candidate gets the cloud icon whatever its source text
// says. The source must match "USB" exactly: "usb" would get the file icon.
AppIcon candidateIcon(const BackupSnapshotCandidate& candidate) {
    if (candidate.isCloud) return AppIcon::cloudDone;
    if (candidate.source == "USB") return AppIcon::usb;
    return AppIcon::fileOpen;
}

}  // namespace

QString RestoreBackupDialog::methodEntry(BackupRestoreMode mode) {
    switch (mode) {
        case BackupRestoreMode::mergeMissing:
            return QStringLiteral("Merge missing records");
        case BackupRestoreMode::fullRestore:
            return QStringLiteral("Replace this PC database");
        case BackupRestoreMode::previewOnly:
            break;
    }
    return QStringLiteral("Preview only");
}

QString RestoreBackupDialog::primaryLabel(BackupRestoreMode mode) {
    switch (mode) {
        case BackupRestoreMode::mergeMissing:
            return QStringLiteral("Merge missing");
        case BackupRestoreMode::fullRestore:
            return QStringLiteral("Full restore");
        case BackupRestoreMode::previewOnly:
            break;
    }
    return QStringLiteral("Preview backup");
}

// The test is for fullRestore alone, so a mode added later would get the shorter time.
int RestoreBackupDialog::snackDurationMs(BackupRestoreMode mode) {
    return mode == BackupRestoreMode::fullRestore ? 10'000 : 6'000;
}

RestoreBackupDialog::RestoreBackupDialog(QWidget* parent, DemoPosController& controller)
    : AppDialog(parent), _controller(controller) {
    setObjectName(QStringLiteral("restoreBackupDialog"));
    setAccessibleName(QStringLiteral("Restore backup"));
    const auto& candidates = controller.protection().restoreOptions().backupRestoreCandidates();
    // The first candidate starts out selected, as a copy and not as a reference into the
    // controller's list; rebuild() finds its row by id. With an empty list nothing is selected and
    // the main button stays disabled.
    if (!candidates.empty()) _selected = candidates.front();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SyncBanner(QStringLiteral("Checks happen before any change"), {}, StatusTone::info,
                                     AppIcon::shield, true));
    auto* heading = new ElidedLabel(QStringLiteral("Recovery point"), TextRole::titleSmall, content);
    column->addWidget(heading);

    auto* pointsBox = new SurfaceBox(borderedBox(candidates.empty()), content);
    pointsBox->setObjectName(QStringLiteral("recoveryPoints"));
    auto* pointsColumn = new QVBoxLayout(pointsBox);
    pointsColumn->setContentsMargins(8, 4, 8, 4);
    if (candidates.empty()) {
        // The status message is read once: _points stays null on this path, so rebuild() leaves
        // this box as it is.
        auto* message = new ElidedLabel(QString::fromStdString(controller.statusMessage()), TextRole::bodyMedium, pointsBox);
        message->setMaxLines(6);
        message->setObjectName(QStringLiteral("noRecoveryPoints"));
        message->setAccessibleName(message->text());
        pointsColumn->addWidget(message);
        column->addWidget(pointsBox);
    } else {
        QScrollArea* scroll = plainScrollArea(pointsBox);
        auto* list = new QWidget(scroll);
        // Only the layout is kept, still empty; rebuild() puts the rows in and takes them out
        // again.
        _points = new QVBoxLayout(list);
        _points->setContentsMargins(0, 0, 0, 0);
        _points->setSpacing(0);
        scroll->setWidget(list);
        pointsColumn->addWidget(scroll);
        column->addWidget(pointsBox, 1);
    }

    _method = new QComboBox(content);
    _method->setObjectName(QStringLiteral("restoreMethod"));
    _method->setAccessibleName(QStringLiteral("Restore method"));
    for (const BackupRestoreMode mode : kModes) _method->addItem(methodEntry(mode), static_cast<int>(mode));
    // `activated` fires only when a person picks an entry. rebuild() sets the index itself, so a
    // signal that also fires on that could call back into rebuild().
    connect(_method, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || _controller.isBusy()) return;
        _mode = static_cast<BackupRestoreMode>(_method->itemData(index).toInt());
        rebuild();
    });
    auto* methodRow = new QHBoxLayout;
    auto* methodLabel = new ElidedLabel(QStringLiteral("Restore method"), TextRole::labelLarge, content);
    methodRow->addWidget(methodLabel);
    methodRow->addWidget(_method, 1);
    column->addLayout(methodRow);
    _banner = new SyncBanner({}, {}, StatusTone::success, AppIcon::visibility, true, content);
    _banner->setObjectName(QStringLiteral("restoreMethodBanner"));
    column->addWidget(_banner);

    _close = protectionButton(QStringLiteral("Close"), QStringLiteral("restoreClose"), ButtonVariant::text, AppIcon::none,
                              [this] { reject(); }, true);
    _upload = protectionButton(QStringLiteral("Upload latest"), QStringLiteral("restoreUploadLatest"),
                               ButtonVariant::outlined, AppIcon::cloudUpload,
                               [this] {
                                   // The candidate and mode keep their defaults here: what was
                                   // chosen in the dialog does not go with an upload.
                                   _answer = {.kind = RestoreDialogAnswer::Kind::uploadLatest};
                                   accept();
                               },
                               true);
    _primary = protectionButton(primaryLabel(_mode), QStringLiteral("restorePrimary"), ButtonVariant::filled,
                                AppIcon::visibility, [this] { runPrimary(); }, true);
    column->addWidget(new AppDialogActionBar({_close, _upload, _primary}, content));

    _frame = new AppDialogFrame(QStringLiteral("Restore backup"), AppIcon::restart, content, 720);
    _frame->setSubtitle(QStringLiteral("Choose a verified recovery point and restore method."));
    _frame->setMaxHeight(540 + 140);
    setBody(_frame);
    new AppDialogKeyboardScope(_frame, [this] { reject(); }, nullptr);
    // Comes last because rebuild() uses the method box, the banner and the three buttons without
    // null checks; only _points may be null.
    rebuild();
}

void RestoreBackupDialog::rebuild() {
    const bool busy = _controller.isBusy();
    if (_points) {
        // takeAt() hands over the layout item, so it is deleted here. The widget goes through
        // deleteLater() because a rebuild can be running inside the clicked signal of a radio
        // button in one of these rows. The closing stretch is an item without a widget.
        while (QLayoutItem* item = _points->takeAt(0)) {
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        const auto& candidates = _controller.protection().restoreOptions().backupRestoreCandidates();
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const BackupSnapshotCandidate& candidate = candidates[i];
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(4, 4, 4, 4);
            auto* radio = new QRadioButton(row);
            radio->setObjectName(QStringLiteral("recoveryPoint"));
            const QString title = QString::fromStdString(candidate.title());
            const QString subtitle = QString::fromStdString(candidate.subtitle());
            radio->setAccessibleName(title + QStringLiteral(". ") + subtitle);
            // Radio buttons exclude each other only under one parent, and each of these sits in
            // its own row. The rebuild after a click is what clears the others: pick the second of
            // three, and the new rows are checked by comparing their ids with the second's.
            radio->setChecked(_selected && _selected->id == candidate.id);
            radio->setEnabled(!busy);
            // The candidate is captured by copy, since a reference into the controller's list
            // might no longer be valid at the click. Busy is asked again because the enabled state
            // dates from the last rebuild.
            connect(radio, &QRadioButton::clicked, this, [this, candidate] {
                if (_controller.isBusy()) return;
                _selected = candidate;
                rebuild();
            });
            line->addWidget(radio, 0, Qt::AlignTop);
            auto* text = new QVBoxLayout;
            text->setSpacing(0);
            text->addWidget(new ElidedLabel(title, TextRole::titleSmall, row));
            auto* sub = new ElidedLabel(subtitle, TextRole::bodySmall, row);
            sub->setMaxLines(2);
            sub->setColorToken(&AppSemanticColors::inkMuted);
            text->addWidget(sub);
            line->addLayout(text, 1);
            auto* icon = new QLabel(row);
            icon->setPixmap(iconPixmap(candidateIcon(candidate), color(appColors(this).inkSoft), 20));
            icon->setAccessibleName(QString::fromStdString(candidate.source));
            // Keeps the chosen icon readable as a number, which the drawn pixmap does not allow.
            icon->setProperty("candidateIcon", static_cast<int>(candidateIcon(candidate)));
            line->addWidget(icon, 0, Qt::AlignVCenter);
            _points->addWidget(row);
            // Dividers go between rows and not after the last: three candidates get two.
            if (i + 1 < candidates.size()) _points->addWidget(new Divider);
        }
        // Takes up the spare height, so that a short list stays at the top. It is removed with the
        // rows and added anew each time.
        _points->addStretch(1);
    }
    _method->setCurrentIndex(_method->findData(static_cast<int>(_mode)));
    _method->setEnabled(!busy);
    const MethodLook look = methodLook(_mode);
    _banner->setContent(look.banner, {}, look.tone, look.icon);
    _primary->setText(primaryLabel(_mode));
    _primary->setAccessibleName(primaryLabel(_mode));
    setThemedIcon(_primary, look.primaryIcon, 18, onPrimary);
    // Needs a selection as well as an idle controller. Upload needs no recovery point, so it stays
    // available with an empty list.
    _primary->setEnabled(_selected.has_value() && !busy);
    _upload->setEnabled(!busy);
    _close->setEnabled(!busy);
}

void RestoreBackupDialog::ask(const ConfirmationRequest& request, const QString& name, std::function<void()> onYes) {
    _asking = true;
    // The reply may arrive after this dialog is gone. The check covers `onYes` too, because the
    // callbacks passed in here hold a plain `this`.
    QPointer<RestoreBackupDialog> self(this);
    AppConfirmationDialog* question =
        openAppConfirmationDialog(this, request, [self, onYes = std::move(onYes)](bool confirmed) {
            if (!self) return;
            // Cleared before `onYes`, which may open a second question and so set the flag again.
            // In the other order the flag would read false while that question was still open.
            self->_asking = false;
            if (confirmed) onYes();
        });
    question->setObjectName(name);
}

// A preview, or a merge with a checksum, closes at once; a merge without one asks the unverified
// question. A full restore asks whether to replace the database and then, without a checksum, the
// unverified question too. With a blocker it closes without asking, checksum or not. The _asking
// test keeps a second press from opening another question.
void RestoreBackupDialog::runPrimary() {
    if (!_selected || _controller.isBusy() || _asking) return;
    // Reads the selection and the mode when it runs, which may be after the questions, and not
    // when the button was pressed.
    const auto finish = [this] {
        _answer = {.kind = RestoreDialogAnswer::Kind::restore, .candidate = _selected, .mode = _mode};
        accept();
    };
    // A backup that nothing can vouch for is restored only when asked for twice.
    const auto askUnverified = [this, finish] {
        // The length is passed along with the pointer, so the text need not end in a zero byte.
        ask({.title = QString::fromUtf8(BackupRestoreFlow::kUnverifiedQuestion.data(),
                                        static_cast<qsizetype>(BackupRestoreFlow::kUnverifiedQuestion.size())),
             .message = QString::fromUtf8(BackupRestoreFlow::kUnverifiedDetail.data(),
                                          static_cast<qsizetype>(BackupRestoreFlow::kUnverifiedDetail.size())),
             .icon = AppIcon::warning,
             .confirmLabel = QStringLiteral("Restore anyway"),
             .confirmIcon = AppIcon::restart,
             .tone = StatusTone::danger,
             .maxWidth = 560},
            QStringLiteral("unverifiedBackupQuestion"), finish);
    };
    // A preview never counts as unverified, so a missing checksum does not hold it up.
    const bool unverified = _mode != BackupRestoreMode::previewOnly && !_selected->hasChecksum();
    // Open work at the till refuses a full restore whatever the answer: the command says so without a question.
    if (_mode != BackupRestoreMode::fullRestore || _controller.protection().restoreFlow().fullRestoreBlocker()) {
        if (unverified && _mode == BackupRestoreMode::mergeMissing) {
            askUnverified();
        } else {
            finish();
        }
        return;
    }
    // ask() returns before the reply comes, so both callbacks are copies that outlive this call;
    // askUnverified carries its own copy of finish. The std::function wrapper gives the two
    // choices one type, since two lambdas have no common one. A no at either question ends the
    // chain with _answer untouched.
    ask({.title = QStringLiteral("Replace this PC database?"),
         .message = QStringLiteral(
             "A safety backup is created first. The selected database and matching recovery files are verified, then "
             "product images and receipt copies are restored when available. You must close and reopen Nelbar POS "
             "afterward. Tills paired over the shop network must then be paired again."),
         .icon = AppIcon::warning,
         .confirmLabel = QStringLiteral("Replace and restore"),
         .confirmIcon = AppIcon::restart,
         .tone = StatusTone::danger,
         .maxWidth = 560},
        QStringLiteral("replaceDatabaseQuestion"), unverified ? std::function<void()>(askUnverified) : finish);
}

}  // namespace pos

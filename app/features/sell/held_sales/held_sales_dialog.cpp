/*
 * Builds the dialog that lists parked carts and turns a click into one answer. The constructor
 * picks one of two bodies: a message panel when there is an error text or nothing to list, or a
 * scroll area with one row per held sale from buildRow. A row's buttons call choose, which stores
 * the action and accepts; Close and the keyboard scope's callback reject and leave the answer
 * empty. ask runs the dialog as a coroutine that yields that answer.
 */
#include "features/sell/held_sales/held_sales_dialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core_domain/value_objects/date_time_text.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/sell/sell_text.h"

namespace pos {
namespace {

constexpr int kListHeight = 430;
constexpr int kListWidth = 580;

}  // namespace

// The amount is the subtotal snapshot carried by the held sale. The Resume tooltip speaks of
// current catalog prices, so a resumed cart may come to a different total.
QString heldSaleRowDetail(const HeldSaleDraft& held) {
    return counted(held.itemCount(), "item") + QString::fromUtf8(" • snapshot ") + ghs(held.subtotalSnapshot()) +
           QString::fromUtf8(" • ") + qs(shortDateTime(held.updatedAt));
}

// The title counts the list as passed in: two held sales give "Held sales (2)", and the count is
// shown even when a load error replaces the rows.
HeldSalesDialog::HeldSalesDialog(QWidget* parent, const std::vector<HeldSaleDraft>& heldSales, bool canResume,
                                 const std::optional<std::string>& loadError)
    : AppDialog(parent), _title("Held sales (" + QString::number(heldSales.size()) + ")") {
    setObjectName("held-sales-dialog");
    setAccessibleName(_title);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // A load error wins over the list: even if rows were passed, only the message shows. A
    // missing, empty or blank text counts as no error.
    const QString error = qs(loadError.value_or("")).trimmed();
    if (!error.isEmpty()) {
        _message = new OperationalStateView(AppIcon::warning, "Held sales unavailable", error, StatusTone::warning);
    } else if (heldSales.empty()) {
        _message = new OperationalStateView(
            AppIcon::pause, "No held sales",
            "Hold an open cart when a customer needs to step away, then resume it later on this terminal.",
            StatusTone::neutral);
    }
    if (_message) {
        _message->setObjectName("held-sales-message");
        column->addWidget(_message);
    } else {
        auto* rows = new QWidget;
        auto* list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (std::size_t i = 0; i < heldSales.size(); ++i) {
            // Dividers go between rows only, so three rows get two.
            if (i > 0) list->addWidget(new Divider);
            list->addWidget(buildRow(heldSales[i], canResume));
        }
        // Takes up spare height, so that a few rows stay at the top instead of spreading over the
        // viewport.
        list->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setObjectName("held-sales-list");
        scroll->setAccessibleName("Held sales list");
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(rows);
        scroll->setMaximumHeight(kListHeight);
        // Wide enough for the item count, snapshot and time of a row without cutting them.
        scroll->setMinimumWidth(kListWidth);
        // Short lists stay small and long ones scroll: rows hinting 180 px give a minimum of 180,
        // rows hinting 900 give 430, which together with the maximum above fixes the height. This
        // must follow the loop, as the hint is measured from the rows already added.
        scroll->setMinimumHeight(std::min(kListHeight, rows->sizeHint().height()));
        column->addWidget(scroll);
    }

    _close = new QPushButton("Close");
    _close->setObjectName("held-sales-close");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // Close.
    _close->setAutoDefault(false);
    column->addWidget(new AppDialogActionBar({_close}));

    setBody(new AppDialogFrame(_title, AppIcon::pause, content, 640));
    // The null argument stands where the name dialog passes its submit callback; here a choice
    // comes only from the buttons of a row.
    new AppDialogKeyboardScope(
        this, [this] { reject(); }, nullptr, false);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    // Runs on the next turn of the event loop. Focus goes to the first Resume button, or to the
    // first Delete button when resuming is disabled, since a disabled widget cannot take focus, or
    // to Close when there are no rows. Testing one Resume button is enough because canResume
    // applies to them all.
    QTimer::singleShot(0, this, [this] {
        QWidget* first = _resume.isEmpty() ? static_cast<QWidget*>(_close) : _resume.first();
        if (!first->isEnabled()) first = _delete.isEmpty() ? static_cast<QWidget*>(_close) : _delete.first();
        first->setFocus(Qt::OtherFocusReason);
    });
}

// Appends to _details, _resume and _delete once per call, so the same index in the three lists
// means the same row. The returned widget has no parent until the constructor adds it to the list
// layout.
QWidget* HeldSalesDialog::buildRow(const HeldSaleDraft& held, bool canResume) {
    auto* row = new QWidget;
    row->setObjectName("held-sale-" + qs(held.id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 10, 4, 10);
    line->setSpacing(12);
    line->addWidget(new IconTile(AppIcon::pause, 36, 10, 20, [](const QWidget* self) {
        const auto& c = appColors(self);
        return IconTile::Look{color(c.surfaceMuted), color(c.stroke), color(c.inkSoft)};
    }));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* label = new ElidedLabel(qs(held.label), TextRole::titleSmall);
    label->setRole(TextRole::titleSmall, 700);
    const QString detail = heldSaleRowDetail(held);
    auto* details = new ElidedLabel(detail, TextRole::bodySmall);
    details->setColorToken(&AppSemanticColors::inkSoft);
    text->addWidget(label);
    text->addWidget(details);
    line->addLayout(text, 1);
    _details.append(detail);

    auto* resume = new QPushButton("Resume");
    resume->setObjectName("held-sale-resume-" + qs(held.id));
    resume->setAccessibleName("Resume " + qs(held.label));
    resume->setAutoDefault(false);
    resume->setEnabled(canResume);
    resume->setToolTip(canResume ? "Resume using current catalog prices and stock"
                                 : "Hold or clear the current cart before resuming another sale");
    setButtonVariant(resume, ButtonVariant::filled);
    setThemedIcon(resume, AppIcon::play, 16, onPrimary);
    auto* remove = new QToolButton;
    remove->setObjectName("held-sale-delete-" + qs(held.id));
    remove->setAccessibleName("Delete held sale " + qs(held.label));
    remove->setToolTip("Delete held sale");
    remove->setAutoRaise(true);
    remove->setMinimumSize(36, 36);
    setThemedIcon(remove, AppIcon::deleteOutline, 20, &AppSemanticColors::danger);
    line->addWidget(resume);
    line->addWidget(remove);
    // The lambdas run after this call has returned, so they keep their own copy of the id instead
    // of the reference to held.
    const std::string id = held.id;
    connect(resume, &QPushButton::clicked, this, [this, id] { choose(HeldSaleDialogActionType::resume, id); });
    connect(remove, &QToolButton::clicked, this, [this, id] { choose(HeldSaleDialogActionType::remove, id); });
    _resume.append(resume);
    _delete.append(remove);
    return row;
}

// The answer is stored before accept, which emits the dialog's finished signal; a listener on it
// must already find the choice.
void HeldSalesDialog::choose(HeldSaleDialogActionType type, const std::string& id) {
    _answer = HeldSaleDialogAction{type, id};
    accept();
}

// A coroutine keeps by-value parameters in its own frame, so the list and error text stay valid
// whatever the caller does with its own copies.
QCoro::Task<std::optional<HeldSaleDialogAction>> HeldSalesDialog::ask(QWidget* parent,
                                                                      std::vector<HeldSaleDraft> heldSales,
                                                                      bool canResume,
                                                                      std::optional<std::string> loadError) {
    co_return co_await awaitDialogAnswer(new HeldSalesDialog(parent, heldSales, canResume, loadError));
}

}  // namespace pos

/*
 * Builds the small form that names a cart before it is held, and hands back the name. The Hold
 * button, Return in the field and the keyboard scope's second callback lead to submit, which
 * stores the trimmed text and accepts. Cancel rejects and leaves the answer unset, which is how
 * callers tell an empty name from a cancelled dialog. ask runs the form as a coroutine.
 */
#include "features/sell/held_sales/hold_sale_name_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/sell/sell_text.h"

namespace pos {

HoldSaleNameDialog::HoldSaleNameDialog(QWidget* parent, long long itemCount, double subtotal) : AppDialog(parent) {
    setObjectName("hold-sale-dialog");
    setAccessibleName("Hold current sale");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _summary =
        new ElidedLabel(counted(itemCount, "item") + QString::fromUtf8(" • ") + ghs(subtotal), TextRole::bodyMedium);
    _summary->setObjectName("hold-sale-summary");
    _summary->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(_summary);

    auto* label = new QLabel("Name (optional)");
    _name = new QLineEdit;
    _name->setObjectName("hold-sale-name");
    _name->setAccessibleName("Name (optional)");
    _name->setPlaceholderText(QString::fromUtf8("e.g. Ama — returning shortly"));
    _name->setMaximumWidth(420);
    _name->setMinimumHeight(36);
    filterTextEntry(_name, kMaxNameLength);
    label->setBuddy(_name);
    column->addWidget(label);
    column->addWidget(_name);
    auto* underRow = new QWidget;
    // Has the same 420 px cap as the field, so the counter, pushed right by the stretching help
    // text, can line up with the field's right edge.
    underRow->setMaximumWidth(420);
    auto* under = new QHBoxLayout(underRow);
    under->setContentsMargins(0, 0, 0, 0);
    auto* help = new ElidedLabel("No payment is recorded and stock is not reserved.", TextRole::bodySmall);
    help->setMaxLines(2);
    help->setColorToken(&AppSemanticColors::inkSoft);
    _counter = new QLabel;
    _counter->setObjectName("hold-sale-counter");
    under->addWidget(help, 1);
    under->addWidget(_counter, 0, Qt::AlignTop);
    column->addWidget(underRow);

    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("hold-sale-cancel");
    // If the buttons were auto-default, Return in the field could also click one of them, on top
    // of the returnPressed connection that submits.
    cancel->setAutoDefault(false);
    setButtonVariant(cancel, ButtonVariant::text);
    _hold = new QPushButton("Hold sale");
    _hold->setObjectName("hold-sale-submit");
    _hold->setAutoDefault(false);
    setButtonVariant(_hold, ButtonVariant::filled);
    setThemedIcon(_hold, AppIcon::pause, 18, onPrimary);
    column->addWidget(new AppDialogActionBar({cancel, _hold}));

    setBody(new AppDialogFrame("Hold current sale", AppIcon::pause, content, 640));
    new AppDialogKeyboardScope(
        this, [this] { reject(); }, [this] { submit(); }, false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_hold, &QPushButton::clicked, this, &HoldSaleNameDialog::submit);
    connect(_name, &QLineEdit::returnPressed, this, &HoldSaleNameDialog::submit);
    // Shows the length of the untrimmed text: "Ama" reads "3/80". QString counts UTF-16 units, so
    // an emoji outside the basic plane counts as two.
    const auto count = [this] {
        _counter->setText(QString::number(_name->text().size()) + "/" + QString::number(kMaxNameLength));
        _counter->setAccessibleName(_counter->text() + " characters");
    };
    connect(_name, &QLineEdit::textChanged, this, count);
    // textChanged does not fire for the initial empty text, so the first "0/80" is set by hand.
    count();
}

QString HoldSaleNameDialog::summaryText() const { return _summary->text(); }
QString HoldSaleNameDialog::counterText() const { return _counter->text(); }

// The focus is set one event loop turn later, when this show handling is over, so that focus
// changes made while the dialog opens do not override it.
void HoldSaleNameDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    QTimer::singleShot(0, this, [this] { _name->setFocus(Qt::OtherFocusReason); });
}

// Blank input still sets the optional, with an empty string inside, so it counts as a hold without
// a name. The answer must be in place before accept ends the dialog.
void HoldSaleNameDialog::submit() {
    _answer = _name->text().trimmed();
    accept();
}

QCoro::Task<std::optional<QString>> HoldSaleNameDialog::ask(QWidget* parent, long long itemCount, double subtotal) {
    co_return co_await awaitDialogAnswer(new HoldSaleNameDialog(parent, itemCount, subtotal));
}

}  // namespace pos

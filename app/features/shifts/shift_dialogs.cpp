/*
 * Builds the dialogs for opening a shift, adjusting the drawer, taking a blind closing count and
 * leaving an open basket, and holds the two checks that go with the typed figures. Each shift
 * dialog stacks its fields in a body column, is framed by shiftDialog, and suspends its coroutine
 * until the user answers. The fields are read only after that, through QPointers, because the
 * widgets may be gone by then. Amounts leave the dialogs as raw text: readCashAmount turns such
 * text into a number, and staleShiftCountReason compares the state a count was based on with the
 * shift as it now stands.
 */
#include "features/shifts/shift_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "core_domain/value_objects/money.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/await_dialog.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

// Fixed width of the field column; it has to stay below the 500 that shiftDialog sets as the
// dialog's maximum.
constexpr int kBodyWidth = 420;
// Handed to filterTextEntry for the note fields; the amount fields do not pass through that
// filter.
constexpr int kNotesLength = 240;

QPushButton* actionButton(const QString& text, ButtonVariant variant, const QString& name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    // Push buttons in a QDialog are auto-default unless told otherwise, and plain Enter in a text
    // field would then press one of them.
    button->setAutoDefault(false);
    setButtonVariant(button, variant);
    return button;
}

QLineEdit* amountField(const QString& label, const QString& name, const QString& text) {
    auto* field = new QLineEdit(text);
    field->setObjectName(name);
    field->setAccessibleName(label);
    // Shown only while the field is empty and never part of its text, so an untouched field reads
    // as an empty string and not as zero.
    field->setPlaceholderText("0.00");
    // A hint to on-screen keyboards only. It does not stop other characters from being typed or
    // pasted, so the text still has to be parsed.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setMinimumHeight(36);
    return field;
}

QPlainTextEdit* notesBox(const QString& label, const QString& name, const QString& text) {
    auto* box = new QPlainTextEdit(text);
    box->setObjectName(name);
    box->setAccessibleName(label);
    // Tab moves on to the next field instead of inserting a tab character, which keeps the dialog
    // usable from the keyboard.
    box->setTabChangesFocus(true);
    // Room for two lines of text plus 18 pixels for the frame and margins: a line spacing of 16
    // gives 2 * 16 + 18 = 50.
    box->setFixedHeight(2 * box->fontMetrics().lineSpacing() + 18);
    filterTextEntry(box, kNotesLength);
    return box;
}

void addLabelled(QVBoxLayout* column, const QString& text, QWidget* field) {
    auto* label = new QLabel(text);
    label->setBuddy(field);
    // The column is already installed on the dialog body, so adding the widgets also makes the
    // body their parent and owner.
    column->addWidget(label);
    column->addWidget(field);
}

QWidget* dialogBody() {
    auto* body = new QWidget;
    body->setFixedWidth(kBodyWidth);
    // The callers cast body->layout() back to QVBoxLayout without a check, so the layout type here
    // must not change on its own.
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return body;
}

// The shared frame of the three shift dialogs: title (also the spoken label), icon, Cancel and the confirm button;
// Escape answers Cancel and Ctrl+Enter the confirm button.
AppAdaptiveDialog* shiftDialog(QWidget* parent, const QString& title, const QString& semanticLabel, AppIcon icon,
                               QWidget* body, const QString& confirmLabel, const QString& name) {
    // Button names derive from the dialog's name: "open-shift" yields "open-shift-cancel" and
    // "open-shift-confirm".
    auto* cancel = actionButton("Cancel", ButtonVariant::text, name + "-cancel");
    auto* confirm = actionButton(confirmLabel, ButtonVariant::filled, name + "-confirm");
    // The callbacks are constructor arguments, so they must be written before the dialog exists.
    // They share this holder, which is filled right after construction. It holds a QPointer, so it
    // does not keep the dialog alive and turns null once the dialog is destroyed.
    auto dialog = std::make_shared<QPointer<AppAdaptiveDialog>>();
    auto* created = new AppAdaptiveDialog(parent, {.title = title,
                                                   .content = body,
                                                   .actions = {cancel, confirm},
                                                   .semanticLabel = semanticLabel,
                                                   .icon = icon,
                                                   .maxWidth = 500,
                                                   .onCancel =
                                                       [dialog] {
                                                           if (*dialog) (*dialog)->reject();
                                                       },
                                                   .onSubmit =
                                                       [dialog] {
                                                           if (*dialog) (*dialog)->accept();
                                                       }});
    *dialog = created;
    created->setObjectName(name);
    QObject::connect(cancel, &QPushButton::clicked, created, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, created, &QDialog::accept);
    return created;
}

// Gives empty text for a box that has been destroyed or was never created; askShiftCount relies on
// this when it picks between its two note fields.
QString plain(const QPointer<QPlainTextEdit>& box) { return box ? box->toPlainText() : QString(); }

}  // namespace

BlindShiftCountNotice::BlindShiftCountNotice(QWidget* parent)
    : SurfaceBox(
          [](const QWidget* self) {
              // The colours are given as functions of the widget, looked up through the theme,
              // instead of values fixed at construction. The icon and the words below do the same
              // with the foreground colour.
              const auto palette = StatusPalette::fromTheme(self, StatusTone::info);
              return BoxStyle{.fill = color(palette.background), .border = color(palette.border), .radius = 10};
          },
          parent) {
    setObjectName("blindCountNotice");
    setAccessibleName("Blind cash count required");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new IconTile(AppIcon::visibilityOff, 24, 0, 22,
                                [](const QWidget* self) {
                                    return IconTile::Look{
                                        Qt::transparent, Qt::transparent,
                                        color(StatusPalette::fromTheme(self, StatusTone::info).foreground)};
                                }),
                   0, Qt::AlignTop);
    auto* words = new ElidedLabel(text(), TextRole::bodyMedium);
    // The notice may wrap to four lines; a longer wording in text() would be cut off on a narrow
    // box.
    words->setMaxLines(4);
    words->setColorSource(
        [](const QWidget* self) { return color(StatusPalette::fromTheme(self, StatusTone::info).foreground); });
    row->addWidget(words, 1);
}

QString BlindShiftCountNotice::text() {
    return "Blind count: enter the physical drawer total without an expected-cash hint. Nelbar reveals expected cash "
           "and variance only after close.";
}

std::optional<QString> staleShiftCountReason(const ShiftCountBasis& basis, const std::optional<SessionRecord>& open,
                                             const std::function<double(const SessionRecord&)>& expectedCash) {
    // This must come first, since the next check dereferences `open`. Comparing ids also catches a
    // shift that was closed and replaced by another with the same expected cash.
    if (!open || open->id != basis.shiftId) {
        return QStringLiteral("This shift changed while the close window was open. Review it and try again.");
    }
    // The extra 1e-9 absorbs floating-point noise, so a difference of exactly the tolerance still
    // passes. From 250.00 to 250.01 is over 0.009 and asks for a recount. Movement in either
    // direction counts, but only the net change is seen: 20 in and 20 out leave the count valid.
    if (std::fabs(expectedCash(*open) - basis.expectedCash) > money::kMatchTolerance + 1e-9) {
        return QStringLiteral(
            "Drawer activity changed while the close window was open. Recount the physical cash and try again.");
    }
    return std::nullopt;
}

std::optional<double> readCashAmount(const QString& text) {
    bool ok = false;
    // The C locale makes the point the decimal sign whatever language the machine is set to. Empty
    // text fails to parse and so gives none.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    // The parser accepts words such as "inf" and "nan" as numbers, hence the second test. Zero and
    // negative amounts pass; limits on them are up to the caller.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

namespace shift_dialogs {

QCoro::Task<std::optional<OpenShiftEntry>> askOpenShift(QWidget* parent) {
    auto* body = dialogBody();
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    auto* intro = new ElidedLabel("Count the cash float before selling.", TextRole::bodyMedium);
    intro->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(intro);
    // Prefilled, unlike the other amount fields, so confirming without typing gives "0.00" and not
    // an empty text.
    QPointer<QLineEdit> cash = amountField("Opening cash", "opening-cash", "0.00");
    addLabelled(column, "Opening cash", cash);
    QPointer<QPlainTextEdit> notes = notesBox("Notes", "open-shift-notes", {});
    addLabelled(column, "Notes", notes);
    auto* dialog = shiftDialog(parent, "Open shift", "Open shift", AppIcon::store, body, "Open shift", "open-shift");
    // With the prefilled amount selected, the first key typed replaces it.
    cash->selectAll();
    cash->setFocus();
    const int answer = co_await awaitDialog(dialog);
    // Without the cash field there is no entry to give, so its loss counts as a cancel. Lost notes
    // merely come back empty.
    if (answer != QDialog::Accepted || !cash) co_return std::nullopt;
    co_return OpenShiftEntry{cash->text(), plain(notes)};
}

QCoro::Task<std::optional<CashMovementEntry>> askCashMovement(QWidget* parent) {
    auto* body = dialogBody();
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    QPointer<QComboBox> action = new QComboBox;
    action->setObjectName("cash-movement-action");
    action->setAccessibleName("Action");
    for (const CashMovementType type : kCashMovementTypes) {
        // The enum value travels as the item's data and is cast back after the dialog closes, so
        // neither the wording nor the order of the items matters to the result. A combo box
        // selects the first item added to it, so there is a current value from the start.
        action->addItem(QString::fromStdString(std::string(label(type))), static_cast<int>(type));
    }
    addLabelled(column, "Action", action);
    QPointer<QLineEdit> amount = amountField("Amount", "cash-movement-amount", {});
    addLabelled(column, "Amount", amount);
    QPointer<QLineEdit> note = new QLineEdit;
    note->setObjectName("cash-movement-note");
    note->setAccessibleName("Note");
    note->setMinimumHeight(36);
    filterTextEntry(note, kNotesLength);
    addLabelled(column, "Note", note);
    auto* dialog = shiftDialog(parent, "Adjust cash", "Adjust cash", AppIcon::swapHorizontal, body, "Save update",
                               "cash-movement");
    amount->setFocus();
    const int answer = co_await awaitDialog(dialog);
    // The amount and the action are both needed for an entry; a missing note is replaced by empty
    // text below.
    if (answer != QDialog::Accepted || !amount || !action) co_return std::nullopt;
    co_return CashMovementEntry{static_cast<CashMovementType>(action->currentData().toInt()), amount->text(),
                                note ? note->text() : QString()};
}

// The notes and labels are taken by value, so the coroutine's frame owns its copies and does not
// depend on the caller's strings while it is suspended.
QCoro::Task<std::optional<ShiftCloseEntry>> askShiftCount(QWidget* parent, QString storedNotes,
                                                          ShiftCountLabels labels) {
    auto* body = dialogBody();
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    column->addWidget(new BlindShiftCountNotice);
    // Left empty on purpose of the blind count: confirming without typing returns an empty text,
    // which readCashAmount turns into none and not into a count of zero.
    QPointer<QLineEdit> counted = amountField(labels.counted, "countedCash", {});
    addLabelled(column, labels.counted, counted);
    // Exactly one of these two is set, depending on the labels. Both variants carry the object
    // name "closeNotes", so a lookup by that name has to allow for either widget type.
    QPointer<QPlainTextEdit> notesMulti;
    QPointer<QLineEdit> notesLine;
    if (labels.multiLineNotes) {
        notesMulti = notesBox(labels.notes, "closeNotes", storedNotes);
        addLabelled(column, labels.notes, notesMulti);
    } else {
        notesLine = new QLineEdit(storedNotes);
        notesLine->setObjectName("closeNotes");
        notesLine->setAccessibleName(labels.notes);
        notesLine->setMinimumHeight(36);
        filterTextEntry(notesLine, kNotesLength);
        addLabelled(column, labels.notes, notesLine);
    }
    auto* dialog =
        shiftDialog(parent, "Close shift", labels.semanticLabel, AppIcon::lockClock, body, "Close shift", "closeShift");
    // Renames the dialog alone; its buttons keep the names already built from "closeShift", such
    // as "closeShift-confirm".
    dialog->setObjectName("closeShiftDialog");
    counted->setFocus();
    const int answer = co_await awaitDialog(dialog);
    if (answer != QDialog::Accepted || !counted) co_return std::nullopt;
    // A live single-line field wins; otherwise the multi-line box is read, with empty text if that
    // is gone as well.
    co_return ShiftCloseEntry{counted->text(), notesLine ? notesLine->text() : plain(notesMulti)};
}

// Only asks the question and hands back the answer; the basket itself is not touched here.
QCoro::Task<bool> confirmDiscardBasket(QWidget* parent) {
    ConfirmationRequest request{.title = "Basket still open",
                                .message = "The basket will be emptied only after the shift closes successfully.",
                                .icon = AppIcon::cart,
                                .confirmLabel = "Continue to close shift",
                                .tone = StatusTone::info,
                                .cancelLabel = "Keep selling",
                                .maxWidth = 500};
    co_return co_await askAppConfirmation(parent, std::move(request), QStringLiteral("basket-still-open"));
}

}  // namespace shift_dialogs
}  // namespace pos

/*
 * Puts one text field in a dialog and hands back the trimmed name, in the wording of whichever
 * vocabulary the caller passes. The buttons, the Return key and the keyboard scope all lead to
 * submit or requestCancel. The first stores the answer and then accepts; the second rejects at
 * once or puts up a discard question whose callback decides. Both return early while that question
 * is visible, so a second question can't be stacked on it and no name is taken behind it.
 */
#include "features/stock/catalog_name_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/captioned_field.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

// The table is built on the first call and lives until the program ends. Callers may therefore
// keep the reference, as the page's coroutines do across a co_await.
const CatalogVocabularyTexts& categoryTexts() {
    static const CatalogVocabularyTexts texts{.saveAction = "Category save",
                                              .removalAction = "Category removal",
                                              .newTitle = "New category",
                                              .renameTitle = "Rename category",
                                              .createButton = "Create category",
                                              .renameButton = "Rename category",
                                              .fieldLabel = "Category name",
                                              .fieldHint = "Groceries, Drinks, Services",
                                              .required = "Category name is required.",
                                              .removalTitle = "Remove category"};
    return texts;
}

// Has the same lifetime as categoryTexts(); a local that is not static would leave the caller with
// a dangling reference.
const CatalogVocabularyTexts& unitTexts() {
    static const CatalogVocabularyTexts texts{.saveAction = "Unit save",
                                              .removalAction = "Unit removal",
                                              .newTitle = "New unit",
                                              .renameTitle = "Rename unit",
                                              .createButton = "Create unit",
                                              .renameButton = "Rename unit",
                                              .fieldLabel = "Unit name",
                                              .fieldHint = "Box, crate, pack, bottle, sachet",
                                              .required = "Unit name is required.",
                                              .removalTitle = "Remove unit"};
    return texts;
}

// The rename flag picks the title, button text and icon and nothing else: the dialog knows no
// entry, so saving is left to the caller. _initial keeps the text exactly as given, untrimmed,
// because requestCancel compares against it.
CatalogNameDialog::CatalogNameDialog(QWidget* parent, const CatalogVocabularyTexts& texts, bool rename,
                                     const QString& initial)
    : AppDialog(parent), _texts(texts), _initial(initial) {
    setObjectName("catalog-name-dialog");
    const QString title = rename ? texts.renameTitle : texts.newTitle;
    setAccessibleName(title);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    _field = new QLineEdit(initial);
    _field->setObjectName("catalog-name-field");
    _field->setAccessibleName(texts.fieldLabel);
    _field->setPlaceholderText(texts.fieldHint);
    _field->setMinimumHeight(36);
    // The action makes QLineEdit add an inner button, which the loop below finds as a child. The
    // colour is read from the parent's theme once, here.
    _field->addAction(appIcon(AppIcon::edit, appColors(parent).inkSoft, 18), QLineEdit::LeadingPosition);
    // The label icon is decoration: out of the tab chain, named after the field it marks.
    for (QAbstractButton* icon : _field->findChildren<QAbstractButton*>()) {
        icon->setAccessibleName(texts.fieldLabel);
        icon->setFocusPolicy(Qt::NoFocus);
    }
    _required = new ElidedLabel(texts.required, TextRole::bodySmall);
    _required->setObjectName("catalog-name-required");
    _required->setColorToken(&AppSemanticColors::danger);
    // The explicit hide keeps the message hidden when the dialog is shown, since Qt shows those
    // children that were not hidden by hand. It also makes isRequiredShown() start out false.
    _required->hide();
    column->addWidget(captionedField(texts.fieldLabel, _field, _required));

    _cancel = new QPushButton("Cancel");
    _cancel->setObjectName("catalog-name-cancel");
    setButtonVariant(_cancel, ButtonVariant::text);
    _submit = new QPushButton(rename ? texts.renameButton : texts.createButton);
    _submit->setObjectName("catalog-name-submit");
    setButtonVariant(_submit, ButtonVariant::filled);
    setThemedIcon(_submit, AppIcon::save, 18, onPrimary);
    column->addWidget(new AppDialogActionBar({_cancel, _submit}));

    auto* frame = new AppDialogFrame(title, rename ? AppIcon::edit : AppIcon::add, content, 480);
    frame->setSubtitle("Keep names short and easy to scan at checkout.");
    setBody(frame);
    // The cancel callback comes before the submit callback. Neither takes an argument, so swapping
    // them would still compile and would reverse what the keys do.
    new AppDialogKeyboardScope(
        frame, [this] { requestCancel(); }, [this] { submit(); }, false);

    connect(_field, &QLineEdit::returnPressed, this, &CatalogNameDialog::submit);
    // Typing can take the message away but not bring it back; that is left to submit. A lone blank
    // leaves it standing, because the text is trimmed before the test.
    connect(_field, &QLineEdit::textChanged, this, [this] {
        if (isRequiredShown() && !_field->text().trimmed().isEmpty()) _required->hide();
    });
    connect(_cancel, &QPushButton::clicked, this, &CatalogNameDialog::requestCancel);
    connect(_submit, &QPushButton::clicked, this, &CatalogNameDialog::submit);
}

// A plain function, not a coroutine: the dialog is constructed during the call and copies texts
// and initial, so neither argument has to outlive it. The optional is empty unless submit stored a
// name.
QCoro::Task<std::optional<QString>> CatalogNameDialog::ask(QWidget* parent, const CatalogVocabularyTexts& texts,
                                                           bool rename, QString initial) {
    return awaitDialogAnswer(new CatalogNameDialog(parent, texts, rename, initial));
}

// Uses isHidden() instead of isVisible(), so the result doesn't depend on whether the dialog
// itself is on screen.
bool CatalogNameDialog::isRequiredShown() const { return !_required->isHidden(); }

// The QPointer turns null when the question is destroyed. The visibility test covers the time
// between its closing and its deletion, when it must no longer block submit and requestCancel.
AppConfirmationDialog* CatalogNameDialog::discardQuestion() const {
    return _discardQuestion && _discardQuestion->isVisible() ? _discardQuestion.data() : nullptr;
}

void CatalogNameDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // The zero timer sets the focus on the next turn of the event loop, after the show event has
    // been dealt with. With this as its context, the call is dropped if the dialog is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { _field->setFocus(Qt::OtherFocusReason); });
}

void CatalogNameDialog::submit() {
    if (discardQuestion()) return;
    // "  Drinks " is taken as "Drinks"; three blanks become an empty name and show the required
    // message.
    const QString name = _field->text().trimmed();
    if (name.isEmpty()) {
        _required->show();
        _field->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Stored before accept(), so that whoever reacts to the closing already finds the name in
    // answer().
    _answer = name;
    accept();
}

// With the initial name "Box", the text "Box " brings up the question. For a new entry the initial
// text is empty, so typing something and deleting it again closes without one.
void CatalogNameDialog::requestCancel() {
    if (discardQuestion()) return;
    // Exact comparison: a change of blanks alone is a change.
    if (_field->text() == _initial) {
        reject();
        return;
    }
    // A field label of "Category name" gives the title "Discard unsaved category name?".
    ConfirmationRequest question{
        .title = "Discard unsaved " + _texts.fieldLabel.toLower() + "?",
        .message = "Keep editing to preserve this name, or discard the change to close the editor.",
        .icon = AppIcon::warning,
        .confirmLabel = "Discard changes",
        .tone = StatusTone::warning,
        .cancelLabel = "Keep editing"};
    // The callback holds a guarded pointer and not this, because the answer may arrive when the
    // editor is already gone; then neither line acts. Otherwise a yes closes the editor and a no
    // returns the focus to the field.
    const QPointer<CatalogNameDialog> self(this);
    _discardQuestion = openAppConfirmationDialog(this, question, [self](bool discard) {
        if (self && discard) self->reject();
        if (self && !discard) self->_field->setFocus(Qt::OtherFocusReason);
    });
    _discardQuestion->setObjectName("catalog-name-discard");
}

}  // namespace pos

/*
 * Builds a dialog of ordinary form controls, renders it once into a throwaway image and deletes
 * it. The steps share only _dialog: make() fills it, draw() needs it and does nothing without it,
 * and drop() empties it.
 */
#include "design_system/components/form_sample.h"

#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/eliding_combo_box.h"
#include "design_system/components/expandable_section.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"

namespace pos {

// Defined here, where QWidget is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete the dialog.
FormSample::FormSample() = default;
FormSample::~FormSample() = default;

void FormSample::make() {
    // The controls start without a parent; the column makes what it is given children of the form,
    // and setWidget hands the form to the scroll area.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Reference"));
    column->addWidget(captionedField(QStringLiteral("Reference"), field));
    auto* list = new ElidingComboBox;
    list->addItem(QStringLiteral("Item"));
    column->addWidget(captionedField(QStringLiteral("Item"), list));
    auto* date = new QPushButton(QStringLiteral("Date"));
    setThemedIcon(date, AppIcon::hourglass, 18, &AppSemanticColors::inkSoft);
    column->addWidget(date);
    auto* remove = new QToolButton;
    remove->setAutoRaise(true);
    setThemedIcon(remove, AppIcon::deleteOutline, 18, &AppSemanticColors::danger);
    column->addWidget(remove);
    column->addWidget(new ElidedLabel(QStringLiteral("None yet."), TextRole::bodyMedium));
    auto* notes = new QPlainTextEdit;
    notes->setPlaceholderText(QStringLiteral("Notes"));
    column->addWidget(new ExpandableSection(QStringLiteral("Note"), notes));
    QScrollArea* body = plainScrollArea();
    body->setWidget(form);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* save = new QPushButton(QStringLiteral("Save"));
    setButtonVariant(save, ButtonVariant::filled);
    setThemedIcon(save, AppIcon::save, 18, onPrimary);
    // With no parent widget the pointer is the dialog's one owner, and a second make() deletes the
    // earlier dialog.
    _dialog = std::make_unique<AppAdaptiveDialog>(
        nullptr, AppAdaptiveDialog::Options{.title = QStringLiteral("Sample"),
                                            .content = body,
                                            .actions = {cancel, save},
                                            .icon = AppIcon::cart,
                                            .autofocus = false});
    // Styling is done here, as part of making, or it would fall to the first drawing.
    _dialog->ensurePolished();
}

void FormSample::draw() {
    if (!_dialog) return;
    _dialog->resize(560, 480);
    QImage image(_dialog->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A widget that was never shown is laid out and painted by render() too; the image is dropped
    // on return, as only the work matters.
    _dialog->render(&image);
}

void FormSample::drop() { _dialog.reset(); }

}  // namespace pos

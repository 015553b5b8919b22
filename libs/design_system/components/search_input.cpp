/*
 * Provides two text fields with an icon in front: a search field that a button can empty, and a
 * captioned barcode field that emits its text on Return. Both take their icon colour from the
 * theme, so each makes its icons again when its palette or parent changes. BarcodeInput passes a
 * change of mode or theme through refresh(), while SearchInput sets its density once and later
 * renews only its icons.
 */
#include "design_system/components/search_input.h"

#include <QAction>
#include <QEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

void setDensity(QLineEdit* edit, const char* density) {
    // Qt does not style a widget again when a dynamic property changes, so it is unpolished and
    // polished for a style rule on the density to take effect.
    edit->setProperty("density", QString::fromLatin1(density));
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
}

}  // namespace

SearchInput::SearchInput(const QString& hintText, const QString& semanticLabel, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(hintText);
    // A label of spaces counts as none, and the hint is spoken instead.
    setAccessibleName(semanticLabel.trimmed().isEmpty() ? hintText : semanticLabel.trimmed());
    setClearButtonEnabled(false);
    _search = addAction(QIcon(), QLineEdit::LeadingPosition);
    _search->setEnabled(false);
    _clear = addAction(QIcon(), QLineEdit::TrailingPosition);
    _clear->setToolTip(QStringLiteral("Clear search"));
    _clear->setText(QStringLiteral("Clear search"));
    _clear->setVisible(false);
    connect(_clear, &QAction::triggered, this, [this] {
        // The text goes first, so whoever handles cleared() finds the field empty; clear() also
        // hides this button through textChanged.
        clear();
        emit cleared();
        setFocus(Qt::OtherFocusReason);
    });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { _clear->setVisible(!text.isEmpty()); });
    // Comes after both actions exist: polishing may change the palette, and changeEvent then
    // reaches refreshIcons, which uses them.
    setDensity(this, "dense");
    refreshIcons();
}

bool SearchInput::isClearShown() const { return _clear->isVisible(); }

void SearchInput::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) refreshIcons();
}

void SearchInput::refreshIcons() {
    const QColor muted = color(appColors(this).inkMuted);
    _search->setIcon(appIcon(AppIcon::search, muted, 18));
    _clear->setIcon(appIcon(AppIcon::close, muted, 18));
}

BarcodeInput::BarcodeInput(bool compact, QWidget* parent) : QWidget(parent), _compact(compact) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* caption = new ElidedLabel(QStringLiteral("Scan barcode"), TextRole::labelMedium, this);
    caption->setColorSource([this](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return color(_edit && _edit->hasFocus() ? c.primary : c.inkMuted);
    });
    _caption = caption;
    _edit = new QLineEdit(this);
    _edit->setAccessibleName(QStringLiteral("Scan barcode"));
    _scanner = _edit->addAction(QIcon(), QLineEdit::LeadingPosition);
    _scanner->setEnabled(false);
    column->addWidget(_caption);
    column->addWidget(_edit);
    setFocusProxy(_edit);
    // The text is passed on as typed and is not cleared here; Return in an empty field emits an
    // empty string.
    connect(_edit, &QLineEdit::returnPressed, this, [this] { emit submitted(_edit->text()); });
    _edit->installEventFilter(this);
    refresh();
}

QString BarcodeInput::text() const { return _edit->text(); }
void BarcodeInput::setText(const QString& text) { _edit->setText(text); }
void BarcodeInput::clear() { _edit->clear(); }

void BarcodeInput::setCompact(bool compact) {
    _compact = compact;
    refresh();
}

void BarcodeInput::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asks for the focus each time the input is shown; a disabled field is left alone.
    if (_edit->isEnabled()) _edit->setFocus(Qt::OtherFocusReason);
}

void BarcodeInput::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) refresh();
}

bool BarcodeInput::eventFilter(QObject* watched, QEvent* event) {
    // The caption takes the primary colour while the field has the focus.
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) _caption->update();
    return QWidget::eventFilter(watched, event);
}

// Touches the caption, the field and the scanner icon, so the constructor calls it last. The
// field's accessible name stays the same when compact mode hides the caption.
void BarcodeInput::refresh() {
    _caption->setVisible(!_compact);
    _edit->setPlaceholderText(_compact ? QStringLiteral("Scan or enter SKU")
                                       : QStringLiteral("Scan barcode or enter SKU"));
    _scanner->setIcon(appIcon(AppIcon::barcodeScanner, color(appColors(this).inkMuted), 18));
    setDensity(_edit, _compact ? "compact" : "dense");
}

}  // namespace pos

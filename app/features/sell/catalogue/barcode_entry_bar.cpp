/*
 * Builds the find-item toolbar and turns its input into three callbacks for the owner: a scanned
 * code, changed search text and a cleared search. The setters store one value each and call
 * refresh(), which derives the enabled state, texts, tone and height from those values together.
 * The callbacks are looked up when an event arrives, so they can be assigned after construction,
 * and an unset one is skipped.
 */
#include "features/sell/catalogue/barcode_entry_bar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "design_system/components/desktop_toolbar.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/search_input.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/sell/sell_text.h"

namespace pos {

// Built once and shared by all bars, so the returned reference stays valid.
const QStringList& BarcodeEntryBar::shortcutLines() {
    static const QStringList lines{"F2 Scan", "Ctrl+F Search",   "F4 Cash",
                                   "F5 MoMo", "F8 Last receipt", "Esc Clear search"};
    return lines;
}

BarcodeEntryBar::BarcodeEntryBar(QWidget* parent) : QWidget(parent) {
    _surface = new DesktopToolbarSurface(nullptr, "Barcode scanner and product search toolbar", {6, 4, 6, 4}, this);
    auto* row = new QWidget(_surface);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    _scan = new BarcodeInput(false, row);
    _scan->setAccessibleName("Scan barcode");
    _search = new SearchInput(QString::fromUtf8("Search by name, barcode or SKU…"), "Search products", row);
    _search->setAccessibleName("Search products");
    _scannerTile = new IconTile(
        AppIcon::barcodeScanner, 34, 8, 20,
        [this](const QWidget* self) {
            // Reads _scannerEnabled each time the tile asks for its look, which is why refresh()
            // has to call update() on the tile after a change.
            const auto& colors = appColors(self);
            if (_scannerEnabled)
                return IconTile::Look{color(colors.accentSoft), color(colors.accent), color(colors.accentStrong)};
            return IconTile::Look{color(colors.surfaceMuted), color(colors.stroke), color(colors.inkMuted)};
        },
        row);
    // Label and tone are placeholders until refresh() runs at the end of the constructor.
    _count = new DesktopToolbarCount("0", StatusTone::warning, {.icon = AppIcon::inventory}, row);
    _shortcuts = new QToolButton(row);
    setThemedIcon(_shortcuts, AppIcon::menu, 20);
    _shortcuts->setToolTip("Keyboard shortcuts");
    _shortcuts->setAccessibleName("Keyboard shortcuts");
    _shortcuts->setPopupMode(QToolButton::InstantPopup);
    _shortcuts->setAutoRaise(true);
    // The button is made the parent because setMenu() does not take ownership.
    _menu = new QMenu(_shortcuts);
    _menu->setAccessibleName("Keyboard shortcuts");
    // The entries are disabled since they only inform; choosing one could do nothing.
    for (const QString& line : shortcutLines()) _menu->addAction(line)->setEnabled(false);
    _shortcuts->setMenu(_menu);

    layout->addWidget(_scan, 3);
    layout->addWidget(_search, 5);
    layout->addWidget(_scannerTile);
    layout->addWidget(_count);
    layout->addWidget(_shortcuts);

    _surface->layout()->addWidget(row);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_surface);

    // The code is delivered before the field is cleared. Focus is decided last, so if onScan
    // pauses the scanner, the field does not take the focus back.
    connect(_scan, &BarcodeInput::submitted, this, [this](const QString& code) {
        if (onScan) onScan(code);
        _scan->clear();
        if (_scannerEnabled) _scan->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
    // textChanged also fires when the text is set from code, so the owner is told of its own
    // changes too.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (onSearchChanged) onSearchChanged(text);
    });
    connect(_search, &SearchInput::cleared, this, [this] {
        if (onSearchCleared) onSearchCleared();
    });
    refresh();
}

void BarcodeEntryBar::setScannerEnabled(bool enabled) {
    if (_scannerEnabled == enabled) return;
    _scannerEnabled = enabled;
    refresh();
}

void BarcodeEntryBar::setResultCount(std::optional<int> count) {
    // Null and 0 compare as different, so going from loading to an empty result does refresh the
    // bar.
    if (_resultCount == count) return;
    _resultCount = count;
    refresh();
}

void BarcodeEntryBar::setCompact(bool compact) {
    if (_compact == compact) return;
    _compact = compact;
    refresh();
}

void BarcodeEntryBar::refresh() {
    _scan->setEnabled(_scannerEnabled);
    _scan->setCompact(_compact);
    _scannerTile->setToolTip(_scannerEnabled ? "Scanner ready" : "Scanner paused");
    // Copies the tooltip, so it must follow the line that sets it.
    _scannerTile->setAccessibleName(_scannerTile->toolTip());
    _scannerTile->update();
    // Null gives "Loading products" with an "…" badge, 0 gives "0 results" with the warning tone,
    // and 1 gives "1 result" with the neutral tone. Loading is neutral as well, because nothing is
    // known to be missing yet.
    const QString countText = !_resultCount     ? QStringLiteral("Loading products")
                              : *_resultCount == 1 ? QStringLiteral("1 result")
                                                   : QString::number(*_resultCount) + " results";
    _count->setLabel(_resultCount ? QString::number(*_resultCount) : QStringLiteral("…"));
    _count->setSemanticLabel(countText);
    _count->setTone(_resultCount && *_resultCount < 1 ? StatusTone::warning : StatusTone::neutral);
    // Joins the bar's state into one sentence, such as "Find item. Scanner paused. 12 results."
    setAccessibleName("Find item. Scanner " + QString(_scannerEnabled ? "ready" : "paused") + ". " + countText + ".");
    _surface->setMinimumHeight(_compact ? 38 : 46);
}

}  // namespace pos

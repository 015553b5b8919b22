#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "design_system/foundation/icon_tile.h"

class QToolButton;
class QMenu;

namespace pos {

class BarcodeInput;
class DesktopToolbarCount;
class DesktopToolbarSurface;

class SearchInput;

// The find-item bar: the scan field (3 parts of the width), the product search (5 parts), the scanner state, the
// result count and the keyboard shortcut list. It keeps no state; the page owns the search text.
class BarcodeEntryBar : public QWidget {
    Q_OBJECT
public:
    static const QStringList& shortcutLines();

    explicit BarcodeEntryBar(QWidget* parent = nullptr);

    void setScannerEnabled(bool enabled);
    // Null while the catalogue is still being read: no count is announced before there is one.
    void setResultCount(std::optional<int> count);
    void setCompact(bool compact);

    BarcodeInput* scanInput() const { return _scan; }
    SearchInput* searchInput() const { return _search; }
    DesktopToolbarCount* resultBadge() const { return _count; }
    QWidget* scannerTile() const { return _scannerTile; }
    QToolButton* shortcutButton() const { return _shortcuts; }
    QMenu* shortcutMenu() const { return _menu; }
    bool isScannerEnabled() const { return _scannerEnabled; }

    std::function<void(const QString& code)> onScan;
    std::function<void(const QString& text)> onSearchChanged;
    std::function<void()> onSearchCleared;

private:
    void refresh();

    DesktopToolbarSurface* _surface;
    BarcodeInput* _scan;
    SearchInput* _search;
    IconTile* _scannerTile;
    DesktopToolbarCount* _count;
    QToolButton* _shortcuts;
    QMenu* _menu;
    bool _scannerEnabled = true;
    std::optional<int> _resultCount = 0;
    bool _compact = false;
};

}  // namespace pos

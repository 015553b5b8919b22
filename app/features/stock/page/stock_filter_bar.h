#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "design_system/foundation/status_palette.h"

class QBoxLayout;
class QMenu;
class QToolButton;

namespace pos {

class DesktopToolbarCount;
class SearchInput;

// The inventory search, the stock filter menu and the count of shown items. It only reports the operator's choices.
class StockFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit StockFilterBar(QWidget* parent = nullptr);

    void setShownCount(int count);
    void setFilterKey(const std::string& key);
    SearchInput* searchField() const { return _search; }
    QToolButton* filterButton() const { return _filter; }
    QMenu* filterMenu() const { return _menu; }
    DesktopToolbarCount* countChip() const { return _count; }
    // "1 inventory item shown.", "0 inventory items shown."
    static QString shownAnnouncement(int count);

signals:
    void searchChanged(const QString& text);
    void searchCleared();
    void filterChanged(const QString& key);

private:
    SearchInput* _search;
    QToolButton* _filter;
    QMenu* _menu;
    DesktopToolbarCount* _count;
};

// One of the three figures of the summary strip.
class InventoryMetricCard : public QWidget {
    Q_OBJECT
public:
    InventoryMetricCard(const QString& label, QWidget* parent = nullptr);
    void setFigure(const QString& value, const QString& caption, StatusTone tone, int icon);
    QString label() const { return _label; }
    QString value() const { return _value; }
    QString caption() const { return _caption; }
    StatusTone tone() const { return _tone; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // One line (label, figure and caption side by side) in less height, for a short window.
    void setCompact(bool compact);
    bool isCompact() const { return _compact; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label, _value, _caption;
    StatusTone _tone = StatusTone::neutral;
    int _icon = 0;
    bool _compact = false;
};

// Low stock, out of stock, and all items with expiry alerts or recent changes: in a row from 720 px, stacked below.
class StockSummaryStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowFrom = 720;
    struct Counts {
        int totalItems = 0;
        int lowStock = 0;
        int outOfStock = 0;
        std::optional<long long> recentChanges = 0;  // none while first counted
        int expiring = 0;
        int expired = 0;
    };
    explicit StockSummaryStrip(QWidget* parent = nullptr);
    void setCounts(const Counts& counts);
    InventoryMetricCard* card(int index) const { return _cards.at(static_cast<std::size_t>(index)); }
    bool isRow() const;
    void setCompact(bool compact);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* _layout;
    std::vector<InventoryMetricCard*> _cards;
};

}  // namespace pos

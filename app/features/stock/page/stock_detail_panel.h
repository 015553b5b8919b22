#pragma once

#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/entities/stock_movement.h"

class QComboBox;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace pos {

class ElidedLabel;
class PhotoTile;
class ProductImageCache;
class StatusBadge;

// What the detail panel shows of the selected product.
struct StockDetailInput {
    std::optional<Product> product;
    QString categoryLabel;
    // The product's newest movements (at most five), newest first.
    std::vector<StockMovement> movements;
    // Sale id -> "Receipt RCP-…" for the movements' sales and refunds the register holds.
    std::map<std::string, QString> receiptLabels;
    bool canManageStock = false;
    DateTime now;  // local
    int expiryWarningDays = 30;
};

// The selected product: photo, identity and scan readiness, toned state badges, prices with profit and margin in a
// collapsible section, the two stock actions and its latest movements with a filter by type. It changes nothing;
// its buttons ask the page.
class StockDetailPanel : public QWidget {
    Q_OBJECT
public:
    StockDetailPanel(ProductImageCache& images, QWidget* parent = nullptr);

    void setInput(StockDetailInput input);
    const StockDetailInput& input() const { return _input; }

    bool showsNoSelection() const;
    // The texts of the badges shown, in order (identity badges first).
    QStringList badgeTexts() const;
    QStringList factTexts() const;
    bool areDetailsOpen() const { return _detailsOpen; }
    void setDetailsOpen(bool open);
    QComboBox* activityFilter() const { return _filter; }
    // The titles of the shown activity entries ("Sale -2"), and their second lines.
    QStringList activityTitles() const;
    QStringList activityLines() const;
    QPushButton* restockButton() const { return _restock; }
    QPushButton* editButton() const { return _edit; }
    QPushButton* detailsToggle() const { return _toggle; }

signals:
    void editRequested(const QString& productId);
    void restockRequested(const QString& productId);

private:
    void rebuild();
    // Whether the parts built for the shown input show `next` once their texts are set.
    bool keepsItsParts(const StockDetailInput& next) const;
    // Sets the built parts' texts and tones from the input.
    void fill();
    void refillActivity();

    ProductImageCache& _images;
    StockDetailInput _input;
    std::optional<std::string> _shownId;
    std::optional<StockMovementType> _typeFilter;
    bool _detailsOpen = false;
    QStackedLayout* _stack;
    QWidget* _none;
    QWidget* _detail = nullptr;
    QVBoxLayout* _activity = nullptr;
    QWidget* _activityList = nullptr;
    QComboBox* _filter = nullptr;
    QPushButton* _restock = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _toggle = nullptr;
    QWidget* _grid = nullptr;
    std::vector<StatusBadge*> _badges;
    std::vector<QWidget*> _facts;
    std::vector<ElidedLabel*> _factValues;
    ElidedLabel* _name = nullptr;
    ElidedLabel* _line = nullptr;
    PhotoTile* _photo = nullptr;
    std::vector<std::pair<QString, QString>> _entries;
};

}  // namespace pos

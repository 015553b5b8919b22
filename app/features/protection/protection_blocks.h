#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/status_palette.h"

#include <functional>

#include "design_system/foundation/button_variant.h"

class QGridLayout;
class QPushButton;
class QScrollArea;

namespace pos {

class SectionCard;

// One label and value of an information card.
struct ProtectionToolRow {
    QString label;
    QString value;
};
using ProtectionToolRows = std::vector<ProtectionToolRow>;

// An empty box whose layout places its widgets left to right, wrapping, `spacing` apart (addWidget on layout()).
QWidget* wrappingRow(int spacing, QWidget* parent = nullptr);
// One badge per row ("<label>: <value>"), without icon, in the tone, wrapping.
QWidget* protectionStatusPills(const ProtectionToolRows& rows, StatusTone tone, QWidget* parent = nullptr);
// One info row per row with a thin divider between two.
QWidget* diagnosticsRows(const ProtectionToolRows& rows, QWidget* parent = nullptr);
// The first two rows as pills, the rest under a collapsed "More details"; nothing without rows.
QWidget* protectionCompactRows(const ProtectionToolRows& rows, StatusTone tone, QWidget* parent = nullptr);
// The 34 px rounded tile holding an 18 px icon in the tone's colours.
QWidget* protectionIconTile(AppIcon icon, StatusTone tone, QWidget* parent = nullptr);
// A compact card with the title, subtitle and icon tile; the body, else the rows as compact rows.
SectionCard* protectionToolCard(AppIcon icon, const QString& title, const QString& subtitle, StatusTone tone,
                                const ProtectionToolRows& rows, QWidget* body = nullptr, QWidget* parent = nullptr);

// Cards in 3 columns from 1180 px, 2 from 780 px, else 1, of equal width, 8 px apart.
class ProtectionToolGrid : public QWidget {
    Q_OBJECT
public:
    explicit ProtectionToolGrid(const std::vector<QWidget*>& cards, QWidget* parent = nullptr);
    static int columnsFor(int width);
    int columns() const { return _columns; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int columns);

    std::vector<QWidget*> _cards;
    QGridLayout* _grid;
    int _columns = 0;
};

// A push button with its icon, object name and accessible name, running `action` when clicked.
QPushButton* protectionButton(const QString& text, const QString& objectName, ButtonVariant variant, AppIcon icon,
                              std::function<void()> action, bool enabled, QWidget* parent = nullptr);

// A tab's vertical scroll: its children at full width, 8 px apart, 16 px after the last.
QScrollArea* protectionTabScroll(const std::vector<QWidget*>& children, QWidget* parent = nullptr);

}  // namespace pos

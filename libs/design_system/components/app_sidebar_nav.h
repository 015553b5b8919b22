#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>
#include <optional>

#include "design_system/foundation/app_icons.h"

namespace pos {

class ElidedLabel;
class SidebarEntry;

struct SidebarNavDestination {
    AppIcon icon = AppIcon::none;
    AppIcon selectedIcon = AppIcon::none;
    QString label;
    bool enabled = true;
    QString disabledReason;
};

// The dark navigation column: the shop's emblem and name, the destinations, and the signed-in operator with the
// Lock button. Collapsed it is an icon rail 56 to 64 wide. It reports only through its two signals.
class AppSidebarNav : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExpandedWidth = 224;

    explicit AppSidebarNav(QWidget* parent = nullptr);

    void setStoreName(const QString& name);
    void setOperatorLabel(const QString& label);
    // An image file or resource; blank or unreadable shows the store name's initials instead.
    void setEmblemAsset(const QString& path);
    void setDestinations(const QList<SidebarNavDestination>& destinations);
    void setSelectedIndex(int index);
    // The selected position after clamping to the list; none for an empty list or a disabled entry.
    std::optional<int> effectiveSelection() const;
    void setCollapsed(bool collapsed, std::optional<int> collapsedWidth = std::nullopt);
    bool isCollapsed() const { return _collapsed; }
    bool isNarrow() const;

    // Sidebar width for the state: 224 expanded; collapsed, collapsedWidth (64 when absent) within 56..64.
    static int widthFor(bool collapsed, std::optional<int> collapsedWidth);
    // One or two letters: "" gives "NB", "shop" gives "SH", "Owner · POS + Hotel" gives "OH".
    static QString initials(const QString& text);

    QList<SidebarEntry*> entries() const { return _entries; }
    bool showsEmblemImage() const;
    QWidget* lockButton() const;

signals:
    void destinationSelected(int index);
    void lockRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The Lock button works once someone listens to lockRequested.
    void connectNotify(const QMetaMethod& signal) override;

private:
    void rebuild();
    void refreshSelection();

    QString _storeName;
    QString _operatorLabel;
    QString _emblemPath;
    QList<SidebarNavDestination> _destinations;
    int _selectedIndex = 0;
    bool _collapsed = false;
    std::optional<int> _collapsedWidth;
    bool _lockEnabled = false;
    QList<SidebarEntry*> _entries;
    QWidget* _content = nullptr;
};

// One destination of the sidebar: a focusable button that ignores activation while disabled.
class SidebarEntry : public QWidget {
    Q_OBJECT
public:
    SidebarEntry(const SidebarNavDestination& destination, bool collapsed, bool narrow, QWidget* parent);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    const SidebarNavDestination& destination() const { return _destination; }
    Q_INVOKABLE void activate();

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    SidebarNavDestination _destination;
    bool _collapsed;
    bool _selected = false;
    bool _focusRing = false;
    ElidedLabel* _label = nullptr;
};

}  // namespace pos

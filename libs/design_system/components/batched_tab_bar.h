#pragma once

#include <QStringList>
#include <QTabBar>

namespace pos {

// A tab bar whose tabs are added together and sized once: QTabBar lays every tab out again at each insert.
class BatchedTabBar : public QTabBar {
    Q_OBJECT
public:
    using QTabBar::QTabBar;
    // Adds a tab per title ("&" shown as itself), each named by its title.
    void addTabs(const QStringList& titles);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;

private:
    bool _adding = false;
};

}  // namespace pos

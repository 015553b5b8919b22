#include "design_system/components/batched_tab_bar.h"

namespace pos {

void BatchedTabBar::addTabs(const QStringList& titles) {
    _adding = true;
    for (const QString& title : titles) {
        // "&" would underline the next letter as a shortcut.
        const int added = addTab(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        setAccessibleTabName(added, title);
    }
    _adding = false;
    // Setting a mode asks for a new layout of every tab, now with their real sizes.
    setElideMode(elideMode());
    updateGeometry();
}

QSize BatchedTabBar::tabSizeHint(int index) const { return _adding ? QSize() : QTabBar::tabSizeHint(index); }

QSize BatchedTabBar::minimumTabSizeHint(int index) const {
    return _adding ? QSize() : QTabBar::minimumTabSizeHint(index);
}

}  // namespace pos

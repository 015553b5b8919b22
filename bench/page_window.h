#pragma once

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "design_system/foundation/design_warm_up.h"
#include "design_system/theme/app_theme.h"
#include "design_system/theme/theme_scope.h"

namespace pos::bench {

// The program's one window as a page finds it when opened: the program's size and theme (applied as the shell
// applies it, to the application and the window), shown, painted, and the design system's warm-up done, as the
// shell starts it after its first paint, long before anyone can sign in and open a page. A page shown as a window
// of its own would pay that window's paint buffer (4 MB at 1366 x 768, a thousand page faults the first time in a
// process) and Qt's default look, neither of which a page of the program pays.
class PageWindow : public QWidget {
public:
    PageWindow() {
        const AppTheme theme = AppTheme::light();
        applyApplicationTheme(theme);
        applyTheme(this, theme);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        resize(1366, 768);
        show();
        while (!windowHandle() || !windowHandle()->isExposed()) QCoreApplication::processEvents();
        QCoreApplication::processEvents();  // the first paint
        DesignWarmUp warmUp;
        warmUp.start();
        while (!warmUp.isFinished()) QCoreApplication::processEvents();
    }

    // `page` becomes the window's one page and is shown; it stays the caller's to destroy. The shell makes a page with
    // its place as parent, as the benchmarks make theirs with this window: one made apart would pay a second styling
    // of its whole tree here.
    void place(QWidget& page) {
        layout()->addWidget(&page);
        page.show();
    }
};

}  // namespace pos::bench

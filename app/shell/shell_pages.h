#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "features/sell/sell_page_surface.h"

namespace pos {

class AppUpdaterService;
class DemoPosController;

// What the shell hands to every workspace page it builds.
struct ShellPageContext {
    DemoPosController& controller;
    AppUpdaterService& updater;
    // The Settings page's first tab.
    int settingsTab = 0;
    // Asks for a destination (the gates still decide what shows).
    std::function<void(int destination)> navigate;
    // The one road of a scanned or typed code into the basket.
    std::function<void(const std::string& code)> handleBarcode;
    // Where the page will be shown. A page made there is styled once as it is built; one made apart would have its
    // whole tree styled again when placed.
    QWidget* parent = nullptr;
};

using ShellPageBuilder = std::function<QWidget*(const ShellPageContext& context)>;

// The page of each destination. A feature plugs in with one line in ShellPages::standard() (shell_pages.cpp), for
// example
//     pages.set(destination::receipts, [](const ShellPageContext& c) { return new ReceiptsPage(c.controller); });
// The shell owns the widget it gets, builds it when its destination is shown and again after a new sign-in, and
// puts it inside the page frame under the header. The Sell page's widget also derives from SellPageSurface, so the
// keyboard wedge and the scan-focus keeper know its scan and search fields. A builder that throws leaves an
// entry in the crash log and a "could not open" notice in place of the page; the rest of the shell keeps working.
class ShellPages {
public:
    // The pages of this build: each feature's page is registered here.
    static ShellPages standard();

    void set(int destination, ShellPageBuilder builder);
    QWidget* build(int destination, const ShellPageContext& context) const;
    // The Sell header's calculator.
    void openCalculator(QWidget* parent) const;

private:
    std::array<ShellPageBuilder, 12> _builders{};
};

}  // namespace pos

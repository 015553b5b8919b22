/*
 * Builds a sample till window out of design system widgets and saves pictures of it and of two
 * dialogs over it. shell() puts a sidebar and a header around a scroll area that holds listPage(),
 * and listPage() fills its ledger through ledgerRow(). One width test, under 700 px, decides both
 * the collapsed sidebar and the stacked page. The checks cover one sidebar pixel and the writing
 * of each picture; how the widgets look is left to the eye.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_header_bar.h"
#include "design_system/components/app_sidebar_nav.h"
#include "design_system/components/desktop_horizontal_scroll_region.h"
#include "design_system/components/desktop_ledger_row.h"
#include "design_system/components/desktop_ledger_surface.h"
#include "design_system/components/desktop_toolbar.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/info_row.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/section_card.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/theme_scope.h"
#include "widget_test_support.h"

// Renders every widget in both main palettes at a wide and a narrow size into build/.../gallery/*.png, so a
// person can look at them.
namespace pos {
namespace {

// The button comes back without a parent, so each caller has to hand it to a widget, layout or
// dialog that takes it in.
QPushButton* button(const QString& text, ButtonVariant variant) {
    auto* b = new QPushButton(text);
    setButtonVariant(b, variant);
    return b;
}

QWidget* ledgerRow(const QString& receipt, const QString& amount, bool selected, std::optional<StatusTone> tone) {
    auto* cells = new QWidget;
    auto* row = new QHBoxLayout(cells);
    row->setContentsMargins(0, 0, 0, 0);
    // The receipt text has the only stretch in the row, so it takes the spare width, and a long
    // customer name is cut before the amount loses room.
    row->addWidget(new ElidedLabel(receipt, TextRole::bodyMedium), 1);
    auto* value = new ElidedLabel(amount, TextRole::labelLarge);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    auto* r = new DesktopLedgerRow(cells, receipt);
    // An empty action is enough to make the row interactive, so it is drawn as a row that can be
    // opened.
    r->setOnActivate([] {});
    r->setSelected(selected);
    r->setTone(tone);
    r->setShowDivider(true);
    return r;
}

// `narrow` only turns the two box layouts, banners and lower area, from side by side to stacked.
// The toolbar picks its form from its own width.
QWidget* listPage(bool narrow) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto* header = new PageHeader(QStringLiteral("Receipts"),
                                  QStringLiteral("Every sale of this till, newest first. Reprint, refund or export."),
                                  QStringLiteral("Sales"));
    header->setTrailing(button(QStringLiteral("Export CSV"), ButtonVariant::outlined));
    column->addWidget(header);

    auto* search = new SearchInput(QStringLiteral("Search receipts"), QStringLiteral("Receipt search"));
    search->setText(QStringLiteral("RCP-2026"));
    auto* count =
        new DesktopToolbarCount(QStringLiteral("3 shown"), StatusTone::info,
                                {.semanticLabel = QStringLiteral("3 receipts shown"), .icon = AppIcon::receipt});
    // 700 is the width from which search and actions share one row. In the 620 px window the
    // toolbar is always below it, so that picture shows the stacked form.
    auto* toolbar = new DesktopToolbarLayout(search,
                                             {count, button(QStringLiteral("Refund"), ButtonVariant::outlined),
                                              button(QStringLiteral("New sale"), ButtonVariant::filled)},
                                             700);
    column->addWidget(new DesktopToolbarSurface(toolbar, QStringLiteral("Receipt tools")));

    auto* banners = new QBoxLayout(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    banners->addWidget(new SyncBanner(QStringLiteral("Sync paused"), QStringLiteral("3 sales wait for the network."),
                                      StatusTone::warning, AppIcon::cloud),
                       1);
    // The alignment keeps this banner at its own size. In the stacked layout AlignLeft stops it
    // from being pulled across the column; side by side, AlignTop stops it from being pulled to
    // the height of its neighbour.
    banners->addWidget(
        new SyncBanner(QStringLiteral("Backup saved"), QString(), StatusTone::success, AppIcon::checkCircle, true), 0,
        narrow ? Qt::AlignLeft : Qt::AlignTop);
    column->addLayout(banners);

    auto* ledger = new DesktopLedgerSurface(QStringLiteral("Today's receipts"));
    ledger->setSubtitle(QStringLiteral("Select a receipt to see its lines. Enter opens it."));
    // Set by hand to agree with the three rows added below and with "3 shown" in the toolbar; a
    // row added here means changing both.
    ledger->setRecordCount(3);
    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    rowColumn->addWidget(ledgerRow(QStringLiteral("RCP-20260305-A1B2C3 · Ama Mensah"), QStringLiteral("GHS 125.50"),
                                   true, std::nullopt));
    rowColumn->addWidget(ledgerRow(QStringLiteral("RCP-20260305-D4E5F6 · Walk-in"), QStringLiteral("GHS 12.00"), false,
                                   StatusTone::danger));
    rowColumn->addWidget(
        ledgerRow(QStringLiteral("RCP-20260305-G7H8I9 · Kwame Boateng, a very long customer name that must be cut"),
                  QStringLiteral("GHS 1234567.89"), false, std::nullopt));
    // Takes the height the rows leave over in the body, so they stay together at the top instead
    // of spreading out.
    rowColumn->addStretch(1);
    ledger->setBody(rows);
    // The page scrolls and ends in a stretch, so nothing else gives the ledger a height to fill,
    // and its body takes these 170 px.
    ledger->setFallbackHeight(170);
    column->addWidget(ledger);

    auto* lower = new QBoxLayout(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    auto* details = new QWidget;
    auto* detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->addWidget(new InfoRow(QStringLiteral("Cashier"), QStringLiteral("Efua Owusu")));
    detailColumn->addWidget(new InfoRow(QStringLiteral("Paid by"), QStringLiteral("Mobile money")));
    auto* badgeRow = new QWidget;
    auto* badges = new EndFlowLayout(6, badgeRow);
    // One badge for each of five tones. The last text is far longer than the others, to show a
    // badge that has to cope with too little room.
    for (auto [tone, text] :
         {std::pair{StatusTone::neutral, "Draft"}, std::pair{StatusTone::info, "Queued"},
          std::pair{StatusTone::success, "Synced"}, std::pair{StatusTone::warning, "Low stock"},
          std::pair{StatusTone::danger, "Refunded in full after a long dispute with the supplier"}}) {
        // Only the success badge has an icon, so the picture holds badges of both kinds.
        badges->addWidget(new StatusBadge(QString::fromUtf8(text), tone,
                                          tone == StatusTone::success ? AppIcon::checkCircle : AppIcon::none));
    }
    // Tells the layout that the row's height depends on its width: the narrower it is, the more
    // lines the badges need.
    QSizePolicy flow(QSizePolicy::Preferred, QSizePolicy::Preferred);
    flow.setHeightForWidth(true);
    badgeRow->setSizePolicy(flow);
    detailColumn->addWidget(badgeRow);
    detailColumn->addStretch(1);
    auto* card = new SectionCard(details);
    card->setTitle(QStringLiteral("Receipt details"));
    card->setSubtitle(QStringLiteral("RCP-20260305-A1B2C3"));
    card->setTrailing(button(QStringLiteral("Reprint"), ButtonVariant::text));
    // Side by side, stretch 3 against 2 gives the card about three fifths of the width, as far as
    // the minimum sizes allow.
    lower->addWidget(card, 3);
    auto* empty = new EmptyStateView(AppIcon::receipt, QStringLiteral("No refunds yet"),
                                     QStringLiteral("Refunds of today's sales appear here."), true);
    OperationalStateView::Options busy;
    busy.busy = true;
    busy.framed = true;
    busy.compact = true;
    auto* working =
        new OperationalStateView(AppIcon::sync, QStringLiteral("Working safely"),
                                 QStringLiteral("Please wait while this operation completes."), StatusTone::info, busy);
    auto* states = new QVBoxLayout;
    states->addWidget(empty);
    states->addWidget(working);
    lower->addLayout(states, 2);
    column->addLayout(lower);
    column->addStretch(1);
    return page;
}

// `collapsed` does two jobs: it folds the sidebar and is passed on to listPage() as `narrow`.
QWidget* shell(bool collapsed) {
    auto* window = new QWidget;
    window->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* nav = new AppSidebarNav;
    nav->setStoreName(QStringLiteral("Kofi Mart Osu Branch"));
    nav->setOperatorLabel(QString::fromUtf8("Owner · POS + Hotel"));
    // Suppliers and Reports pass false together with a reason, the other six true and an empty
    // text, so both kinds of entry are in the picture.
    nav->setDestinations({{AppIcon::cart, AppIcon::cart, QStringLiteral("Sell"), true, {}},
                          {AppIcon::catalog, AppIcon::catalog, QStringLiteral("Catalog"), true, {}},
                          {AppIcon::inventory, AppIcon::inventory, QStringLiteral("Stock"), true, {}},
                          {AppIcon::receipt, AppIcon::receipt, QStringLiteral("Receipts"), true, {}},
                          {AppIcon::truck, AppIcon::truck, QStringLiteral("Suppliers"), false,
                           QStringLiteral("Supplier orders need manager access.")},
                          {AppIcon::people, AppIcon::people, QStringLiteral("Customers"), true, {}},
                          {AppIcon::chart, AppIcon::chart, QStringLiteral("Reports"), false,
                           QStringLiteral("Reports access needs manager approval.")},
                          {AppIcon::settings, AppIcon::settings, QStringLiteral("Settings"), true, {}}});
    // Counted from 0, so 3 is Receipts, in step with the header title and the page beside it.
    // Reordering the destinations means changing this too.
    nav->setSelectedIndex(3);
    nav->setCollapsed(collapsed);
    QObject::connect(nav, &AppSidebarNav::lockRequested, nav, [] {});
    row->addWidget(nav);
    auto* right = new QWidget;
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new ElidedLabel(QStringLiteral("Receipts"), TextRole::titleLarge);
    auto* tools = new QWidget;
    auto* toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(0, 0, 0, 0);
    // Pushes the badge and the button to the right end of the header.
    toolRow->addStretch(1);
    toolRow->addWidget(new StatusBadge(QStringLiteral("Online"), StatusTone::success, AppIcon::cloud));
    toolRow->addWidget(button(QStringLiteral("Calculator"), ButtonVariant::outlined));
    column->addWidget(new AppHeaderBar(title, tools));
    auto* scroll = new QScrollArea;
    // Lets the page follow the width of the viewport. Without it the page would keep its own size,
    // and the narrow picture would show a cut-off wide page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(listPage(collapsed));
    column->addWidget(scroll, 1);
    row->addWidget(right, 1);
    return window;
}

// The folder stands beside the test program, whatever the working directory is. This needs a
// running application object. mkpath() also succeeds when the folder is already there, so each
// call may repeat it.
QString galleryDir() {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    QDir().mkpath(dir);
    return dir;
}

// Renders the widget with its children and writes it as PNG, a format chosen by the file ending. A
// picture of the same name from an earlier run is replaced. A failed write marks the test as
// failed but lets the remaining pictures be made.
QString save(QWidget& w, const QString& name) {
    const QString path = galleryDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
    return path;
}

// `name` becomes part of the file names and of the failure text, so it has to differ between
// themes.
struct Variant {
    const char* name;
    AppTheme theme;
};

// Two themes at two sizes make four rounds of three pictures, twelve files in all, such as
// shell_light_wide.png and confirm_dark_narrow.png.
TEST(GalleryTest, EveryWidgetInBothPalettesAtTwoSizes) {
    const Variant themes[] = {{"light", AppTheme::light()}, {"dark", AppTheme::dark()}};
    const std::pair<const char*, QSize> sizes[] = {{"wide", QSize(1366, 900)}, {"narrow", QSize(620, 1100)}};
    for (const Variant& t : themes) {
        for (const auto& [sizeName, size] : sizes) {
            // 1366 gives the open sidebar, 620 the collapsed one.
            std::unique_ptr<QWidget> window(shell(size.width() < 700));
            applyTheme(window.get(), t.theme);
            test::showAt(*window, size);
            const QImage image = window->grab().toImage();
            // The sidebar stands first in a row without margins, so x = 5 lies inside it at both
            // sizes. The point must stay bare background: an icon or text drawn there would break
            // the comparison.
            EXPECT_EQ(image.pixelColor(5, 200).rgba(), t.theme.colors().navBackground) << t.name;
            save(*window, QStringLiteral("shell_%1_%2").arg(t.name, sizeName));

            // Filled by position, so the order of the values has to follow the order of the fields
            // in ConfirmationRequest.
            ConfirmationRequest request{
                QStringLiteral("Discard changes?"),
                QStringLiteral("The edits to Malt drink 330 ml will be lost. Keep editing to save them first."),
                AppIcon::warning,
                QStringLiteral("Discard changes"),
                AppIcon::deleteOutline,
                StatusTone::danger,
                QStringLiteral("Keep editing"),
                480};
            auto* confirm = openAppConfirmationDialog(window.get(), request, nullptr);
            test::settle();
            save(*confirm, QStringLiteral("confirm_%1_%2").arg(t.name, sizeName));
            // Closed before the next dialog opens, so that the two never stand over the window
            // together.
            confirm->close();

            auto* form = new QWidget;
            auto* formColumn = new QVBoxLayout(form);
            formColumn->setContentsMargins(0, 0, 0, 0);
            formColumn->addWidget(new ElidedLabel(QStringLiteral("Amount"), TextRole::labelMedium));
            auto* amount = new QLineEdit(QStringLiteral("250.00"));
            formColumn->addWidget(amount);
            formColumn->addWidget(new BarcodeInput(false));
            // Lives on the stack but is given the window, so it has to go first. Locals are
            // destroyed in reverse order, which takes the dialog down before the window declared
            // above it.
            AppAdaptiveDialog adaptive(window.get(),
                                       {.title = QStringLiteral("Cash in"),
                                        .content = form,
                                        .actions = {button(QStringLiteral("Cancel"), ButtonVariant::text),
                                                    button(QStringLiteral("Record cash in"), ButtonVariant::filled)},
                                        .icon = AppIcon::add,
                                        .maxWidth = 520});
            // open() returns at once, where exec() would wait for a person to close the dialog and
            // the picture would never be taken.
            adaptive.open();
            test::settle();
            save(adaptive, QStringLiteral("adaptive_%1_%2").arg(t.name, sizeName));
            adaptive.done(0);
            test::settle();
        }
    }
}

}  // namespace
}  // namespace pos

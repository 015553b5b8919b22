/*
 * Supplies the shared pieces of the protection tabs: status pills, detail rows, tool cards, a grid
 * for the cards, buttons and the scrolling column around them. Label and value rows pass from
 * protectionToolCard to protectionCompactRows, which shows the first two as pills and folds the
 * rest away as diagnosticsRows. ProtectionToolGrid then places finished cards in one to three
 * columns according to its own width.
 */
#include "features/protection/protection_blocks.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QPushButton>
#include <QVBoxLayout>

#include "design_system/components/expandable_section.h"
#include "design_system/components/info_row.h"
#include "design_system/components/section_card.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/tone_chip.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/foundation/adaptive_row_layout.h"

namespace pos {

namespace {

// Shared by the compact rows, the grid and the tab column, so that their gaps stay equal.
constexpr int kProtectionGap = 8;

QWidget* thinDivider(QWidget* parent) {
    auto* line = new Divider(parent);
    line->setObjectName(QStringLiteral("protectionDivider"));
    return line;
}

}  // namespace

// A box whose children flow on to further lines when the width runs out. The layout aligns to the
// end unless told otherwise, hence the start alignment. Callers add their widgets through
// layout().
QWidget* wrappingRow(int spacing, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* flow = new EndFlowLayout(spacing, box);
    flow->setStartAligned(true);
    flow->setContentsMargins(0, 0, 0, 0);
    return box;
}

QWidget* protectionStatusPills(const ProtectionToolRows& rows, StatusTone tone, QWidget* parent) {
    QWidget* box = wrappingRow(4, parent);
    // Holds only as long as wrappingRow installs an EndFlowLayout; with another layout there this
    // unchecked cast would be invalid.
    auto* flow = static_cast<EndFlowLayout*>(box->layout());
    for (const ProtectionToolRow& row : rows) {
        // A badge's look, allowed the width of a setup sentence ("Service: Local-only online service").
        ToneChip::Look look = StatusBadge::look();
        look.maxLabelWidth = 420;
        auto* badge = new ToneChip(row.label + QStringLiteral(": ") + row.value, tone, AppIcon::none, look, box);
        badge->setAccessibleName(row.label + QStringLiteral(": ") + row.value);
        flow->addWidget(badge);
    }
    return box;
}

QWidget* diagnosticsRows(const ProtectionToolRows& rows, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* info = new InfoRow(rows[i].label, rows[i].value, box);
        info->setAccessibleName(rows[i].label + QStringLiteral(": ") + rows[i].value);
        column->addWidget(info);
        // Dividers go between rows and not after the last: three rows get two.
        if (i + 1 < rows.size()) column->addWidget(thinDivider(box));
    }
    return box;
}

// Five rows give two pills and three rows under "More details"; one row gives a single pill and no
// section; none gives an empty box, so the caller gets a widget in any case.
QWidget* protectionCompactRows(const ProtectionToolRows& rows, StatusTone tone, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kProtectionGap);
    if (rows.empty()) return box;
    // The limit keeps the iterator arithmetic below inside the vector when there is just one row.
    const std::size_t pills = std::min<std::size_t>(2, rows.size());
    column->addWidget(protectionStatusPills(ProtectionToolRows(rows.begin(), rows.begin() + pills), tone, box));
    if (rows.size() > 2) {
        auto* details = new ExpandableSection(QStringLiteral("More details"),
                                              diagnosticsRows(ProtectionToolRows(rows.begin() + 2, rows.end())), box);
        details->setAccessibleName(QStringLiteral("More details"));
        column->addWidget(details);
    }
    return box;
}

// The colours come from a function that receives the tile itself, so they are looked up from the
// theme of that widget rather than fixed when the tile is made.
QWidget* protectionIconTile(AppIcon icon, StatusTone tone, QWidget* parent) {
    auto* tile = new IconTile(icon, 34, 8, 18, [tone](const QWidget* self) {
        const StatusPalette palette = StatusPalette::fromTheme(self, tone);
        return IconTile::Look{QColor::fromRgb(palette.background), QColor::fromRgb(palette.border),
                              QColor::fromRgb(palette.foreground)};
    }, parent);
    tile->setFixedSize(34, 34);
    return tile;
}

SectionCard* protectionToolCard(AppIcon icon, const QString& title, const QString& subtitle, StatusTone tone,
                                const ProtectionToolRows& rows, QWidget* body, QWidget* parent) {
    auto* card = new SectionCard(nullptr, parent);
    card->setCompact(true);
    card->setTitle(title);
    card->setSubtitle(subtitle);
    card->setTrailing(protectionIconTile(icon, tone));
    // A given body replaces the rows altogether: `rows` and their pills are then not shown.
    card->setChild(body ? body : protectionCompactRows(rows, tone));
    card->setAccessibleName(title);
    return card;
}

ProtectionToolGrid::ProtectionToolGrid(const std::vector<QWidget*>& cards, QWidget* parent)
    : QWidget(parent), _cards(cards), _grid(new QGridLayout(this)) {
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(kProtectionGap);
    for (QWidget* card : _cards) card->setParent(this);
    // Starts with one column; the first resize event brings the real width and picks the count.
    arrange(1);
}

// The limits belong to the wider arrangement: 1180 gives three columns, 1179 and 780 give two, 779
// gives one.
int ProtectionToolGrid::columnsFor(int width) {
    if (width >= 1180) return 3;
    if (width >= 780) return 2;
    return 1;
}

void ProtectionToolGrid::arrange(int columns) {
    // Most resizes stay within one band, for example 800 to 1000 with two columns, and must not
    // take the grid apart.
    if (columns == _columns) return;
    _columns = columns;
    for (QWidget* card : _cards) _grid->removeWidget(card);
    // All three columns are set each time, because a grid keeps the stretch of an emptied column:
    // going from three to one, columns 1 and 2 must fall back to 0 or they would still claim
    // width.
    for (int c = 0; c < 3; ++c) _grid->setColumnStretch(c, c < columns ? 1 : 0);
    for (std::size_t i = 0; i < _cards.size(); ++i) {
        // Fills row by row: with three columns the fifth card, index 4, lands in row 1, column 1.
        // Cards keep their own height at the top of the cell.
        _grid->addWidget(_cards[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns, Qt::AlignTop);
    }
}

QSize ProtectionToolGrid::minimumSizeHint() const {
    // The one-column width: the arrangement of the moment must not keep a narrower tab from shrinking the grid,
    // or it would never be given the width at which it takes fewer columns (and would be cut off instead).
    int width = 0;
    // Cards with minimum widths of 300 and 340 give 340, whether they stand side by side or not.
    // The height still comes from the layout's present arrangement.
    for (const QWidget* card : _cards) width = std::max(width, card->minimumSizeHint().width());
    return {width, QWidget::minimumSizeHint().height()};
}

void ProtectionToolGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(columnsFor(event->size().width()));
}

QPushButton* protectionButton(const QString& text, const QString& objectName, ButtonVariant variant, AppIcon icon,
                              std::function<void()> action, bool enabled, QWidget* parent) {
    // "&&": a single "&" would mark a keyboard mnemonic.
    auto* button = new QPushButton(QString(text).replace(QStringLiteral("&"), QStringLiteral("&&")), parent);
    button->setObjectName(objectName);
    // Keeps the text as it was given, without the doubled ampersands.
    button->setAccessibleName(text);
    // Inside a QDialog a push button is an auto-default one, which Enter could press; here a press
    // has to be deliberate.
    button->setAutoDefault(false);
    setButtonVariant(button, variant);
    // A filled button has the primary colour behind its icon, so the icon takes the colour meant
    // to stand on it.
    if (variant == ButtonVariant::filled) {
        setThemedIcon(button, icon, 18, onPrimary);
    } else {
        setThemedIcon(button, icon, 18, &AppSemanticColors::primary);
    }
    button->setEnabled(enabled);
    // An empty action is not connected, since calling an empty std::function throws. With the
    // button as context, the connection ends when the button is destroyed.
    if (action) QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

QScrollArea* protectionTabScroll(const std::vector<QWidget*>& children, QWidget* parent) {
    QScrollArea* scroll = plainScrollArea(parent);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(kProtectionGap);
    for (QWidget* child : children) column->addWidget(child);
    // Takes up the spare height, so a short tab keeps its children together at the top instead of
    // spreading them out.
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace pos

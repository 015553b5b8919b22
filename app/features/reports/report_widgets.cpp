/*
 * Builds and paints the widgets the reports are shown in: metric tiles, list rows, a bordered
 * status tile, a two-pane section and the shift table. Most come as a pair, a constructor or
 * factory that makes the children and a setter that later changes them in place. Outside
 * MetricTile, which keeps pointers to its labels, the setters find labels and badges by object
 * name, so the names on both sides must stay equal. MetricWrap and TwoPaneSection have no layout:
 * they answer heightForWidth() and place their children on resize, and both must use the same
 * arithmetic or children get cut off or leave gaps.
 */
#include "features/reports/report_widgets.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design_system/components/status_badge.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

// Shared by heightForWidth() and place(), so the height asked for matches the rows as placed.
constexpr int kTileGap = 8;

// Captures only the tone and reads the palette from the widget at each call, so the colours come
// from the theme in force then rather than from when the tile was made.
IconTile::LookSource toneLook(StatusTone tone) {
    return [tone](const QWidget* self) {
        const auto palette = StatusPalette::fromTheme(self, tone);
        return IconTile::Look{color(palette.background), Qt::transparent, color(palette.foreground)};
    };
}

IconTile* toneTile(AppIcon icon, StatusTone tone, int size, QWidget* parent) {
    return new IconTile(icon, size, 8, size / 2 + 2, toneLook(tone), parent);
}

// The half-pixel inset puts the centre of the 1 wide pen on pixel centres, which keeps the border
// sharp and inside the widget. Antialiasing stays on for the caller, and MetricTile::paintEvent()
// relies on that for its rounded stripe.
void paintCard(QWidget* widget, QPainter& painter, const QColor& border, qreal radius) {
    const auto& colors = appColors(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(color(colors.surfaceElevated));
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace

// The tiles get no geometry here; place() gives it on the first resize. The fixed vertical policy
// holds a surrounding layout to the height computed for the width.
MetricWrap::MetricWrap(const std::vector<MetricData>& metrics, QWidget* parent) : QWidget(parent) {
    for (const auto& metric : metrics) _tiles.append(new MetricTile(metric, this));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Metrics go to tiles by position. The cast holds because only the constructor fills _tiles, and
// only with MetricTile objects.
bool MetricWrap::setMetrics(const std::vector<MetricData>& metrics) {
    if (metrics.size() != static_cast<std::size_t>(_tiles.size())) return false;
    for (int i = 0; i < _tiles.size(); ++i) static_cast<MetricTile*>(_tiles[i])->setData(metrics[i]);
    return true;
}

// The limits are inclusive: 1200 gives 4, 1199 gives 3 and 759 gives 2. The result is never 0,
// which the divisions in heightForWidth() and place() need.
int MetricWrap::perRow(int width) { return width >= 1200 ? 4 : (width >= 760 ? 3 : 2); }

int MetricWrap::heightForWidth(int width) const {
    if (_tiles.isEmpty()) return 0;
    const int n = perRow(width);
    // Rounds up so that a part-filled last row counts: 7 tiles at width 800 go 3 to a row, (7 + 2)
    // / 3 = 3 rows, with two gaps between them. The first tile's height stands for all of them, as
    // in place().
    const int rows = (static_cast<int>(_tiles.size()) + n - 1) / n;
    const int tile = _tiles.front()->sizeHint().height();
    return rows * tile + (rows - 1) * kTileGap;
}

QSize MetricWrap::sizeHint() const { return {800, heightForWidth(800)}; }

void MetricWrap::resizeEvent(QResizeEvent*) { place(width()); }

// Whole-number division leaves any remainder at the right edge: width 800 with 3 to a row gives
// tiles of (800 - 16) / 3 = 261, ending at 799. Tile 4 then falls in row 1, column 1, at x = 269.
void MetricWrap::place(int width) {
    const int n = perRow(width);
    const int tileWidth = (width - (n - 1) * kTileGap) / n;
    const int tileHeight = _tiles.isEmpty() ? 0 : _tiles.front()->sizeHint().height();
    for (int i = 0; i < _tiles.size(); ++i) {
        const int row = i / n;
        const int column = i % n;
        _tiles[i]->setGeometry(column * (tileWidth + kTileGap), row * (tileHeight + kTileGap), tileWidth, tileHeight);
    }
}

MetricTile::MetricTile(const MetricData& data, QWidget* parent)
    : QWidget(parent),
      _data(data),
      _icon(toneTile(data.icon, data.tone, 34, this)),
      _label(new ElidedLabel(data.label, TextRole::labelMedium, this)),
      _value(new ElidedLabel(data.value, TextRole::titleLarge, this)) {
    // Both names are derived from the data, so setData() has to set them again in the same form.
    setObjectName(QStringLiteral("metric_") + data.label);
    setAccessibleName(data.label + QStringLiteral(": ") + data.value);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _label->setColorToken(&AppSemanticColors::inkMuted);
    _value->setObjectName(QStringLiteral("value"));
    _value->setRole(TextRole::titleLarge, 800);
    texts->addWidget(_label);
    texts->addWidget(_value);
    row->addLayout(texts, 1);
}

void MetricTile::setData(const MetricData& data) {
    // Compared before _data is overwritten; afterwards the old tone is gone and the icon would
    // keep its former colours.
    if (data.tone != _data.tone) _icon->setLookSource(toneLook(data.tone));
    _icon->setIcon(data.icon);
    _data = data;
    setObjectName(QStringLiteral("metric_") + data.label);
    setAccessibleName(data.label + QStringLiteral(": ") + data.value);
    _label->setText(data.label);
    _value->setText(data.value);
    // The stripe is painted from _data.tone and is no child widget, so a tone change needs a
    // repaint of the tile itself.
    update();
}

void MetricTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCard(this, painter, color(appColors(this).stroke), 8);
    const auto palette = StatusPalette::fromTheme(this, _data.tone);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(palette.emphasis));
    // Painted after the card, whose fill would cover it. It starts 1 in from the left, clear of
    // the border, and stops 6 short of the top and bottom.
    painter.drawRoundedRect(QRectF(1, 6, 4, height() - 12), 2, 2);
}

ReportRow::ReportRow(const QString& title, const QString& subtitle, const QString& value, StatusTone tone,
                     const QString& tooltip, const Trailing& trailing, QWidget* parent)
    : QWidget(parent), _tone(tone) {
    // With a trailing control the value is not shown in the row, so it is left out of the spoken
    // name too.
    setAccessibleName(title + QStringLiteral(". ") + subtitle + (trailing ? QString() : QStringLiteral(". ") + value));
    if (!tooltip.trimmed().isEmpty()) setToolTip(tooltip);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 4, 8);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* titleLabel = new ElidedLabel(title, TextRole::titleSmall, this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setRole(TextRole::titleSmall, 700);
    auto* subtitleLabel = new ElidedLabel(subtitle, TextRole::bodySmall, this);
    subtitleLabel->setObjectName(QStringLiteral("subtitle"));
    subtitleLabel->setColorToken(&AppSemanticColors::inkMuted);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    if (trailing) {
        row->addWidget(trailing(this), 0, Qt::AlignVCenter);
    } else {
        auto* badge = new StatusBadge(value, tone, AppIcon::none, this);
        // setContent() tells a badge row from a trailing-control row by finding a direct
        // StatusBadge child of this name, so a trailing control must not be one itself.
        badge->setObjectName(QStringLiteral("value"));
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }
}

void ReportRow::setContent(const QString& title, const QString& subtitle, const QString& value, StatusTone tone,
                           const QString& tooltip) {
    auto* badge = findChild<StatusBadge*>(QStringLiteral("value"), Qt::FindDirectChildrenOnly);
    setAccessibleName(title + QStringLiteral(". ") + subtitle + (badge ? QStringLiteral(". ") + value : QString()));
    // Set even when blank, so that a tooltip from the previous content is cleared; the constructor
    // can skip this because a new row has none.
    setToolTip(tooltip.trimmed().isEmpty() ? QString() : tooltip);
    // Searching direct children only keeps the lookup from matching a widget of the same name
    // inside a trailing control.
    findChild<ElidedLabel*>(QStringLiteral("title"), Qt::FindDirectChildrenOnly)->setText(title);
    findChild<ElidedLabel*>(QStringLiteral("subtitle"), Qt::FindDirectChildrenOnly)->setText(subtitle);
    if (badge) {
        badge->setLabel(value);
        badge->setTone(tone);
    }
    _tone = tone;
    update();
}

void ReportRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(StatusPalette::fromTheme(this, _tone).emphasis));
    // A bar 20 tall centred on the row: at height 50 it runs from 15 to 35.
    painter.drawRoundedRect(QRectF(2, height() / 2.0 - 10, 4, 20), 2, 2);
}

// `row` is called in index order and only before this returns, so it may capture the caller's
// locals by reference. A divider goes before every row but the first, giving 2 for 3 rows; a count
// of 0 gives a list holding only the stretch.
QWidget* dividedList(std::size_t count, const std::function<QWidget*(std::size_t, QWidget*)>& row, QWidget* parent) {
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) column->addWidget(new Divider(list));
        column->addWidget(row(i, list));
    }
    // A card as tall as the one beside it keeps its rows together at the top.
    column->addStretch(1);
    return list;
}

ManagerActionTile::ManagerActionTile(const QString& title, const QString& subtitle, const QString& status,
                                     StatusTone tone, AppIcon icon, QWidget* parent)
    : QWidget(parent), _tone(tone), _icon(toneTile(icon, tone, 36, this)) {
    setObjectName(QStringLiteral("shiftStatusTile"));
    setAccessibleName(title + QStringLiteral(". ") + subtitle + QStringLiteral(". ") + status);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(_icon);
    auto* texts = new QVBoxLayout;
    auto* titleLabel = new ElidedLabel(title, TextRole::titleSmall, this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setRole(TextRole::titleSmall, 700);
    auto* subtitleLabel = new ElidedLabel(subtitle, TextRole::bodySmall, this);
    subtitleLabel->setObjectName(QStringLiteral("subtitle"));
    subtitleLabel->setMaxLines(2);
    subtitleLabel->setColorToken(&AppSemanticColors::inkMuted);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    auto* badge = new StatusBadge(status, tone, AppIcon::none, this);
    badge->setObjectName(QStringLiteral("status"));
    row->addWidget(badge);
}

void ManagerActionTile::setContent(const QString& title, const QString& subtitle, const QString& status,
                                   StatusTone tone, AppIcon icon) {
    setAccessibleName(title + QStringLiteral(". ") + subtitle + QStringLiteral(". ") + status);
    // Must come before _tone is assigned, since the icon's look is replaced only when the tone
    // differs from the stored one.
    if (tone != _tone) _icon->setLookSource(toneLook(tone));
    _icon->setIcon(icon);
    _tone = tone;
    findChild<ElidedLabel*>(QStringLiteral("title"))->setText(title);
    findChild<ElidedLabel*>(QStringLiteral("subtitle"))->setText(subtitle);
    auto* badge = findChild<StatusBadge*>(QStringLiteral("status"));
    badge->setLabel(status);
    badge->setTone(tone);
    update();
}

void ManagerActionTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The border takes the tone's colour here, where MetricTile uses the neutral stroke and shows
    // its tone in a stripe.
    paintCard(this, painter, color(StatusPalette::fromTheme(this, _tone).border), 8);
}

TwoPaneSection::TwoPaneSection(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Only stores the pointers; the geometry follows at the next resize. Call it before the section is
// measured or laid out, because the height and resize code uses both panes without a null check.
void TwoPaneSection::setPanes(QWidget* primary, QWidget* secondary) {
    _primary = primary;
    _secondary = secondary;
}

namespace {

// Asks for the height at this exact width where the widget's height depends on it, as with wrapped
// content; the size hint alone would assume some other width.
int heightAt(const QWidget* widget, int width) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

}  // namespace

int TwoPaneSection::heightForWidth(int width) const {
    if (width >= kSideBySideFrom) {
        // Multiplying before dividing keeps the split close to 3 : 2, and the secondary pane takes
        // the rounding remainder. At width 960, 948 * 3 / 5 = 568 and the other pane gets 380,
        // which with the gap of 12 fills 960 exactly. The taller pane sets the height.
        const int first = (width - 12) * 3 / 5;
        return std::max(heightAt(_primary, first), heightAt(_secondary, width - 12 - first));
    }
    return heightAt(_primary, width) + 12 + heightAt(_secondary, width);
}

QSize TwoPaneSection::sizeHint() const { return {960, heightForWidth(960)}; }
QSize TwoPaneSection::minimumSizeHint() const { return {240, heightForWidth(240)}; }

void TwoPaneSection::resizeEvent(QResizeEvent*) {
    const int width = this->width();
    // Recorded only here, so isSideBySide() tells how the panes were last placed, not what
    // heightForWidth() was last asked about.
    _sideBySide = width >= kSideBySideFrom;
    if (_sideBySide) {
        const int first = (width - 12) * 3 / 5;
        _primary->setGeometry(0, 0, first, height());
        // Both panes get the full height, so the shorter one ends level with the taller.
        _secondary->setGeometry(first + 12, 0, width - 12 - first, height());
    } else {
        const int top = heightAt(_primary, width);
        _primary->setGeometry(0, 0, width, top);
        _secondary->setGeometry(0, top + 12, width, heightAt(_secondary, width));
    }
}

QString shiftStatusLabel(const ShiftReportTotal& line) {
    return line.closedAt ? QStringLiteral("Closed") : QStringLiteral("Open");
}

StatusTone shiftStatusTone(const ShiftReportTotal& line) {
    // Tested first, so an open shift is info whatever its difference holds. A closed shift without
    // a difference counts as 0 and gives success, while one of -5.00 gives warning because the
    // sign is dropped.
    if (!line.closedAt) return StatusTone::info;
    return std::fabs(line.difference.value_or(0)) >= 0.01 ? StatusTone::warning : StatusTone::success;
}

namespace {

// One weight per column, used for the header and the rows alike so that their columns line up.
// shiftColumns() indexes it by cell, so a new column needs a weight here, a header text and a row
// cell, all in the same position.
constexpr int kShiftWeights[] = {2, 3, 3, 2, 2, 2};

QHBoxLayout* shiftColumns(QWidget* owner, const QList<QWidget*>& cells, int minHeight) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    owner->setMinimumHeight(minHeight);
    for (int i = 0; i < cells.size(); ++i) row->addWidget(cells[i], kShiftWeights[i]);
    return row;
}

}  // namespace

QWidget* shiftTableHeader(QWidget* parent) {
    auto* header = new SurfaceBox(
        [](const QWidget* self) {
            return BoxStyle{color(appColors(self).surfaceMuted), Qt::transparent, 6};
        },
        parent);
    header->setObjectName(QStringLiteral("shiftTableHeader"));
    QList<QWidget*> cells;
    // The order must match the cells passed to shiftColumns() in shiftTableRow().
    for (const auto* text : {"Status", "Opened by", "Opened at", "Sales", "Expected", "Gap"}) {
        auto* label = new ElidedLabel(QString::fromUtf8(text), TextRole::labelSmall, header);
        label->setRole(TextRole::labelSmall, 700);
        label->setColorToken(&AppSemanticColors::inkMuted);
        cells.append(label);
    }
    shiftColumns(header, cells, 40);
    return header;
}

QWidget* shiftTableRow(const ShiftReportTotal& line, const QString& operatorLabel, QWidget* parent) {
    auto* row =
        new SurfaceBox([](const QWidget* self) { return BoxStyle{color(appColors(self).surfaceElevated)}; }, parent);
    // The badge sits in a cell of its own with a stretch after it, so it keeps its natural width
    // at the left while the cell takes the column's share.
    auto* statusCell = new QWidget(row);
    auto* status = new StatusBadge(QString(), StatusTone::info, AppIcon::none, statusCell);
    status->setObjectName(QStringLiteral("status"));
    auto* statusLayout = new QHBoxLayout(statusCell);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(status);
    statusLayout->addStretch(1);
    // Makes an empty label as a direct child of the row under the name setShiftTableRow() looks
    // up.
    const auto cell = [row](const char* name, TextRole role) {
        auto* label = new ElidedLabel(role, row);
        label->setObjectName(QString::fromUtf8(name));
        return label;
    };
    auto* who = cell("who", TextRole::bodyMedium);
    who->setRole(TextRole::bodyMedium, 700);
    auto* opened = cell("opened", TextRole::bodySmall);
    auto* sales = cell("sales", TextRole::bodySmall);
    auto* expected = cell("expected", TextRole::bodySmall);
    auto* gap = cell("gap", TextRole::labelMedium);
    gap->setRole(TextRole::labelMedium, 800);
    shiftColumns(row, {statusCell, who, opened, sales, expected, gap}, 48);
    // The new row is filled through the same function as later updates, so both show a line in the
    // same way.
    setShiftTableRow(row, line, operatorLabel);
    return row;
}

void setShiftTableRow(QWidget* row, const ShiftReportTotal& line, const QString& operatorLabel) {
    // The name follows the session now shown, so a reused row is found under its new session and
    // no longer under the old one.
    row->setObjectName(QStringLiteral("shiftRow_") + QString::fromStdString(line.sessionId));
    // This search is recursive because the badge lies inside the status cell; the text labels are
    // direct children of the row.
    auto* status = row->findChild<StatusBadge*>(QStringLiteral("status"));
    status->setLabel(shiftStatusLabel(line));
    status->setTone(shiftStatusTone(line));
    const auto set = [row](const char* name, const QString& text) {
        auto* label = row->findChild<ElidedLabel*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly);
        label->setText(text);
        // Handed back so that the gap cell can be coloured in the same statement.
        return label;
    };
    set("who", operatorLabel);
    const QString opened = QString::fromStdString(formatDateTime(line.openedAt.toLocal()));
    const QString sales = QString::fromStdString(money::formatGhs(line.salesDuringShift));
    const QString expected = QString::fromStdString(money::formatGhs(line.expectedCash));
    set("opened", opened);
    set("sales", sales);
    set("expected", expected);
    const bool hasGap = line.difference.has_value();
    // Depends on the difference being present, not on the closing time that decides the status
    // badge.
    const QString gapText =
        hasGap ? QString::fromStdString(money::formatGhs(*line.difference)) : QStringLiteral("Open");
    // The same 0.01 limit as shiftStatusTone(); keep the two in step so a closed shift's badge and
    // gap agree. A gap of -0.50 is marked as a warning, one of 0.004 is not, and neither is a
    // missing one.
    const bool off = hasGap && std::fabs(*line.difference) >= 0.01;
    set("gap", gapText)->setColorToken(off ? &AppSemanticColors::warning : &AppSemanticColors::success);
    // Reuses the strings set in the cells, so what is spoken matches what is shown.
    row->setAccessibleName(shiftStatusLabel(line) + QStringLiteral(" shift opened by ") + operatorLabel +
                           QStringLiteral(" at ") + opened + QStringLiteral(". Sales ") + sales +
                           QStringLiteral(". Expected ") + expected + QStringLiteral(". Gap ") + gapText);
}

}  // namespace pos

/*
 * Gives the hotel workspace its icons, one-line descriptions and tab buttons. Section looks come
 * from one constant table searched by section id, and action icons are derived from the mutating
 * flag and the words inside the action id. SectionTab paints its own selected state and measures
 * its own width. None of the lookups fail: an unknown id gets a general hotel icon or text.
 */
#include "features/hotel/page/hotel_section_look.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos::hotel_look {

namespace {

struct SectionLook {
    const char* id;
    AppIcon icon;
    const char* description;
};

// Ids are compared exactly and case-sensitively with the section ids of the catalogue. A section
// missing here still gets a tab, with the fallback icon and description.
constexpr SectionLook kSectionLooks[] = {
    {"overview", AppIcon::dashboard, "Live arrivals, departures, occupancy and balances"},
    {"rooms", AppIcon::store, "Room inventory, room types and service status"},
    {"guests", AppIcon::people, "Guest profiles and contact records"},
    {"reservations", AppIcon::list, "Bookings, calendar, arrivals, walk-ins and check-in"},
    {"folios", AppIcon::receipt, "Guest accounts, charges, payments and check-out"},
    {"housekeeping", AppIcon::sync, "Room readiness, tasks and maintenance"},
    {"rates", AppIcon::tune, "Rates, periods, taxes and pricing previews"},
    {"reports", AppIcon::chart, "Operational and financial Hotel reports"},
    {"night-audit", AppIcon::lockClock, "Business-day review, blockers and close"},
    {"settings", AppIcon::settings, "Hotel module state and operating configuration"},
};

const SectionLook* lookOf(const std::string& id) {
    for (const SectionLook& look : kSectionLooks) {
        if (id == look.id) return &look;
    }
    return nullptr;
}

// A part matches anywhere in the id, even inside a longer word, so the spelling of a new action id
// decides its icon.
bool idHas(const HotelWorkspaceAction& action, std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
        if (action.id.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

AppIcon sectionIcon(const std::string& sectionId) {
    const SectionLook* look = lookOf(sectionId);
    return look ? look->icon : AppIcon::hotel;
}

QString sectionDescription(const std::string& sectionId) {
    const SectionLook* look = lookOf(sectionId);
    return look ? QString(look->description) : QStringLiteral("Hotel property operations");
}

// The first match wins, so the order is a rule: an id holding both "cancel" and "check-in" gets
// the remove icon, not the person icon. Reads leave before the id is looked at.
AppIcon actionIcon(const HotelWorkspaceAction& action) {
    if (!action.mutating) return AppIcon::refresh;
    if (idHas(action, {"archive", "cancel", "void"})) return AppIcon::removeCircle;
    if (idHas(action, {"check-in", "walk-in"})) return AppIcon::personAdd;
    if (idHas(action, {"check-out"})) return AppIcon::logout;
    if (idHas(action, {"create", "add", "post"})) return AppIcon::add;
    return AppIcon::edit;
}

// The selected look is fixed here, as font weight, icon colour and _selected have no setter; a new
// choice needs a new tab.
SectionTab::SectionTab(const QString& label, AppIcon icon, bool selected, QWidget* parent)
    : QPushButton(label, parent), _selected(selected) {
    setCheckable(true);
    setChecked(selected);
    setFlat(true);
    setFixedHeight(kTabHeight);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("QPushButton { border: none; background: transparent; padding: 0 14px; }");
    QFont font = this->font();
    font.setWeight(selected ? QFont::Bold : QFont::Medium);
    setFont(font);
    setThemedIcon(this, icon, 18, selected ? &AppSemanticColors::primary : &AppSemanticColors::inkMuted);
    a11y::setSelected(this, selected);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

QSize SectionTab::sizeHint() const {
    // Measured at each layout, in the font of the moment: a width taken at construction used the font of a tab
    // not yet in the themed page and cut the longer labels.
    QFont bold = font();
    // Bold is measured for unselected tabs too, so a tab keeps its width when it becomes the
    // selected one. With an 18 px icon, a 60 px label gives 14+18+8+60+14+8 = 122, while a 30 px
    // label gives 92 and is raised to 104.
    bold.setWeight(QFont::Bold);
    const int label = QFontMetrics(bold).horizontalAdvance(text());
    const int width = 14 + iconSize().width() + 8 + label + 14 + 8;
    return {std::max(kTabMinWidth, width), kTabHeight};
}

void SectionTab::paintEvent(QPaintEvent* event) {
    // The tint and the 2.5 px accent line go down first; the base class then draws icon and label
    // over them, which works because the style sheet keeps the button background transparent.
    if (_selected) {
        const AppSemanticColors& c = appColors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(c.primary, 0.10));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2.5), 6, 6);
        painter.setBrush(color(c.primary));
        painter.drawRect(QRectF(0, height() - 2.5, width(), 2.5));
    }
    QPushButton::paintEvent(event);
}

// The tab has no parent yet; the layout that takes it in gives it one.
SectionTab* sectionTab(const QString& label, AppIcon icon, bool selected) {
    return new SectionTab(label, icon, selected);
}

}  // namespace pos::hotel_look

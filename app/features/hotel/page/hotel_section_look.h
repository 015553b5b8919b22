#pragma once

#include <QPushButton>
#include <string>

#include "design_system/foundation/app_icons.h"
#include "providers/hotel/hotel_catalogue.h"

// The pictures and words of the hotel tabs and actions.
namespace pos::hotel_look {

inline constexpr int kTabHeight = 48;
inline constexpr int kTabMinWidth = 104;

AppIcon sectionIcon(const std::string& sectionId);
QString sectionDescription(const std::string& sectionId);
// Reads refresh, writes that archive, cancel or void block, check-in and walk-in log in, check-out logs out,
// create, add and post add, others edit.
AppIcon actionIcon(const HotelWorkspaceAction& action);

// One tab of the strip: icon and label; the selected one bold on a tint with an accent line under it.
class SectionTab : public QPushButton {
    Q_OBJECT
public:
    SectionTab(const QString& label, AppIcon icon, bool selected, QWidget* parent = nullptr);
    bool isSelectedTab() const { return _selected; }
    // The icon, the label in the font it is shown in and the padding; the strip scrolls rather than cut a label.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _selected;
};

SectionTab* sectionTab(const QString& label, AppIcon icon, bool selected);

}  // namespace pos::hotel_look

/*
 * Builds one tile from a Content value: icon, name, count line, badge and, when asked for, two
 * buttons. Nothing in it is updated later; the page replaces the tile when its content differs.
 * The copy in _content lets the page find a tile by id, and the clicks go out as signals without
 * arguments, so the receiver has to know which entry it connected.
 */
#include "features/stock/catalog_tile.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

// The button shows an icon alone, so its words are in the accessible name and the tooltip. It is
// made without a parent and gets one when its layout is added to the tile's.
QToolButton* tileButton(AppIcon icon, const QString& objectName, const QString& name, const QString& tip) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAccessibleName(name);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFixedSize(36, 36);
    setThemedIcon(button, icon, 20, &AppSemanticColors::ink);
    return button;
}

}  // namespace

// The box style is a function, so the theme colours are looked up whenever it is called and are
// not fixed at construction.
CatalogTile::CatalogTile(const Content& content, QWidget* parent)
    : SurfaceBox(
          [](const QWidget* self) {
              const AppSemanticColors& c = appColors(self);
              return BoxStyle{.fill = color(c.surfaceElevated), .border = color(c.stroke), .radius = 12};
          },
          parent),
      _content(content) {
    setObjectName("catalog-tile-" + content.id);
    setAccessibleName(content.name);
    // Reads, for example, "3 item(s), In use".
    setAccessibleDescription(content.subtitle + ", " + content.badge);
    // The page sets the tile's width with setFixedWidth(); the fixed policy keeps the grid from
    // stretching the tile past its own height.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(10);
    row->addWidget(
        new IconTile(
            content.icon, 40, 10, 22,
            [](const QWidget* self) {
                const auto palette = StatusPalette::fromTheme(self, StatusTone::info);
                return IconTile::Look{color(palette.background), color(palette.border), color(palette.foreground)};
            }),
        0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new ElidedLabel(content.name, TextRole::titleSmall);
    title->setObjectName("catalog-tile-title");
    title->setMaxLines(1);
    texts->addWidget(title);
    auto* subtitle = new ElidedLabel(content.subtitle, TextRole::bodySmall);
    subtitle->setObjectName("catalog-tile-subtitle");
    subtitle->setColorToken(&AppSemanticColors::inkSoft);
    texts->addWidget(subtitle);
    _badge = new StatusBadge(content.badge, content.tone);
    _badge->setObjectName("catalog-tile-badge");
    texts->addWidget(_badge, 0, Qt::AlignLeft);
    // The stretch gives the texts all the width that the icon and buttons leave over, which sets
    // the room the name has before it is elided.
    row->addLayout(texts, 1);

    // Returning here leaves _rename and _remove null, so users of renameButton() and
    // removeButton() must test for null, as the page does when it sets the tab order.
    if (!content.showActions) return;
    _rename = tileButton(AppIcon::edit, "catalog-tile-rename", "Rename " + content.name, "Rename");
    // An empty reason means removal is allowed. Any other text disables the button and replaces
    // its tooltip, and is repeated as the accessible description so that it is not left to the
    // mouse alone.
    const bool removable = content.removeBlockedReason.isEmpty();
    _remove = tileButton(AppIcon::deleteOutline, "catalog-tile-remove", "Remove " + content.name,
                         removable ? QStringLiteral("Remove") : content.removeBlockedReason);
    _remove->setEnabled(removable);
    if (!removable) _remove->setAccessibleDescription(content.removeBlockedReason);
    auto* actions = new QVBoxLayout;
    actions->setSpacing(2);
    actions->addWidget(_rename);
    actions->addWidget(_remove);
    // Takes the spare height below the buttons, which keeps them together at the top of the tile.
    actions->addStretch(1);
    row->addLayout(actions);
    connect(_rename, &QToolButton::clicked, this, &CatalogTile::renameRequested);
    connect(_remove, &QToolButton::clicked, this, &CatalogTile::removeRequested);
}

}  // namespace pos

/*
 * Lays out a dialog body as a header, a divider and the caller's child, and lets the header and
 * limits change afterwards. The setters update the widgets built by the constructor, except that
 * setActions replaces the whole action bar. Size limits pass through a DialogSizeKeeper, which
 * starts following the host window once the frame is placed in a dialog or shown.
 */
#include "design_system/components/app_dialog_frame.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design_system/components/app_dialog.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

IconTile* createDialogIconTile(AppIcon icon, QWidget* parent) {
    return new IconTile(
        icon, 40, 7, 22,
        [](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return IconTile::Look{color(c.primaryTint), QColor(Qt::transparent), color(c.primaryStrong)};
        },
        parent);
}

AppDialogFrame::AppDialogFrame(const QString& title, AppIcon icon, QWidget* child, int maxWidth, QWidget* parent)
    : SurfaceBox(
          [this](const QWidget* self) {
              // _background is read through this at each call, not captured by value, so a token
              // set later takes effect at the next paint.
              const AppSemanticColors& c = appColors(self);
              return BoxStyle{color(c.*_background), color(c.stroke), 12, {}, 0, 0};
          },
          parent),
      _child(child),
      _maxWidth(maxWidth),
      _background(&AppSemanticColors::surfaceElevated) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("dialogFrameHeader"));
    auto* heading = new QWidget(_header);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(12);
    auto* titles = new QWidget(heading);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    _title = new ElidedLabel(title, TextRole::titleLarge, titles);
    _title->setMaxLines(2);
    // The gap is a widget, not layout spacing, so that setSubtitle can hide it together with the
    // subtitle.
    _subtitleGap = new QWidget(titles);
    _subtitleGap->setFixedHeight(4);
    _subtitle = new ElidedLabel(TextRole::bodySmall, titles);
    _subtitle->setColorToken(&AppSemanticColors::inkMuted);
    _subtitle->setMaxLines(2);
    titleColumn->addWidget(_title);
    titleColumn->addWidget(_subtitleGap);
    titleColumn->addWidget(_subtitle);
    // Top alignment keeps the tile level with the first line when the title wraps to two.
    headingRow->addWidget(createDialogIconTile(icon, heading), 0, Qt::AlignTop);
    headingRow->addWidget(titles, 1);
    _headerRow = new AdaptiveRowLayout(kActionsBesideFrom, 12, 8, _header);
    _headerRow->setMain(heading);

    column->addWidget(_header);
    column->addSpacing(16);
    column->addWidget(new Divider(this));
    column->addSpacing(16);
    if (child) column->addWidget(child, 1);

    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
    // Hides the empty subtitle and its gap from the start; otherwise 4 px would stay blank under
    // the title.
    setSubtitle({});
    _size = new DialogSizeKeeper(this, maxWidth, std::nullopt);
}

void AppDialogFrame::setSubtitle(const QString& subtitle) {
    // A subtitle of spaces alone counts as none, though the text is stored untrimmed.
    const bool shown = !subtitle.trimmed().isEmpty();
    _subtitle->setText(subtitle);
    _subtitle->setVisible(shown);
    _subtitleGap->setVisible(shown);
}

void AppDialogFrame::setActions(const QList<QWidget*>& actions) {
    // Deletion waits for the event loop, so a button of the old bar may call this from its own
    // click handler.
    if (_actions) _actions->deleteLater();
    _actions = actions.isEmpty() ? nullptr : new AppDialogActionBar(actions, _header);
    _headerRow->setTrailing(_actions);
}

void AppDialogFrame::setMaxWidth(int maxWidth) {
    _maxWidth = maxWidth;
    // setLimits replaces both limits at once, so each setter resends the other one. After
    // setMaxHeight(500) on a frame built with 480, the keeper gets 480 and 500.
    _size->setLimits(_maxWidth, _maxHeight);
}

void AppDialogFrame::setMaxHeight(std::optional<int> maxHeight) {
    _maxHeight = maxHeight;
    _size->setLimits(_maxWidth, _maxHeight);
}

void AppDialogFrame::setBackgroundToken(QRgb AppSemanticColors::*token) {
    _background = token;
    update();
}

// False without actions. The width tested is the header's, not the frame's: in a frame 480 wide,
// the two margins of 20 leave at most 440, which is below kActionsBesideFrom.
bool AppDialogFrame::areActionsBeside() const { return _actions && _headerRow->isWideAt(_header->width()); }

}  // namespace pos

/*
 * A header button that shows and hides the body under it. A click toggles the button, whose signal
 * calls setExpanded(); other code can call setExpanded() directly. Either way _expanded is set
 * first, and the button, body, description and chevron follow it.
 */
#include "design_system/components/expandable_section.h"

#include <QEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/foundation/app_icons.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"

namespace pos {

ExpandableSection::ExpandableSection(const QString& title, QWidget* body, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _header = new QToolButton(this);
    _header->setText(title);
    _header->setAccessibleName(title);
    _header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _header->setAutoRaise(true);
    _header->setCheckable(true);
    _header->setFont(AppTypography::font(TextRole::labelLarge, 700));
    _header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _header->setMinimumHeight(32);
    column->addWidget(_header);
    connect(_header, &QToolButton::toggled, this, &ExpandableSection::setExpanded);
    refreshIcon();
    if (body) setBody(body);
}

void ExpandableSection::setBody(QWidget* body) {
    _body = body;
    // The body must not be null here; the constructor checks before it calls.
    layout()->addWidget(_body);
    // A body set while the section is open shows at once.
    _body->setVisible(_expanded);
}

void ExpandableSection::setExpanded(bool expanded) {
    if (_expanded == expanded) return;
    _expanded = expanded;
    // Checking the button calls back into setExpanded(). By then _expanded holds the new value, so
    // the inner call returns at its first line and toggled is emitted once.
    if (_header->isChecked() != expanded) _header->setChecked(expanded);
    if (_body) _body->setVisible(expanded);
    _header->setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    refreshIcon();
    emit toggled(expanded);
}

void ExpandableSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The chevron is a finished picture in one colour, so a new palette, or a new parent that may
    // bring another theme, means drawing it again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) refreshIcon();
}

void ExpandableSection::refreshIcon() {
    QPixmap chevron = iconPixmap(AppIcon::chevronRight, color(appColors(this).inkSoft), 18, devicePixelRatioF());
    if (_expanded) chevron = chevron.transformed(QTransform().rotate(90), Qt::SmoothTransformation);  // down
    _header->setIcon(QIcon(chevron));
    _header->setIconSize(QSize(18, 18));
}

}  // namespace pos

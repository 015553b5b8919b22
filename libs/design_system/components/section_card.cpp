/*
 * Builds one column of heading, divider and body in the constructor and afterwards only fills,
 * shows or hides its parts. The setters for heading content, insets and compactness store their
 * value and end in relayout(), where visibility and margins are decided together. Presence of
 * title and subtitle is kept in flags, because a widget's isVisible() stays false until its window
 * is shown. setChild() just swaps the widget in the body.
 */
#include "design_system/components/section_card.h"

#include <QVBoxLayout>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

SectionCard::SectionCard(QWidget* child, QWidget* parent)
    : SurfaceBox(
          [](const QWidget* self) {
              const AppSemanticColors& c = appColors(self);
              return BoxStyle{
                  color(c.surfaceElevated), color(c.stroke), 7, withOpacity(0xFF0D1B31, 0x08 / 255.0), 1, 4};
          },
          parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 1);  // the shadow's row
    column->setSpacing(0);

    _heading = new QWidget(this);
    _heading->setObjectName(QStringLiteral("sectionCardHeading"));
    _titleBlock = new QWidget(_heading);
    auto* titles = new QVBoxLayout(_titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    _title = new ElidedLabel(TextRole::titleMedium, _titleBlock);
    _title->setRole(TextRole::titleMedium, 800);
    _title->setMaxLines(2);
    a11y::setRole(_title, QAccessible::Heading);
    _subtitle = new ElidedLabel(TextRole::bodySmall, _titleBlock);
    _subtitle->setColorToken(&AppSemanticColors::inkMuted);
    _subtitle->setMaxLines(2);
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    _headingRow = new AdaptiveRowLayout(kTrailingBesideFrom, 12, 8, _heading);
    _headingRow->setMain(_titleBlock);

    _divider = new Divider(this);
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("sectionCardBody"));
    auto* bodyLayout = new QVBoxLayout(_body);
    bodyLayout->setSpacing(0);

    column->addWidget(_heading);
    column->addWidget(_divider);
    column->addWidget(_body, 1);
    setChild(child);
    // Comes last because relayout() uses the widgets and layouts made above.
    relayout();
}

void SectionCard::setTitle(const QString& title) {
    // A title of spaces still counts as a title, while a subtitle of spaces counts as none.
    _hasTitle = !title.isEmpty();
    _title->setText(title);
    relayout();
}

void SectionCard::setSubtitle(const QString& subtitle) {
    _hasSubtitle = !subtitle.trimmed().isEmpty();
    _subtitle->setText(subtitle);
    relayout();
}

void SectionCard::setTrailing(QWidget* trailing) {
    // The deletion is deferred, so the old control is still alive when the row layout hides it
    // below. Passing the current control again keeps it; null just removes the old one.
    if (QWidget* old = _headingRow->trailing(); old && old != trailing) old->deleteLater();
    _headingRow->setTrailing(trailing);
    relayout();
}

void SectionCard::setChild(QWidget* child) {
    // Without this check, setting the same child again would schedule it for deletion.
    if (_child == child) return;
    if (_child) _child->deleteLater();
    _child = child;
    if (child) _body->layout()->addWidget(child);
}

void SectionCard::setInsets(const QMargins& insets) {
    _insets = insets;
    relayout();
}

void SectionCard::setCompact(bool compact) {
    _compact = compact;
    relayout();
}

bool SectionCard::hasHeading() const { return _hasTitle || _hasSubtitle || _headingRow->trailing(); }

void SectionCard::relayout() {
    const bool heading = hasHeading();
    _heading->setVisible(heading);
    _divider->setVisible(heading);
    _title->setVisible(_hasTitle);
    _subtitle->setVisible(_hasSubtitle);
    // A hidden block makes its layout item empty, so a heading with just a trailing control
    // reserves no gap for titles.
    _titleBlock->setVisible(_hasTitle || _hasSubtitle);
    _headingRow->setContentsMargins(_insets.left(), _compact ? 9 : 12, _insets.right(), _compact ? 8 : 10);
    // The top inset applies only without a heading. With insets of 20 and a heading, the body
    // starts 12 below the divider, or 8 when compact.
    const int top = heading ? (_compact ? 8 : 12) : _insets.top();
    _body->layout()->setContentsMargins(_insets.left(), top, _insets.right(), _insets.bottom());
    updateGeometry();
}

}  // namespace pos

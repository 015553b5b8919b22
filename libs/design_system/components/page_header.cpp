/*
 * Stacks an eyebrow, a title and a description in one block and sets it in a row layout with an
 * optional trailing control. The row layout decides between wide and narrow and reports it to a
 * listener, which calls setCompact to change the title's font and the line limits. The setters for
 * the eyebrow and the description hide a blank line, so an absent one takes no room.
 */
#include "design_system/components/page_header.h"

#include <QVBoxLayout>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

QFont titleFont(bool compact) { return AppTypography::font(TextRole::headlineSmall, 800, compact ? 21 : 24, -0.35); }

}  // namespace

PageHeader::PageHeader(const QString& title, const QString& description, const QString& eyebrow, QWidget* parent)
    : QWidget(parent) {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("pageHeaderHeading"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _eyebrow = new ElidedLabel(TextRole::labelSmall, block);
    _eyebrow->setTextFont(AppTypography::font(TextRole::labelSmall, 800, 0, 0.7), 0);
    _eyebrow->setColorToken(&AppSemanticColors::primary);
    _title = new ElidedLabel(TextRole::headlineSmall, block);
    _title->setColorToken(&AppSemanticColors::ink);
    // A widget rather than layout spacing, so that it can be hidden together with the description.
    _descriptionGap = new QWidget(block);
    _descriptionGap->setFixedHeight(3);
    _description = new ElidedLabel(TextRole::bodySmall, block);
    _description->setColorToken(&AppSemanticColors::inkMuted);
    column->addWidget(_eyebrow);
    column->addWidget(_title);
    column->addWidget(_descriptionGap);
    column->addWidget(_description);

    _row = new AdaptiveRowLayout(kCompactBelow, 16, 8, this);
    _row->setMain(block);
    _row->setModeListener([this](bool wide) { setCompact(!wide); });

    a11y::setRole(this, QAccessible::Heading);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Gives the labels a font and line limits without waiting for the row layout to report a mode;
    // both labels must exist by now.
    setCompact(false);
    setTitle(title);
    setDescription(description);
    setEyebrow(eyebrow);
}

void PageHeader::setTitle(const QString& title) {
    _title->setText(title);
    setAccessibleName(title);
}

void PageHeader::setDescription(const QString& description) {
    const bool shown = !description.trimmed().isEmpty();
    _description->setText(description);
    _description->setVisible(shown);
    _descriptionGap->setVisible(shown);
}

void PageHeader::setEyebrow(const QString& eyebrow) {
    const bool shown = !eyebrow.trimmed().isEmpty();
    _eyebrow->setText(eyebrow.toUpper());
    _eyebrow->setVisible(shown);
}

void PageHeader::setTrailing(QWidget* trailing) {
    // The old control is deleted later, not at once, because this may be called from one of its
    // own signals. Passing the same control again keeps it alive.
    if (QWidget* old = _row->trailing(); old && old != trailing) old->deleteLater();
    _row->setTrailing(trailing);
}

void PageHeader::setCompact(bool compact) {
    _compact = compact;
    const int lines = compact ? 4 : 2;
    _title->setTextFont(titleFont(compact), 1.08);
    _title->setMaxLines(lines);
    _description->setMaxLines(lines);
}

}  // namespace pos

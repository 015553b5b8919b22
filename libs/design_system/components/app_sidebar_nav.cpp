/*
 * Builds the navigation column from stored properties and reports the user's choices as signals.
 * Setters that affect content or width store their value and call rebuild(), which replaces the
 * whole widget tree; changing the selected index only restyles the existing entries. Mouse and
 * keyboard input on an entry both end in its activate(), whose signal the column re-emits with the
 * entry's position. The column doesn't move its own highlight on a choice: that takes a call to
 * setSelectedIndex(). Since child widgets don't outlive a rebuild, lasting state such as the
 * lock's enabled flag is kept in the column.
 */
#include "design_system/components/app_sidebar_nav.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/painting.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/retire_widget.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

// A filled circle holding either an image (inset by `padding`) or initials.
class EmblemCircle : public QWidget {
public:
    EmblemCircle(int diameter, const QPixmap& image, const QString& initials, const QFont& font, int padding,
                 QWidget* parent)
        : QWidget(parent), _image(image), _initials(initials), _padding(padding) {
        setFixedSize(diameter, diameter);
        setFont(font);
        // The object name is what showsEmblemImage() searches for, so it must follow whether an
        // image is held.
        setObjectName(image.isNull() ? QStringLiteral("emblemInitials") : QStringLiteral("emblemImage"));
    }
    bool showsImage() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppSemanticColors& c = appColors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath round;
        round.addEllipse(QRectF(rect()));
        // The clip shapes both the fill and the image: the corners outside the circle stay
        // unpainted.
        p.setClipPath(round);
        p.fillRect(rect(), color(c.navAccent));
        if (showsImage()) {
            const QRect inner = rect().adjusted(_padding, _padding, -_padding, -_padding);
            // Scaling is done in device pixels and converted back to logical size for drawing,
            // which keeps the image sharp on dense screens. A 38 wide circle with padding 8 leaves
            // 22; at ratio 2 a square image is scaled to 44 pixels and drawn 22 wide.
            const QPixmap scaled =
                _image.scaled(inner.size() * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QSizeF logical = QSizeF(scaled.size()) / devicePixelRatioF();
            p.drawPixmap(QRectF(inner.center().x() - logical.width() / 2.0 + 0.5,
                                inner.center().y() - logical.height() / 2.0 + 0.5, logical.width(), logical.height()),
                         scaled, scaled.rect());
            return;
        }
        p.setPen(color(c.inkInverse));
        p.drawText(rect(), Qt::AlignCenter, _initials);
    }

private:
    QPixmap _image;
    QString _initials;
    int _padding;
};

QPixmap loadEmblem(const QString& path) {
    if (path.trimmed().isEmpty()) return {};
    QImageReader reader(path.trimmed());
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QWidget* makeLockButton(int iconSize, QWidget* parent, bool narrow) {
    auto* button = new QToolButton(parent);
    // lockButton() finds the button by this name after each rebuild.
    button->setObjectName(QStringLiteral("sidebarLock"));
    button->setIcon(appIcon(AppIcon::lock, color(appColors(parent).navUnselected), iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolTip(QStringLiteral("Lock"));
    button->setAccessibleName(QStringLiteral("Lock"));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    if (narrow) button->setMaximumSize(34, 34);
    return button;
}

}  // namespace

// ---- AppSidebarNav ----

AppSidebarNav::AppSidebarNav(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appSidebarNav"));
    a11y::setRole(this, QAccessible::Grouping);
    setAccessibleName(QStringLiteral("Navigation"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Building at once gives _content a value, which lockButton() and showsEmblemImage()
    // dereference without a check.
    rebuild();
}

int AppSidebarNav::widthFor(bool collapsed, std::optional<int> collapsedWidth) {
    if (!collapsed) return kExpandedWidth;
    return std::clamp(collapsedWidth.value_or(64), 56, 64);
}

QString AppSidebarNav::initials(const QString& text) {
    const QStringList parts = text.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return QStringLiteral("NB");
    if (parts.size() == 1) return parts.first().left(2).toUpper();
    // Only the first and last words count, so "North Sea Market" gives "NM".
    return (parts.first().left(1) + parts.last().left(1)).toUpper();
}

// A collapsed width of 60 is narrow; 64, or no width at all, is the regular rail.
bool AppSidebarNav::isNarrow() const { return _collapsed && widthFor(true, _collapsedWidth) < 64; }

void AppSidebarNav::setStoreName(const QString& name) {
    _storeName = name;
    rebuild();
}

void AppSidebarNav::setOperatorLabel(const QString& label) {
    _operatorLabel = label;
    rebuild();
}

void AppSidebarNav::setEmblemAsset(const QString& path) {
    _emblemPath = path;
    rebuild();
}

void AppSidebarNav::setDestinations(const QList<SidebarNavDestination>& destinations) {
    _destinations = destinations;
    rebuild();
}

void AppSidebarNav::setSelectedIndex(int index) {
    // The raw index is stored and clamped only when read, so it may be set before the destinations
    // arrive.
    _selectedIndex = index;
    refreshSelection();
}

std::optional<int> AppSidebarNav::effectiveSelection() const {
    if (_destinations.isEmpty()) return std::nullopt;
    // With three destinations, -1 selects the first and 9 the last. A disabled target gives no
    // selection rather than a neighbour.
    const int i = std::clamp(_selectedIndex, 0, static_cast<int>(_destinations.size()) - 1);
    if (!_destinations[i].enabled) return std::nullopt;
    return i;
}

void AppSidebarNav::setCollapsed(bool collapsed, std::optional<int> collapsedWidth) {
    _collapsed = collapsed;
    _collapsedWidth = collapsedWidth;
    rebuild();
}

void AppSidebarNav::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&AppSidebarNav::lockRequested)) {
        // The flag carries the state over to buttons made by later rebuilds; the line below it
        // updates the button that exists now.
        _lockEnabled = true;
        if (QWidget* lock = lockButton()) lock->setEnabled(true);
    }
    QWidget::connectNotify(signal);
}

bool AppSidebarNav::showsEmblemImage() const {
    return _content->findChild<QWidget*>(QStringLiteral("emblemImage")) != nullptr;
}

QWidget* AppSidebarNav::lockButton() const { return _content->findChild<QWidget*>(QStringLiteral("sidebarLock")); }

void AppSidebarNav::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    p.fillRect(rect(), color(c.navBackground));
    p.fillRect(QRect(width() - 1, 0, 1, height()), color(c.navDivider));
}

void AppSidebarNav::rebuild() {
    // A choice that changes the layout rebuilds the column from inside the chosen entry's own event.
    retireWidget(_content);
    // These pointers belong to the tree just retired and must not be used again.
    _entries.clear();
    // A widget accepts a new layout only once its old one is gone. Deleting the layout leaves the
    // widgets it managed alone.
    delete layout();
    setFixedWidth(widthFor(_collapsed, _collapsedWidth));
    const bool narrow = isNarrow();

    _content = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    // The 1 px right margin keeps the content off the divider line that paintEvent() draws there.
    outer->setContentsMargins(0, 0, 1, 0);
    outer->addWidget(_content);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Brand row.
    auto* brand = new QWidget(_content);
    brand->setFixedHeight(74);
    auto* brandRow = new QHBoxLayout(brand);
    // The margins leave room for the emblem in each state: a 56 wide rail has 56 - 1 - 12 = 43 for
    // a 34 circle, a 64 wide one 64 - 1 - 20 = 43 for a 38 circle.
    brandRow->setContentsMargins(_collapsed ? (narrow ? 6 : 10) : 14, 0, _collapsed ? (narrow ? 6 : 10) : 14, 0);
    brandRow->setSpacing(11);
    const int emblemSize = narrow ? 34 : 38;
    auto* emblem = new EmblemCircle(emblemSize, loadEmblem(_emblemPath), initials(_storeName),
                                    AppTypography::font(TextRole::labelLarge, 900), 8, brand);
    emblem->setAccessibleName(_storeName);
    if (_collapsed) {
        brandRow->addStretch(1);
        brandRow->addWidget(emblem);
        brandRow->addStretch(1);
        // The rail has no room for the name, so the tooltip carries it.
        brand->setToolTip(_storeName);
    } else {
        auto* name = new ElidedLabel(_storeName, TextRole::titleMedium, brand);
        name->setTextFont(AppTypography::font(TextRole::titleMedium, 800), 1.15);
        // Three lines fit the 74 high row: a shop name with its town rarely fits two at this width.
        name->setMaxLines(3);
        name->setColorToken(&AppSemanticColors::inkInverse);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        name->setSizePolicy(policy);
        brandRow->addWidget(emblem);
        brandRow->addWidget(name, 1);
    }
    column->addWidget(brand);
    auto* divider = new Divider(_content);
    divider->setColorToken(&AppSemanticColors::navDivider);
    column->addWidget(divider);

    // Destinations.
    auto* scroll = plainScrollArea(_content);
    auto* list = new QWidget;
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(narrow ? 4 : 8, 12, narrow ? 4 : 8, 12);
    entries->setSpacing(3);
    for (int i = 0; i < _destinations.size(); ++i) {
        auto* entry = new SidebarEntry(_destinations[i], _collapsed, narrow, list);
        // The captured position stays right because a new destination list replaces every entry
        // and its connection.
        connect(entry, &SidebarEntry::activated, this, [this, i] { emit destinationSelected(i); });
        entries->addWidget(entry);
        _entries.append(entry);
    }
    entries->addStretch(1);
    scroll->setWidget(list);
    // The scroll area takes all spare height, which holds the brand row at the top and the footer
    // at the bottom.
    column->addWidget(scroll, 1);

    // Operator footer.
    auto* footer = new SurfaceBox(
        [](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return BoxStyle{color(c.navSurface), color(c.navDivider), 7, {}, 0, 0};
        },
        _content);
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* footerRow = new QHBoxLayout(footer);
    const int pad = _collapsed ? (narrow ? 2 : 4) : 10;
    footerRow->setContentsMargins(pad, pad, pad, pad);
    footerRow->setSpacing(9);
    QWidget* lock = nullptr;
    if (_collapsed) {
        lock = makeLockButton(19, footer, narrow);
        // Replaces the plain "Lock" tooltip, since the rail shows the operator's label nowhere
        // else: "Owner" gives "Owner · Lock".
        lock->setToolTip(_operatorLabel + QStringLiteral(" · Lock"));
        footerRow->addStretch(1);
        footerRow->addWidget(lock);
        footerRow->addStretch(1);
    } else {
        auto* avatar = new EmblemCircle(32, {}, initials(_operatorLabel),
                                        AppTypography::font(TextRole::labelSmall, 900), 0, footer);
        auto* texts = new QWidget(footer);
        auto* textColumn = new QVBoxLayout(texts);
        textColumn->setContentsMargins(0, 0, 0, 0);
        textColumn->setSpacing(1);
        auto* who = new ElidedLabel(_operatorLabel, TextRole::labelMedium, texts);
        who->setRole(TextRole::labelMedium, 800);
        // The role and workspace wrap rather than lose the workspace.
        who->setMaxLines(2);
        who->setColorToken(&AppSemanticColors::inkInverse);
        auto* lockWord = new ElidedLabel(QStringLiteral("Lock"), TextRole::labelSmall, texts);
        lockWord->setColorToken(&AppSemanticColors::navUnselected);
        textColumn->addWidget(who);
        textColumn->addWidget(lockWord);
        // Ignoring the width hint stops a long label from demanding more than the fixed column
        // has. Expanded, the footer's inside is 224 - 1 - 24 - 20 = 179; the avatar and two gaps
        // take 50, leaving 129 for the texts and the lock button.
        texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lock = makeLockButton(18, footer, false);
        footerRow->addWidget(avatar);
        footerRow->addWidget(texts, 1);
        footerRow->addWidget(lock);
    }
    // Each rebuild makes a new button, so the remembered state is applied again.
    lock->setEnabled(_lockEnabled);
    // The cast relies on both branches above using makeLockButton(), which creates a QToolButton.
    // Here lockRequested is the receiving end, so this connection doesn't trigger connectNotify()
    // for it and can't enable the button by itself.
    connect(static_cast<QToolButton*>(lock), &QToolButton::clicked, this, &AppSidebarNav::lockRequested);
    auto* footerHost = new QWidget(_content);
    auto* footerMargins = new QVBoxLayout(footerHost);
    const int side = _collapsed ? (narrow ? 4 : 8) : 12;
    footerMargins->setContentsMargins(side, 8, side, 10);
    footerMargins->addWidget(footer);
    column->addWidget(footerHost);
    // New entries start unselected, so the stored index has to be applied after they are created.
    refreshSelection();
}

void AppSidebarNav::refreshSelection() {
    const std::optional<int> selected = effectiveSelection();
    // An empty optional equals no index, so without a valid selection every entry is cleared.
    for (int i = 0; i < _entries.size(); ++i) _entries[i]->setSelected(selected == i);
}

// ---- SidebarEntry ----

SidebarEntry::SidebarEntry(const SidebarNavDestination& destination, bool collapsed, bool narrow, QWidget* parent)
    : QWidget(parent), _destination(destination), _collapsed(collapsed) {
    const int side = collapsed ? (narrow ? 5 : 8) : 12;
    setContentsMargins(side, 10, side, 10);
    // The two tens repeat the vertical contents margins above and leave 22 for the icon and text;
    // change them together.
    setFixedHeight(10 + 22 + 10);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(destination.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFont(AppTypography::font(TextRole::bodyMedium, 600));
    a11y::setRole(this, QAccessible::Button);
    // A disabled entry keeps its focus policy, so keyboard users can still reach it and learn why
    // it is unavailable; activate() is what refuses the choice.
    a11y::setLogicallyDisabled(this, !destination.enabled);
    setAccessibleName(destination.label);
    const QString reason = destination.disabledReason.trimmed();
    // Trimming serves only to detect a blank reason; the text is shown as given. A reason on an
    // enabled destination is ignored.
    const bool explained = !destination.enabled && !reason.isEmpty();
    if (explained) setAccessibleDescription(destination.disabledReason);
    // The rail paints no label, so its tooltip always starts with it. An expanded entry gets a
    // tooltip only when there is a reason to explain.
    if (collapsed) {
        setToolTip(explained ? destination.label + QStringLiteral(" · ") + destination.disabledReason
                             : destination.label);
    } else if (explained) {
        setToolTip(destination.disabledReason);
    }
}

void SidebarEntry::setSelected(bool selected) {
    _selected = selected;
    a11y::setSelected(this, selected);
    update();
}

void SidebarEntry::activate() {
    // The one gate for mouse, keyboard and invoked activation. A listener may rebuild the column
    // during this signal, so no member should be used after it.
    if (_destination.enabled) emit activated();
}

void SidebarEntry::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to everything painted below, the trailing lock icon included.
    if (!_destination.enabled) p.setOpacity(0.58);
    if (_selected) paintBox(p, rect(), color(c.navAccent), Qt::transparent, 7);
    if (_focusRing) paintBox(p, rect(), Qt::transparent, color(c.primary), 7, 2);
    const QRect inner = contentsRect();
    const int iconSize = _collapsed ? 21 : 20;
    const QColor fg = color(_selected ? c.primary : c.navUnselected);
    // A destination without a selected icon keeps its ordinary one and changes only in colour.
    const AppIcon icon =
        _selected && _destination.selectedIcon != AppIcon::none ? _destination.selectedIcon : _destination.icon;
    const qreal iconX = _collapsed ? inner.center().x() + 1 - iconSize / 2.0 : inner.left();
    // QRect::center() rounds down for even sizes, hence the + 1. The inner rows run from 10 to 31
    // and give 20; adding 1 gives the true middle 21, so a 20 high icon starts at 11.
    paintIcon(p, QRectF(iconX, inner.center().y() + 1 - iconSize / 2.0, iconSize, iconSize), icon, fg);
    if (_collapsed) return;
    const QFont font = AppTypography::font(TextRole::bodyMedium, _selected ? 800 : 600);
    p.setFont(font);
    p.setPen(fg);
    const int lockSpace = _destination.enabled ? 0 : 6 + 15;
    const int textLeft = inner.left() + iconSize + 12;
    // right() is the last pixel inside, so + 1 gives the edge. An entry 207 wide has its text at
    // 44 and its edge at 195: 151 for the label, or 130 when 21 is kept for the lock.
    const int available = std::max(0, inner.right() + 1 - textLeft - lockSpace);
    const QFontMetrics fm(font);
    const QString text = fm.elidedText(_destination.label, Qt::ElideRight, available);
    p.drawText(QRect(textLeft, inner.top(), available, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    if (!_destination.enabled) {
        // The lock follows the text as elided, not the row's end, so it sits right beside a short
        // label.
        const int x = textLeft + fm.horizontalAdvance(text) + 6;
        paintIcon(p, QRectF(x, inner.center().y() + 1 - 7.5, 15, 15), AppIcon::lock, color(c.navUnselected));
    }
}

void SidebarEntry::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        // Accepted before activating, because the choice may retire this entry.
        event->accept();
        activate();
        return;
    }
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        // Moves along the window's tab order, so Down on the last entry can leave the list.
        // Accepting the event keeps the surrounding scroll area from also scrolling on the arrow.
        focusNextPrevChild(key == Qt::Key_Down);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SidebarEntry::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the entry cancels the click, as on an ordinary button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The click is this entry's: accepted, it goes no further up, and nothing touches the entry once its choice ran.
    event->accept();
    activate();
}

void SidebarEntry::focusInEvent(QFocusEvent* event) {
    // The ring appears only for focus gained by keyboard; a mouse click leaves it off.
    _focusRing = isKeyboardFocusReason(event->reason());
    update();
    QWidget::focusInEvent(event);
}

void SidebarEntry::focusOutEvent(QFocusEvent* event) {
    _focusRing = false;
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace pos

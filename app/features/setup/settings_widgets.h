#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/status_palette.h"

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QToolButton;

namespace pos {

class EndFlowLayout;
class ExpandableSection;
class StatusBadge;

// Small pieces the settings sections share.

struct BadgeSpec {
    QString label;
    StatusTone tone = StatusTone::neutral;
    AppIcon icon = AppIcon::none;
    bool operator==(const BadgeSpec&) const = default;
};

// Status badges in a wrapping row from the start; replaced only when they change.
class BadgeRow : public QWidget {
    Q_OBJECT
public:
    explicit BadgeRow(QWidget* parent = nullptr);
    void setBadges(const std::vector<BadgeSpec>& badges);
    const std::vector<BadgeSpec>& badges() const { return _specs; }
    StatusBadge* badge(int index) const { return _badges.at(static_cast<std::size_t>(index)); }

private:
    EndFlowLayout* _flow;
    std::vector<BadgeSpec> _specs;
    std::vector<StatusBadge*> _badges;
};

// Controls in a wrapping row from the start, 8 apart; `clear` deletes them.
class FlowBox : public QWidget {
    Q_OBJECT
public:
    explicit FlowBox(QWidget* parent = nullptr, int spacing = 8);
    void add(QWidget* widget);
    void clear();
    QList<QWidget*> items() const;

private:
    EndFlowLayout* _flow;
};

// A chip that is switched on and off (a checkable button); it carries its text as its name.
QPushButton* switchChip(const QString& text, QWidget* parent = nullptr);

// A chip with a small trailing button (delete, or, without an icon, a down arrow): the chip's own click and the trailing click are told
// apart.
class ActionChip : public QWidget {
    Q_OBJECT
public:
    ActionChip(const QString& text, AppIcon trailingIcon, const QString& trailingName, QWidget* parent = nullptr);
    QPushButton* chip() const { return _chip; }
    QToolButton* trailingButton() const { return _trailing; }
    void setInteractive(bool chipEnabled, bool trailingEnabled);

private:
    QPushButton* _chip;
    QToolButton* _trailing;
};

// A collapsible group, closed at first, with a muted subtitle under its header that shows while closed too. Its
// body is made with section() as its parent, so it is styled once, in its place, and then placed with setBody.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(const QString& title, QWidget* parent);
    void setBody(QWidget* body);
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    ExpandableSection* section() const { return _section; }
    QToolButton* header() const;
    void setExpanded(bool expanded);
    bool isExpanded() const;

private:
    ExpandableSection* _section;
    ElidedLabel* _subtitle;
};

// A dialog's content that asks for `width` px; the dialog's own bounds narrow it on a small window.
class DialogContent : public QWidget {
    Q_OBJECT
public:
    explicit DialogContent(int width, QWidget* parent = nullptr) : QWidget(parent), _width(width) {}
    QSize sizeHint() const override;

private:
    int _width;
};

// The dashboard's small text button: 30 high, 8 px in from each side, with a primary-coloured icon.
QPushButton* compactTextButton(const QString& text, AppIcon icon, QWidget* parent = nullptr);

// A one-line field named `name` that drops control characters and stops at `maxLength` characters.
// Fields whose over-long text is refused with a message rather than cut pass kUncutLength (the widget's own maximum).
inline constexpr int kUncutLength = 32767;
QLineEdit* limitedField(const QString& name, int maxLength, QWidget* parent = nullptr);

// A bold heading line inside a section.
ElidedLabel* sectionHeading(const QString& text, QWidget* parent = nullptr);

// A drop-down of fixed choices (text shown, key kept as data), named by its caption.
QComboBox* choiceBox(const QString& name, const std::vector<std::pair<QString, QString>>& choices,
                     QWidget* parent = nullptr);
// Shows the entry whose key is `key` without telling its listeners.
void showChoice(QComboBox* box, const QString& key);

}  // namespace pos

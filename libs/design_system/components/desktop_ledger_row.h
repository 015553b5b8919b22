#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "design_system/foundation/status_palette.h"

class QVariantAnimation;

namespace pos {

// One row of a ledger. With an activate action it is a button: a click, Enter or Space runs it. It shows the
// selected, keyboard-focused and hovered looks and an optional status stripe on the left edge.
class DesktopLedgerRow : public QWidget {
    Q_OBJECT
public:
    struct Edge {
        qreal width = 0;
        QColor color;
    };
    struct Edges {
        Edge left, top, right, bottom;
    };

    DesktopLedgerRow(QWidget* child, const QString& semanticLabel, QWidget* parent = nullptr);

    void setOnActivate(std::function<void()> action);
    bool isInteractive() const { return static_cast<bool>(_onActivate); }
    void setSemanticLabel(const QString& label);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    void setTone(std::optional<StatusTone> tone);
    void setMinHeight(int height);
    void setInsets(const QMargins& insets);
    void setBorderRadius(qreal radius);
    void setShowDivider(bool show);

    bool hasFocusLook() const { return _focusLook; }
    bool isHovered() const { return _hovered; }
    // The look for the current flags (the painted colour moves towards it over 200 ms).
    QColor targetBackground() const;
    Edges edges() const;

    Q_INVOKABLE void activate();

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void lookChanged();

    std::function<void()> _onActivate;
    bool _selected = false;
    std::optional<StatusTone> _tone;
    QMargins _insets{12, 8, 12, 8};
    qreal _radius = 0;
    bool _showDivider = false;
    bool _focusLook = false;
    bool _hovered = false;
    bool _pressed = false;
    QColor _painted;
    QVariantAnimation* _fade;
};

}  // namespace pos

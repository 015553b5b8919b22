#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"

class QMenu;

namespace pos {

class AppUpdaterService;
class DemoPosController;
class ProgressSpinner;
struct AppSemanticColors;

// A 36 x 36 square tool of the status bar: an 18 px icon on a token surface with a stroke border.
class StatusToolButton : public QAbstractButton {
    Q_OBJECT
public:
    StatusToolButton(AppIcon icon, QRgb AppSemanticColors::*fill, QWidget* parent = nullptr);
    void setGlyph(AppIcon icon);
    // A small spinner in place of the icon.
    void setSpinning(bool spinning);
    bool isSpinning() const;
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon _icon;
    QRgb AppSemanticColors::*_fill;
    ProgressSpinner* _spinner = nullptr;
};

// Switches the colour theme in one step from a menu of the ten themes.
class ThemeShortcutButton : public StatusToolButton {
    Q_OBJECT
public:
    explicit ThemeShortcutButton(DemoPosController& controller, QWidget* parent = nullptr);
    void refresh();
    // The trimmed, lower-cased stored key and its label.
    QString currentKey() const;
    QString currentLabel() const;
    QMenu* menu() const { return _menu; }
    // What choosing a menu entry does.
    void choose(const QString& key);

private:
    void openMenu();

    DemoPosController& _controller;
    QMenu* _menu;
};

// The heart-monitor button, or "System attention" in the warning or danger tone when the outbox needs it.
class SystemStatusButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SystemStatusButton(QWidget* parent = nullptr);
    // `detail`, when given, is what the tooltip says instead of the label (a warning the operator should read).
    void setMarks(bool attention, bool critical, const QString& detail = {});
    bool attention() const { return _attention; }
    bool critical() const { return _critical; }
    StatusTone tone() const;
    QString label() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _attention = false;
    bool _critical = false;
};

// Asks the updater for a new release and says what it found.
class ManualUpdateCheckButton : public StatusToolButton {
    Q_OBJECT
public:
    explicit ManualUpdateCheckButton(AppUpdaterService& updater, QWidget* parent = nullptr);
    void refresh();
    void checkNow();

private:
    AppUpdaterService& _updater;
};

// The three tools at the right of the header: theme, system status and update check.
class ShellStatusBar : public QWidget {
    Q_OBJECT
public:
    ShellStatusBar(DemoPosController& controller, AppUpdaterService& updater, QWidget* parent = nullptr);
    // Reads the outbox posture again (on every change notification).
    void refresh();

    ThemeShortcutButton* themeButton() const { return _theme; }
    SystemStatusButton* statusButton() const { return _status; }
    ManualUpdateCheckButton* updateButton() const { return _update; }

private:
    DemoPosController& _controller;
    ThemeShortcutButton* _theme;
    SystemStatusButton* _status;
    ManualUpdateCheckButton* _update;
};

}  // namespace pos

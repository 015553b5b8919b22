#pragma once

#include <QString>
#include <QWidget>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"

namespace pos {

class AppDialog;
class DemoPosController;

// One line of the status dialog: a tone tile, the label and its value.
class SystemStatusRow : public QWidget {
    Q_OBJECT
public:
    SystemStatusRow(AppIcon icon, const QString& label, const QString& value, StatusTone tone,
                    QWidget* parent = nullptr);
    AppIcon icon() const { return _icon; }
    StatusTone tone() const { return _tone; }
    QString label() const { return _label; }
    QString value() const { return _value; }

private:
    AppIcon _icon;
    StatusTone _tone;
    QString _label;
    QString _value;
};

// Opens the status of sync, receipt output and version (without blocking). "About" closes it and then opens the
// About dialog, when the opener is still there.
AppDialog* showSystemStatusDialog(QWidget* parent, const QString& channelLabel, DemoPosController& controller);
AppDialog* showNelbarAboutDialog(QWidget* parent, const QString& channelLabel, const QString& storeName);

}  // namespace pos

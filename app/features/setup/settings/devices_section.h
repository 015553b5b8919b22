#pragma once

#include <optional>
#include <qcoro/qcorotask.h>

#include "features/setup/settings/system_settings_card.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace pos {

class BadgeRow;
class SettingsGroup;

// How far this register is linked to a cloud shop, read only.
class DeviceStatusSection : public SettingsSectionBody {
    Q_OBJECT
public:
    explicit DeviceStatusSection(SystemSettingsCard& card);
    void refresh(const SystemSettings& settings, bool editing) override;
    BadgeRow* registrationBadge() const { return _registration; }
    BadgeRow* badges() const { return _badges; }
    SettingsGroup* checkGroup() const { return _check; }

private:
    SystemSettingsCard& _card;
    BadgeRow* _registration;
    BadgeRow* _badges;
    SettingsGroup* _check;
};

// How receipts leave the register: the mode, the printer, the paper, the drawer kick and the archive fallback, and
// a test ticket written to the receipt archive. Every change saves the whole printer form.
class ReceiptPrinterSection : public SettingsSectionBody {
    Q_OBJECT
public:
    explicit ReceiptPrinterSection(SystemSettingsCard& card);
    void refresh(const SystemSettings& settings, bool editing) override;

    struct Change {
        std::optional<bool> archiveFallback;
        std::optional<bool> cashDrawerKick;
        std::optional<std::string> connectionType;
        std::optional<std::string> mode;
        std::optional<std::string> paperWidth;
    };
    void savePrinter(const Change& change);
    QCoro::Task<void> testPrint();

    QPushButton* testButton() const { return _test; }
    BadgeRow* badges() const { return _badges; }
    QComboBox* modeBox() const { return _mode; }
    QPushButton* saveButton() const { return _save; }
    SettingsGroup* setupGroup() const { return _setup; }
    QComboBox* connectionBox() const { return _connection; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* addressField() const { return _address; }
    QLineEdit* portField() const { return _port; }
    QComboBox* paperBox() const { return _paper; }
    QLineEdit* codePageField() const { return _codePage; }
    QPushButton* drawerChip() const { return _drawer; }
    QPushButton* fallbackChip() const { return _fallback; }

private:
    SystemSettingsCard& _card;
    QPushButton* _test;
    BadgeRow* _badges;
    QComboBox* _mode;
    QPushButton* _save;
    SettingsGroup* _setup;
    QComboBox* _connection;
    QLineEdit* _name;
    QLineEdit* _address;
    QLineEdit* _port;
    QComboBox* _paper;
    QLineEdit* _codePage;
    QPushButton* _drawer;
    QPushButton* _fallback;
};

}  // namespace pos

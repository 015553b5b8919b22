#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "design_system/components/app_adaptive_dialog.h"
#include "features/setup/settings/system_settings_card.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pos {

class BadgeRow;
class ElidedLabel;
class IconTile;
class SyncBanner;

// One line of the network section: an icon, a title over a subtitle, and an optional button at the end.
class LanDeviceRow : public QWidget {
    Q_OBJECT
public:
    explicit LanDeviceRow(QWidget* parent = nullptr);
    void setContent(AppIcon icon, const QString& title, const QString& subtitle);
    ElidedLabel* titleText() const { return _title; }
    ElidedLabel* subtitleText() const { return _subtitle; }
    QPushButton* trailing() const { return _trailing; }

private:
    IconTile* _icon;
    ElidedLabel* _title;
    ElidedLabel* _subtitle;
    QPushButton* _trailing;
};

// On a client register: the pairing code pasted from the Main register, installed through the controller.
class LanImportPairingDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    static constexpr int kMaxCode = 131'072;
    LanImportPairingDialog(DemoPosController& controller, QWidget* parent);

    QCoro::Task<void> submit();
    QPlainTextEdit* codeField() const { return _code; }
    QPushButton* pairButton() const { return _pair; }
    QPushButton* cancelButton() const { return _cancel; }
    QString errorText() const { return _errorText; }
    // "Main register fingerprint: …" of the code pasted so far, hidden until it reads as a code.
    ElidedLabel* fingerprintText() const { return _fingerprint; }

private:
    struct Parts {
        QWidget* content;
        QPlainTextEdit* code;
        ElidedLabel* fingerprint;
        ElidedLabel* error;
        QPushButton* cancel;
        QPushButton* pair;
    };
    static Parts makeParts(DemoPosController& controller);
    LanImportPairingDialog(DemoPosController& controller, QWidget* parent, Parts parts);
    void setError(const QString& text);
    void showFingerprint();

    DemoPosController& _controller;
    QPlainTextEdit* _code;
    ElidedLabel* _fingerprint;
    ElidedLabel* _error;
    QPushButton* _cancel;
    QPushButton* _pair;
    QString _errorText;
    bool _pairing = false;
};

// On the Main register: the pairing code for one client device, made once and then only copied.
class LanCreatePairingDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    static constexpr int kMaxDeviceId = 512;
    // `issued` runs after every generation so the page behind shows the new trusted device.
    LanCreatePairingDialog(DemoPosController& controller, QWidget* parent, std::function<void()> issued = {});

    void generate();
    void copyCode();
    QLineEdit* deviceField() const { return _device; }
    QPushButton* generateButton() const { return _generate; }
    QPushButton* copyButton() const { return _copy; }
    QPushButton* closeButton() const { return _close; }
    QPlainTextEdit* codeView() const { return _codeView; }
    QString errorText() const { return _errorText; }
    const std::optional<std::string>& code() const { return _codeText; }
    ElidedLabel* fingerprintText() const { return _fingerprint; }

private:
    struct Parts {
        QWidget* content;
        QLineEdit* device;
        ElidedLabel* fingerprint;
        ElidedLabel* error;
        QWidget* codeBox;
        QPlainTextEdit* codeView;
        QPushButton* close;
        QPushButton* generate;
        QPushButton* copy;
    };
    static Parts makeParts(DemoPosController& controller);
    LanCreatePairingDialog(DemoPosController& controller, QWidget* parent, std::function<void()> issued, Parts parts);
    void setError(const QString& text);

    DemoPosController& _controller;
    std::function<void()> _issued;
    QLineEdit* _device;
    ElidedLabel* _fingerprint;
    ElidedLabel* _error;
    QWidget* _codeBox;
    QPlainTextEdit* _codeView;
    QPushButton* _close;
    QPushButton* _generate;
    QPushButton* _copy;
    QString _errorText;
    std::optional<std::string> _codeText;
};

// This register's LAN role: the role picked (saved only by the body's own buttons), the Main register's address
// and the clients it trusts, or the client's pairing.
class NetworkSection : public SettingsSectionBody {
    Q_OBJECT
public:
    static constexpr int kShownTrustedDevices = 8;

    // The role and the Off and Main register bodies; the client body follows in finish().
    explicit NetworkSection(SystemSettingsCard& card);
    void refresh(const SystemSettings& settings, bool editing) override;
    void finish() override;
    bool isFinished() const override { return _clientBody != nullptr; }

    // The Main register role (enabled, authority) or off (not enabled, disabled), from the drafts.
    void saveLan(bool enabled, LanSyncRole role);
    QCoro::Task<void> importPairing();
    QCoro::Task<void> createPairing();
    void revoke(const std::string& clientDeviceId);
    void forgetPairing();
    void copyDeviceId();

    LanSyncRole draftRole() const { return _draftRole; }
    BadgeRow* badges() const { return _badges; }
    QComboBox* roleBox() const { return _role; }
    QWidget* offBody() const { return _offBody; }
    QWidget* mainBody() const { return _mainBody; }
    QWidget* clientBody() const { return _clientBody; }
    QPushButton* turnOffButton() const { return _turnOff; }
    QLineEdit* hostField() const { return _host; }
    QLineEdit* portField() const { return _port; }
    QPushButton* saveMainButton() const { return _saveMain; }
    QPushButton* pairButton() const { return _pair; }
    ElidedLabel* mainFingerprintText() const { return _mainFingerprint; }
    ElidedLabel* activeClients() const { return _activeClients; }
    // The trusted-device rows on screen, in order.
    std::vector<LanDeviceRow*> shownTrustedRows() const;
    ElidedLabel* deviceIdText() const { return _deviceId; }
    QPushButton* copyIdButton() const { return _copyId; }
    LanDeviceRow* credentialRow() const { return _credential; }
    QPushButton* importButton() const { return _import; }
    QPushButton* forgetButton() const { return _forget; }

private:
    void redraw();
    LanDeviceRow* trustedRow(std::size_t index);
    // Fills the empty address and port drafts with this PC's LAN address and the default port.
    void offerThisRegister();
    void updateSaveMain();

    SystemSettingsCard& _card;
    LanSyncRole _draftRole;
    LanSyncRole _storedRole;
    bool _editing = false;
    BadgeRow* _badges;
    QComboBox* _role;
    QWidget* _offBody;
    QPushButton* _turnOff;
    QWidget* _mainBody;
    QLineEdit* _host;
    QLineEdit* _port;
    QPushButton* _saveMain;
    SyncBanner* _mainIdPill;
    ElidedLabel* _mainFingerprint;
    QPushButton* _pair;
    ElidedLabel* _activeClients;
    QVBoxLayout* _mainColumn;
    SyncBanner* _authorityPill;
    std::vector<LanDeviceRow*> _trusted;
    std::vector<std::string> _trustedIds;
    QWidget* _clientBody = nullptr;
    SyncBanner* _clientIdPill;
    ElidedLabel* _deviceId;
    QPushButton* _copyId;
    LanDeviceRow* _credential;
    QPushButton* _import;
    QPushButton* _forget;
};

}  // namespace pos

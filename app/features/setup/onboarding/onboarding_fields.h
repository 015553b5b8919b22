#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "features/setup/onboarding/onboarding_rules.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace pos {

class DemoPosController;
class ElidedLabel;

// The fields of every flow and step of the first-run wizard, bound to one draft: typing writes the draft at once,
// and showing a page fills its fields from the draft (values two flows share stay one value). Only the current
// page is shown. Enter in a one-line field asks for the primary action.
class OnboardingFields : public QWidget {
    Q_OBJECT
public:
    OnboardingFields(DemoPosController& controller, OnboardingDraft& draft, QWidget* parent = nullptr);

    // Shows the page of the flow and step and fills it from the draft.
    void showPage(OnboardingFlow flow, int step);
    // Fills every field from the draft (after the draft changed behind the fields).
    void load();
    // Re-reads the controller: branch choices, the local-data box, the busy file button.
    void refresh();
    QWidget* currentPage() const { return _current; }
    // The first field of the current page, for the keyboard focus.
    QWidget* firstField() const;

    // Named fields for tests and tools.
    QLineEdit* storeName() const { return _storeName; }
    QLineEdit* phone() const { return _phone; }
    QComboBox* taxProfile() const { return _taxProfile; }
    QLineEdit* address() const { return _address; }
    std::vector<QPushButton*> productModes() const { return _modes; }
    QLineEdit* ownerName() const { return _ownerName; }
    QLineEdit* ownerEmail() const { return _ownerEmail; }
    QLineEdit* staffPin() const { return _staffPin; }
    QLineEdit* staffPinConfirm() const { return _staffPinConfirm; }
    QLineEdit* setupCode() const { return _setupCode; }
    QLineEdit* joinDeviceName() const { return _joinDevice; }
    QLineEdit* joinOperatorName() const { return _joinOperator; }
    QLineEdit* joinPin() const { return _joinPin; }
    QLineEdit* joinPinConfirm() const { return _joinPinConfirm; }
    QLineEdit* recoveryEmail() const { return _recoveryEmail; }
    QLineEdit* recoveryPassword() const { return _recoveryPassword; }
    QLineEdit* registerName() const { return _registerName; }
    QComboBox* branch() const { return _branch; }
    QLineEdit* recoveryOwnerName() const { return _recoveryOwner; }
    QLineEdit* newPin() const { return _newPin; }
    QLineEdit* newPinConfirm() const { return _newPinConfirm; }
    QLineEdit* selectedFile() const { return _selectedFile; }
    QToolButton* chooseFileButton() const { return _chooseFile; }
    QPlainTextEdit* setupDetails() const { return _setupDetails; }
    QLineEdit* importDeviceName() const { return _importDevice; }
    QLineEdit* importOperatorName() const { return _importOperator; }
    QLineEdit* importPin() const { return _importPin; }
    QLineEdit* importPinConfirm() const { return _importPinConfirm; }
    QCheckBox* localDataConfirmation() const { return _localData; }
    QLineEdit* selectedBackup() const { return _selectedBackup; }
    QToolButton* chooseBackupFileButton() const { return _chooseBackupFile; }
    QToolButton* chooseBackupFolderButton() const { return _chooseBackupFolder; }
    QLineEdit* restoreRegisterName() const { return _restoreRegister; }
    // The checked backup: its shop, its details line (time, counts, size, checksum, path) and what was checked.
    ElidedLabel* backupShopName() const { return _backupShop; }
    ElidedLabel* backupDetails() const { return _backupDetails; }
    ElidedLabel* backupCheck() const { return _backupCheck; }
    ElidedLabel* productModeHint() const { return _modeHint; }

    static constexpr int kSetupTextLimit = 262'144;
    static constexpr const char* kLocalDataSentence =
        "I understand this device has local data and I want to import this setup file.";

signals:
    void submitRequested();
    void chooseFileRequested();
    void chooseBackupFileRequested();
    void chooseBackupFolderRequested();
    // A choice (drop-down, segment, box) changed.
    void choiceChanged();

private:
    struct LineBinding {
        QLineEdit* field;
        QString OnboardingDraft::*value;
    };
    QWidget* addPage(OnboardingFlow flow, int step);
    QLineEdit* boundLine(const QString& name, int maxLength, QString OnboardingDraft::*value);
    QLineEdit* boundPin(const QString& name, QString OnboardingDraft::*value);
    QWidget* field(const QString& caption, QWidget* input, const QString& hint = {}, QWidget* extra = nullptr);
    QWidget* pinWithCounter(const QString& caption, QLineEdit* pin, const QString& hint = {});
    QWidget* sideBySide(QWidget* left, QWidget* right);
    void buildCreatePages();
    void buildJoinPage();
    void buildRecoverPages();
    void buildImportPage();
    void buildRestorePages();
    // Fills the check page from the controller's chosen backup.
    void showChosenBackup();
    void showModeHint();

    DemoPosController& _controller;
    OnboardingDraft& _draft;
    bool _loading = false;
    std::vector<LineBinding> _lines;
    std::vector<std::pair<std::pair<OnboardingFlow, int>, QWidget*>> _pages;
    QWidget* _current = nullptr;

    QLineEdit* _storeName = nullptr;
    QLineEdit* _phone = nullptr;
    QComboBox* _taxProfile = nullptr;
    QLineEdit* _address = nullptr;
    QButtonGroup* _modeGroup = nullptr;
    std::vector<QPushButton*> _modes;
    std::vector<DesktopProductEdition> _editions;
    ElidedLabel* _modeHint = nullptr;
    QLineEdit* _ownerName = nullptr;
    QLineEdit* _ownerEmail = nullptr;
    QLineEdit* _staffPin = nullptr;
    QLineEdit* _staffPinConfirm = nullptr;
    QLineEdit* _setupCode = nullptr;
    QLineEdit* _joinDevice = nullptr;
    QLineEdit* _joinOperator = nullptr;
    QLineEdit* _joinPin = nullptr;
    QLineEdit* _joinPinConfirm = nullptr;
    QLineEdit* _recoveryEmail = nullptr;
    QLineEdit* _recoveryPassword = nullptr;
    QLineEdit* _registerName = nullptr;
    QComboBox* _branch = nullptr;
    QLineEdit* _recoveryOwner = nullptr;
    QLineEdit* _newPin = nullptr;
    QLineEdit* _newPinConfirm = nullptr;
    QLineEdit* _selectedFile = nullptr;
    QToolButton* _chooseFile = nullptr;
    QPlainTextEdit* _setupDetails = nullptr;
    QLineEdit* _importDevice = nullptr;
    QLineEdit* _importOperator = nullptr;
    QLineEdit* _importPin = nullptr;
    QLineEdit* _importPinConfirm = nullptr;
    QCheckBox* _localData = nullptr;
    QLineEdit* _selectedBackup = nullptr;
    QToolButton* _chooseBackupFile = nullptr;
    QToolButton* _chooseBackupFolder = nullptr;
    QLineEdit* _restoreRegister = nullptr;
    ElidedLabel* _backupShop = nullptr;
    ElidedLabel* _backupDetails = nullptr;
    ElidedLabel* _backupCheck = nullptr;
};

}  // namespace pos

#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <set>
#include <vector>

#include "core_domain/entities/user_account.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "features/setup/staff/staff_text.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace pos {

class AppSwitch;
class DemoPosController;
class FieldErrorLine;
class ExpandableSection;
class StatusBadge;
class SyncBanner;

// What the editor is opened with, taken once from the controller.
struct StaffDialogSetup {
    std::optional<UserAccount> account;  // none for a new member
    std::vector<UserRole> roles;                  // declaration order
    std::vector<StaffPermission> permissions;     // declaration order
    bool shiftOpen = false;
};

// The add and edit staff dialog: name, sign-in, role, PIN, sign-in switch and access areas. Saves through the
// controller; a refused save keeps the draft and shows the controller's reason.
class StaffDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    StaffDialog(DemoPosController& controller, StaffDialogSetup setup, QWidget* parent);
    ~StaffDialog() override;

    QCoro::Task<void> submit();
    QCoro::Task<void> requestCancel();

    staff::StaffDraft draft() const;
    bool isSaving() const { return _saving; }
    QString saveError() const { return _saveError; }

    QLineEdit* displayNameField() const { return _displayName; }
    QLineEdit* usernameField() const { return _username; }
    QLineEdit* pinField() const { return _pin; }
    QComboBox* roleBox() const { return _role; }
    AppSwitch* canSignInSwitch() const { return _canSignIn; }
    SyncBanner* errorBanner() const { return _error; }
    SyncBanner* shiftBanner() const { return _shiftBanner; }
    StatusBadge* selectedBadge() const { return _selectedBadge; }
    ExpandableSection* accessSection() const { return _access; }
    QPushButton* chip(StaffPermission permission) const;
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* saveButton() const { return _save; }
    // The error shown under a field, or empty.
    QString displayNameError() const;
    QString usernameError() const;
    QString pinError() const;

private:
    struct Parts {
        QWidget* content;
        QWidget* title;
        QPushButton* cancel;
        QPushButton* save;
    };
    static Parts makeParts(bool isNew);
    StaffDialog(DemoPosController& controller, StaffDialogSetup&& setup, QWidget* parent, Parts parts);

    void chooseRole(UserRole role);
    void refreshChips();
    void setSaving(bool saving);
    void setSaveError(const QString& text);
    // Shows the field errors; true when all fields are valid.
    bool validate();
    void validateField(QLineEdit* field);

    DemoPosController& _controller;
    StaffDialogSetup _setup;
    bool _hasPin = false;
    QString _openingFingerprint;
    std::set<StaffPermission> _selected;
    bool _saving = false;
    bool _asking = false;
    QString _saveError;

    QPushButton* _cancel;
    QPushButton* _save;
    SyncBanner* _error;
    QLineEdit* _displayName;
    FieldErrorLine* _displayNameError;
    QLineEdit* _username;
    FieldErrorLine* _usernameError;
    SyncBanner* _shiftBanner = nullptr;
    QComboBox* _role;
    QLineEdit* _pin;
    FieldErrorLine* _pinError;
    AppSwitch* _canSignIn;
    StatusBadge* _selectedBadge;
    ExpandableSection* _access;
    std::vector<std::pair<StaffPermission, QPushButton*>> _chips;
    std::set<QLineEdit*> _touched;
};

}  // namespace pos

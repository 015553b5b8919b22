#pragma once

#include <qcoro/qcorotask.h>

#include "design_system/components/app_adaptive_dialog.h"
#include "features/setup/settings/system_settings_card.h"

class QPlainTextEdit;
class QPushButton;

namespace pos {

class BadgeRow;
class SyncBanner;

// Pasted settings JSON applied over the current settings, bound to the settings as they were when it opened; a
// refusal because they changed meanwhile moves the binding on, so the next press applies the paste.
class ImportSetupDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    static constexpr int kMaxPaste = 262'144;
    ImportSetupDialog(DemoPosController& controller, QWidget* parent);

    void submit();
    QPlainTextEdit* pasteField() const { return _paste; }
    QPushButton* importButton() const { return _import; }
    QPushButton* cancelButton() const { return _cancel; }
    SyncBanner* errorBanner() const { return _error; }
    QString errorText() const { return _errorText; }
    bool isImporting() const { return _importing; }

private:
    struct Parts {
        QWidget* content;
        QPlainTextEdit* paste;
        SyncBanner* error;
        QPushButton* cancel;
        QPushButton* import;
    };
    static Parts makeParts();
    ImportSetupDialog(DemoPosController& controller, QWidget* parent, Parts parts);
    void setError(const QString& text);

    DemoPosController& _controller;
    QPlainTextEdit* _paste;
    QPushButton* _cancel;
    QPushButton* _import;
    SyncBanner* _error;
    QString _errorText;
    std::string _expectedFingerprint;
    bool _importing = false;
};

// The settings transfer: copy this register's settings as JSON, or import pasted JSON.
class SetupFileSection : public SettingsSectionBody {
    Q_OBJECT
public:
    explicit SetupFileSection(SystemSettingsCard& card);
    void refresh(const SystemSettings& settings, bool editing) override;
    void copySetup();
    QCoro::Task<void> importSetup();
    BadgeRow* badges() const { return _badges; }
    QPushButton* copyButton() const { return _copy; }
    QPushButton* importButton() const { return _import; }

private:
    SystemSettingsCard& _card;
    BadgeRow* _badges;
    QPushButton* _copy;
    QPushButton* _import;
};

}  // namespace pos

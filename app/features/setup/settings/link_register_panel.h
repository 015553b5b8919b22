#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "design_system/components/app_adaptive_dialog.h"
#include "features/reporting/csv_files.h"
#include "features/setup/compact_panels.h"

class QLineEdit;
class QPushButton;

namespace pos {

class DemoPosController;
class SyncBanner;

// The local login a register joined from a setup file gets: a trimmed, non-empty name and a four-digit PIN.
struct LinkedRegisterOperatorInput {
    QString operatorName;
    QString pin;
    bool operator==(const LinkedRegisterOperatorInput&) const = default;
};

// Asks the name and PIN of the first local login of a register about to join from a setup file.
class LinkedRegisterLoginDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    static constexpr int kMaxName = 120;
    LinkedRegisterLoginDialog(const QString& signedInName, QWidget* parent);

    // Closes with the input when it passes the checks; otherwise shows why and keeps what was typed.
    void submit();
    const std::optional<LinkedRegisterOperatorInput>& answer() const { return _answer; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* pinField() const { return _pin; }
    QLineEdit* confirmField() const { return _confirm; }
    QPushButton* continueButton() const { return _continue; }
    QPushButton* cancelButton() const { return _cancel; }
    SyncBanner* errorBanner() const { return _error; }
    QString errorText() const { return _errorText; }

private:
    struct Parts {
        QWidget* content;
        SyncBanner* error;
        QLineEdit* name;
        QLineEdit* pin;
        QLineEdit* confirm;
        QPushButton* cancel;
        QPushButton* proceed;
    };
    static Parts makeParts(const QString& signedInName);
    LinkedRegisterLoginDialog(QWidget* parent, Parts parts);

    SyncBanner* _error;
    QLineEdit* _name;
    QLineEdit* _pin;
    QLineEdit* _confirm;
    QPushButton* _cancel;
    QPushButton* _continue;
    QString _errorText;
    std::optional<LinkedRegisterOperatorInput> _answer;
};

// The "Link register" panel of the Setup files tab: the setup file saved here for another register, or this
// register joined to a shop from one.
class LinkRegisterPanel : public CompactSettingsPanel {
    Q_OBJECT
public:
    explicit LinkRegisterPanel(DemoPosController& controller, QWidget* parent = nullptr);

    // Tests answer the file questions without the platform dialog.
    void setFileChooser(CsvFileChooser chooser) { _chooseFile = std::move(chooser); }
    void refresh(bool canEdit);
    QCoro::Task<void> exportSetupFile();
    QCoro::Task<void> importSetupFile();
    // Nothing when cancelled.
    QCoro::Task<std::optional<LinkedRegisterOperatorInput>> promptLinkedRegisterOperator();

    QPushButton* saveButton() const { return _save; }
    QPushButton* importButton() const { return _import; }

private:
    bool isStillShown() const;
    void showMessage(const QString& message);

    DemoPosController& _controller;
    CsvFileChooser _chooseFile;
    QPushButton* _save;
    QPushButton* _import;
};

}  // namespace pos

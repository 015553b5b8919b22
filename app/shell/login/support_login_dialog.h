#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "design_system/components/app_adaptive_dialog.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pos {

class DemoPosController;
class ElidedLabel;

// An error's text for the status box: runs of CR, LF and TAB become one space, trimmed, at most 180 characters
// and then "…"; "Unknown import error." when nothing is left.
QString safeDialogError(const QString& text);

// Lets the maker's support staff start an audited support session on a locked register, with a one-time
// credential or a signed support pass (pasted, or imported from a .nelsupport file). It only bounds the input
// and hands it to the controller; nothing entered is kept.
class SupportLoginDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    static constexpr int kMaxCharacters = 262'144;
    static constexpr qint64 kMaxFileBytes = 262'144;
    static constexpr const char* kCredentialPrefix = "nsc1.";

    enum class Mode { online, offline };
    // Opens a file chooser and reports the chosen path (empty when cancelled); the default is the platform's.
    using FilePicker = std::function<void(QWidget* parent, std::function<void(const QString& path)> chosen)>;

    SupportLoginDialog(QWidget* parent, DemoPosController& controller, FilePicker picker = {});
    ~SupportLoginDialog() override;

    void setMode(Mode mode);
    Mode mode() const { return _mode; }
    void setRevealed(bool revealed);
    bool isRevealed() const { return _revealed; }
    void submit();
    // Runs the import of a chosen file (what the file chooser's answer leads to).
    void importFile(const QString& path);
    void pickOfflineSupportFile();

    bool isSubmitting() const { return _submitting; }
    QString statusMessage() const { return _status; }
    QString fieldText() const;
    void setFieldText(const QString& text);
    QLineEdit* onlineField() const { return _online; }
    QLineEdit* offlineField() const { return _offlineMasked; }
    QPlainTextEdit* offlineRevealedField() const { return _offlineRevealed; }
    QPushButton* onlineChip() const { return _onlineChip; }
    QPushButton* offlineChip() const { return _offlineChip; }
    QPushButton* startButton() const { return _start; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* importButton() const { return _import; }

private:
    struct Self {
        SupportLoginDialog* dialog = nullptr;
    };
    SupportLoginDialog(QWidget* parent, DemoPosController& controller, FilePicker picker, std::shared_ptr<Self> self);
    static Options options(const std::shared_ptr<Self>& self);
    void cancel();
    void refresh();
    void finishSubmit(bool started);
    void setStatus(const QString& status);

    DemoPosController& _controller;
    FilePicker _picker;
    Mode _mode = Mode::online;
    bool _revealed = false;
    bool _submitting = false;
    QString _status;
    QPushButton* _onlineChip = nullptr;
    QPushButton* _offlineChip = nullptr;
    QWidget* _onlineBlock = nullptr;
    QWidget* _offlineBlock = nullptr;
    QLineEdit* _online = nullptr;
    QLineEdit* _offlineMasked = nullptr;
    QPlainTextEdit* _offlineRevealed = nullptr;
    QPushButton* _import = nullptr;
    QWidget* _statusBox = nullptr;
    ElidedLabel* _statusLabel = nullptr;
    QPushButton* _start = nullptr;
    QPushButton* _cancel = nullptr;
};

// Opens the dialog over `parent` as a window-modal dialog that a click outside does not close.
SupportLoginDialog* openSupportLoginDialog(QWidget* parent, DemoPosController& controller);

}  // namespace pos

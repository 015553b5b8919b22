#pragma once

#include <functional>
#include <optional>

#include "design_system/components/app_dialog.h"
#include "providers/protection/backup_restore_flow.h"
#include "providers/protection/backup_snapshot_candidate.h"

class QButtonGroup;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace pos {

class AppDialogFrame;
struct ConfirmationRequest;
class DemoPosController;
class SyncBanner;

// What the restore dialog ended with.
struct RestoreDialogAnswer {
    enum class Kind { closed, uploadLatest, restore };
    Kind kind = Kind::closed;
    std::optional<BackupSnapshotCandidate> candidate{};
    BackupRestoreMode mode = BackupRestoreMode::previewOnly;
};

// A verified recovery point and a restore method. Reads the controller's candidates and busy flag whenever it is
// built again; checks nothing itself. A full restore asks first, unless the till's open work refuses it anyway;
// a refusal leaves the dialog and its choices.
class RestoreBackupDialog : public AppDialog {
    Q_OBJECT
public:
    RestoreBackupDialog(QWidget* parent, DemoPosController& controller);

    const RestoreDialogAnswer& answer() const { return _answer; }
    const std::optional<BackupSnapshotCandidate>& selected() const { return _selected; }
    BackupRestoreMode mode() const { return _mode; }
    QComboBox* methodField() const { return _method; }
    QPushButton* primaryButton() const { return _primary; }
    QPushButton* uploadButton() const { return _upload; }
    QPushButton* closeButton() const { return _close; }
    SyncBanner* methodBanner() const { return _banner; }

    // "Preview only", "Merge missing records", "Replace this PC database".
    static QString methodEntry(BackupRestoreMode mode);
    // "Preview backup", "Merge missing", "Full restore".
    static QString primaryLabel(BackupRestoreMode mode);
    // 6 s after a preview or merge, 10 s after a full restore.
    static int snackDurationMs(BackupRestoreMode mode);

private:
    void rebuild();
    void runPrimary();
    // One question at a time; `onYes` runs only on a confirmation, and a no leaves the dialog and its choices.
    void ask(const ConfirmationRequest& request, const QString& name, std::function<void()> onYes);

    DemoPosController& _controller;
    std::optional<BackupSnapshotCandidate> _selected{};
    BackupRestoreMode _mode = BackupRestoreMode::previewOnly;
    RestoreDialogAnswer _answer{};
    AppDialogFrame* _frame = nullptr;
    QVBoxLayout* _points = nullptr;
    QComboBox* _method = nullptr;
    SyncBanner* _banner = nullptr;
    QPushButton* _primary = nullptr;
    QPushButton* _upload = nullptr;
    QPushButton* _close = nullptr;
    bool _asking = false;
};

}  // namespace pos

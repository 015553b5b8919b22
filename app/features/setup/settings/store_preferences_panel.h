#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <string>

class QBoxLayout;
class QPushButton;
class QToolButton;

namespace pos {

class DemoPosController;
class ElidedLabel;
class InfoRow;
class StoreProfileFields;
class SurfaceBox;
class SyncBanner;

// The General tab's business information editor (the eight store profile fields receipts print), beside read-only
// "Appearance" and "About" summaries. It saves through the controller with the fingerprint of the profile it
// loaded; a clean form follows outside changes, a dirty one keeps its edits.
class StorePreferencesPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideBySideFrom = 1120;
    StorePreferencesPanel(DemoPosController& controller, std::function<void()> openDisplay,
                          std::function<void()> openEditor, QWidget* parent = nullptr);
    ~StorePreferencesPanel() override;

    // Whether editing is allowed now, and the reason shown while it is not.
    void setEditing(bool allowed, const QString& reason);
    // The read-only Appearance and About summaries beside the form: the page adds them on the turn after the form.
    void buildSummaries();
    QCoro::Task<void> save();

    StoreProfileFields& fields() const { return *_fields; }
    QPushButton* saveButton() const { return _save; }
    QToolButton* moreButton() const { return _more; }
    SyncBanner* unavailableBanner() const { return _unavailable; }
    SyncBanner* errorBanner() const { return _error; }
    ElidedLabel* unsavedText() const { return _unsaved; }
    InfoRow* themeRow() const { return _theme; }
    InfoRow* languageRow() const { return _language; }
    QPushButton* displayButton() const { return _display; }
    bool isDirty() const { return _dirty; }
    bool isSaving() const { return _saving; }
    QString saveError() const { return _saveError; }
    bool isSideBySide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadLatestValues();
    void markDirty();
    void refreshSummaries();
    void followOutsideChanges();
    void refreshControls();

    DemoPosController& _controller;
    std::function<void()> _openDisplay;
    std::function<void()> _openEditor;
    StoreProfileFields* _fields;
    QBoxLayout* _columns;
    QPushButton* _save;
    QToolButton* _more;
    SyncBanner* _unavailable;
    SyncBanner* _error;
    ElidedLabel* _unsaved;
    QWidget* _side;
    InfoRow* _theme = nullptr;
    InfoRow* _language = nullptr;
    InfoRow* _environment = nullptr;
    QPushButton* _display = nullptr;
    std::string _loadedFingerprint;
    bool _allowed = false;
    bool _saving = false;
    bool _dirty = false;
    QString _saveError;
    QString _reason;
};

}  // namespace pos

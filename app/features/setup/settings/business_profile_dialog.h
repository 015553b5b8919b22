#pragma once

#include <qcoro/qcorotask.h>

#include <string>

#include "design_system/components/app_adaptive_dialog.h"

class QPushButton;
class QScrollArea;

namespace pos {

class DemoPosController;
class StoreProfileFields;
class SyncBanner;

// The focused business-profile editor: the eight store profile fields in a dialog, saved with the fingerprint of
// the profile it loaded; a profile changed meanwhile is reloaded for review. Closing an edited draft asks first.
class BusinessProfileDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    BusinessProfileDialog(DemoPosController& controller, QWidget* parent);
    ~BusinessProfileDialog() override;

    QCoro::Task<void> submit();
    QCoro::Task<void> requestCancel();

    StoreProfileFields& fields() const { return *_fields; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }
    SyncBanner* errorBanner() const { return _error; }
    QString errorText() const { return _errorText; }
    bool isSaving() const { return _saving; }

private:
    struct Parts {
        QScrollArea* scroll;
        QWidget* content;
        QPushButton* cancel;
        QPushButton* save;
    };
    static Parts makeParts();
    BusinessProfileDialog(DemoPosController& controller, QWidget* parent, Parts parts);
    void reload();
    void setError(const QString& text);
    void setSaving(bool saving);

    DemoPosController& _controller;
    QPushButton* _cancel;
    QPushButton* _save;
    StoreProfileFields* _fields;
    SyncBanner* _error;
    QString _errorText;
    std::string _baseFingerprint;
    QString _baseline;
    bool _saving = false;
    bool _asking = false;
};

}  // namespace pos

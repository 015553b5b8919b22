#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "design_system/components/app_dialog.h"
#include "providers/hotel/hotel_catalogue.h"

class QComboBox;
class QPushButton;

namespace pos {

class AppSwitch;
class ElidedLabel;
class SyncBanner;

// The form of one hotel action, built from its catalogue fields: it checks the input and gives back the request
// body; it sends nothing. Tokens are resolved once, at `now`, so an idempotency key stays the same for every
// attempt of one opening. Escape (after a question when a write has unsaved entries) cancels, Ctrl+Enter submits.
class HotelActionDialog : public AppDialog {
    Q_OBJECT
public:
    HotelActionDialog(const HotelWorkspaceAction& action, DateTime now, QWidget* parent);

    std::optional<JsonMap> answer() const { return _answer; }
    // The editor of a field (a line or text edit, a drop-down, or a switch), or null for a hidden field.
    QWidget* editor(const std::string& key) const;
    // The message shown under a field after the last submission, or empty.
    QString errorFor(const std::string& key) const;
    QString submitError() const;
    QPushButton* submitButton() const { return _submit; }
    QPushButton* cancelButton() const { return _cancel; }
    QString hintLine() const;
    bool hasUnsavedChanges() const;

    void submit();
    void requestClose();

    static QString fieldHint(const HotelWorkspaceField& field);
    // Kind json, or a label naming notes, a description or settings.
    static bool fullWidthField(const HotelWorkspaceField& field);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Editor {
        const HotelWorkspaceField* field = nullptr;
        QWidget* widget = nullptr;
        ElidedLabel* message = nullptr;
        ElidedLabel* helper = nullptr;
    };
    QWidget* buildField(const HotelWorkspaceField& field, bool last);
    QString textOf(const HotelWorkspaceField& field) const;
    std::string draftFingerprint() const;
    QString validate(const HotelWorkspaceField& field) const;
    void pickDate(const HotelWorkspaceField& field);
    JsonMap buildBody() const;

    const HotelWorkspaceAction& _action;
    DateTime _now;
    std::map<std::string, std::string> _resolved;  // initial values as resolved on opening
    std::map<std::string, Editor> _editors;
    std::string _firstVisibleKey;
    std::string _initialFingerprint;
    std::optional<JsonMap> _answer;
    SyncBanner* _error = nullptr;
    ElidedLabel* _hint = nullptr;
    QPushButton* _submit = nullptr;
    QPushButton* _cancel = nullptr;
    bool _asking = false;
};

// The question put before an action that carries a confirmation. "Cancel" holds the focus; true only for the
// filled button.
class HotelConfirmationDialog : public AppDialog {
    Q_OBJECT
public:
    HotelConfirmationDialog(const HotelWorkspaceAction& action, QWidget* parent);
    bool answer() const { return _answer; }
    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* cancelButton() const { return _cancel; }
    SyncBanner* banner() const { return _banner; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool _answer = false;
    SyncBanner* _banner;
    QPushButton* _confirm;
    QPushButton* _cancel;
};

QCoro::Task<std::optional<JsonMap>> askHotelAction(QWidget* parent, const HotelWorkspaceAction& action, DateTime now);
QCoro::Task<bool> confirmHotelAction(QWidget* parent, const HotelWorkspaceAction& action);

}  // namespace pos

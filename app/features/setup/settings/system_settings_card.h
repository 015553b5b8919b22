#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "core_domain/entities/system_settings.h"
#include "design_system/components/section_card.h"

class QLineEdit;

namespace pos {

class DemoPosController;
class SyncBanner;
class SystemSettingsCard;

enum class SystemSettingsSection { storeProfile, payments, discountsTax, devicesPrinters, languageTheme, lan, importExport, all };

QString sectionTitle(SystemSettingsSection section);
QString sectionSubtitle(SystemSettingsSection section);

// The body of one section of the card; drawn again from the stored settings after every notification.
class SettingsSectionBody : public QWidget {
    Q_OBJECT
public:
    // Made in its place on the card, so each control is styled once, as it is added.
    explicit SettingsSectionBody(SystemSettingsCard& card);
    virtual void refresh(const SystemSettings& settings, bool editing) = 0;
    // A body too large to build in one turn builds what a screen shows first when made, and the rest here.
    virtual void finish() {}
    virtual bool isFinished() const { return true; }
};

// Makes the body of a section in a card; the card owns it.
using SectionBodyMaker = std::function<SettingsSectionBody*(SystemSettingsCard& card)>;

// The card through which a manager edits this register's settings: one section of them, saved change by change
// through the controller, with one "Setting was not saved" banner for the last refused change. Text fields keep
// what is typed across notifications until the stored value of that very field changes.
class SystemSettingsCard : public SectionCard {
    Q_OBJECT
public:
    SystemSettingsCard(DemoPosController& controller, SystemSettingsSection section, QWidget* parent = nullptr);
    ~SystemSettingsCard() override;

    DemoPosController& controller() const { return _controller; }
    SystemSettingsSection section() const { return _section; }
    const SystemSettings& settings() const;
    // The operator holds the Settings permission and no command runs.
    bool editing() const;

    // --- Reporting -----------------------------------------------------------------------------------------------
    // Trimmed; empty hides the banner.
    void setActionError(const QString& text);
    QString actionError() const { return _actionError; }
    // The controller's status without its "<Action> failed:" lead-in.
    QString controllerFailureMessage() const;
    // Clears the banner after a saved change, shows the controller's reason after a refused one.
    void report(bool saved);
    // A snack bar over the window, while the card is shown.
    void showSnack(const QString& message);

    // A text field that follows the stored value: filled now, and again whenever `changed` tells that the stored
    // value moved since the last look.
    void seedDraft(QLineEdit* field, std::function<QString(const SystemSettings&)> value,
                   std::function<bool(const SystemSettings& now, const SystemSettings& before)> changed);
    // Reads the controller again: drafts by the rule above, then every section body.
    void refresh();
    // Every body holds all its parts.
    bool isFinished() const;
    // Builds what every body left for later, drawn from the controller.
    void finish();

    SyncBanner* errorBanner() const { return _banner; }
    const std::vector<SettingsSectionBody*>& bodies() const { return _bodies; }
    template <typename T>
    T* body() const {
        for (SettingsSectionBody* body : _bodies) {
            if (auto* found = qobject_cast<T*>(body)) return found;
        }
        return nullptr;
    }

private:
    struct Draft {
        QLineEdit* field;
        std::function<QString(const SystemSettings&)> value;
        std::function<bool(const SystemSettings&, const SystemSettings&)> changed;
    };

    friend class SettingsSectionBody;

    DemoPosController& _controller;
    SystemSettingsSection _section;
    SystemSettings _lastObserved;
    std::vector<Draft> _drafts;
    std::vector<SettingsSectionBody*> _bodies;
    QWidget* _content;
    SyncBanner* _banner;
    QString _actionError;
};

}  // namespace pos

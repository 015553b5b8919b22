/*
 * Builds the settings panel for scheduled sync and backup, and works out the entries of its
 * interval drop-downs. The settings and the operator's permission are read once, while the panel
 * is built; these readings decide what each row shows and whether it can be used. A switch or
 * drop-down hands its new value to a closure, which passes it on to the BackOffice. The rows are
 * not updated here afterwards, so a changed setting shows in its dependent rows only on a panel
 * built anew.
 */
#include "features/protection/sync_auto_config_panel.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core_domain/enums/staff_permission.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "providers/back_office/back_office.h"
#include "providers/back_office/settings_inputs.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace {

constexpr int kLabelColumn = 128;

// The fixed width makes the controls of all rows start from the same column whatever the length of
// the label; longer text has to fit by eliding or, for the note, by wrapping to at most three
// lines.
QWidget* labelColumn(const QString& label, const QString& description, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(kLabelColumn);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new ElidedLabel(label, TextRole::labelLarge, box);
    column->addWidget(title);
    // Drop-down rows pass an empty description; skipping the note keeps them from reserving a
    // blank line below the title.
    if (!description.isEmpty()) {
        auto* note = new ElidedLabel(description, TextRole::bodySmall, box);
        note->setMaxLines(3);
        note->setColorToken(&AppSemanticColors::inkMuted);
        column->addWidget(note);
    }
    return box;
}

// A row that is disabled or has no callback is display only: it shows the value but gets no
// connection. Passing nullptr as `changed` gives an empty std::function, which the test before the
// connection catches.
QWidget* toggleRow(const QString& label, const QString& description, bool value, bool enabled,
                   std::function<void(bool)> changed, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->addWidget(labelColumn(label, description, row));
    line->addStretch(1);
    auto* toggle = new AppSwitch(row);
    // The label doubles as object name, so a switch can be found by the text beside it, and
    // renaming a label renames the object too.
    toggle->setObjectName(label);
    toggle->setAccessibleName(label);
    toggle->setAccessibleDescription(description);
    // The stored value is set before the signal is connected, so building the row cannot write the
    // setting back.
    toggle->setChecked(value);
    toggle->setEnabled(enabled);
    if (enabled && changed) {
        // The toggle is also the context object, so the connection and the callback it owns go
        // away together with the switch.
        QObject::connect(toggle, &AppSwitch::toggled, toggle, [changed = std::move(changed)](bool on) { changed(on); });
    }
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// Each entry carries its minutes as item data next to the shown text, so "10 min" reports 10 and
// the unit never has to be parsed back.
QWidget* dropdownRow(const QString& label, int value, const std::vector<int>& choices, const QString& unit, bool enabled,
                     std::function<void(int)> selected, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->addWidget(labelColumn(label, {}, row));
    line->addStretch(1);
    auto* box = new QComboBox(row);
    box->setObjectName(label);
    box->setAccessibleName(label);
    const std::vector<int> entries = intervalEntries(choices, value);
    for (const int minutes : entries) box->addItem(QStringLiteral("%1 %2").arg(minutes).arg(unit), minutes);
    // The entries were extended with `value` where needed, so this lookup finds an index and the
    // box does not start out blank.
    box->setCurrentIndex(box->findData(value));
    box->setEnabled(enabled);
    if (enabled && selected) {
        // QComboBox::activated fires on a user's choice and not on setCurrentIndex, unlike
        // currentIndexChanged. Choosing the entry already shown fires as well and sends the same
        // value again.
        QObject::connect(box, &QComboBox::activated, box, [box, selected = std::move(selected)](int index) {
            if (index < 0) return;
            selected(box->itemData(index).toInt());
        });
    }
    line->addWidget(box, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

// `choices` must be in ascending order, because upper_bound does a binary search. With {3, 5, 10,
// 15} a stored 7 gives 3, 5, 7, 10, 15, a stored 20 goes to the end, and a stored 10 adds nothing.
// Empty choices give the stored value alone.
std::vector<int> intervalEntries(const std::vector<int>& choices, int stored) {
    std::vector<int> entries = choices;
    if (std::find(entries.begin(), entries.end(), stored) == entries.end()) {
        entries.insert(std::upper_bound(entries.begin(), entries.end(), stored), stored);
    }
    return entries;
}

QWidget* syncAutoConfigPanel(DemoPosController& controller, QWidget* parent) {
    const SystemSettings settings = controller.backOffice().systemSettings();
    const bool canEdit = controller.signIn().hasPermission(StaffPermission::settings);
    // The closures below keep this pointer, so the BackOffice has to outlive the panel.
    BackOffice* office = &controller.backOffice();

    // The colours are looked up from the widget inside the style function rather than captured as
    // values here.
    auto* panel = new SurfaceBox(
        [](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            BoxStyle style;
            style.fill = color(c.surface);
            style.border = color(c.stroke);
            style.radius = 12;
            return style;
        },
        parent);
    panel->setObjectName(QStringLiteral("syncAutoConfigPanel"));
    panel->setAccessibleName(QStringLiteral("Auto sync and backup"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new ElidedLabel(QStringLiteral("Auto sync and backup"), TextRole::titleSmall, panel), 1);
    if (!canEdit) {
        auto* badge = new StatusBadge(QStringLiteral("Manager only"), StatusTone::neutral, AppIcon::lock, panel);
        badge->setObjectName(QStringLiteral("managerOnlyBadge"));
        heading->addWidget(badge);
    }
    column->addLayout(heading);

    // An empty optional means "keep the value read at build time". Choosing 10 minutes with
    // auto-sync on and a backup interval of 60 sends 60, true and 10, since the call takes all
    // three fields together.
    const auto updateSync = [office, settings](std::optional<bool> autoSync, std::optional<int> interval) {
        (void)office->updateSyncSettings({.autoBackupIntervalMinutes = settings.autoBackupIntervalMinutes,
                                          .autoSyncEnabled = autoSync.value_or(settings.autoSyncEnabled),
                                          .syncIntervalMinutes = interval.value_or(settings.syncIntervalMinutes)});
    };
    // Goes through the same call as the sync schedule, so both sync fields have to be sent along
    // with the new interval.
    const auto updateBackupInterval = [office, settings](int interval) {
        (void)office->updateSyncSettings({.autoBackupIntervalMinutes = interval,
                                          .autoSyncEnabled = settings.autoSyncEnabled,
                                          .syncIntervalMinutes = settings.syncIntervalMinutes});
    };
    // An interval can be edited only if the operator holds the permission and the switch above it
    // is on. The online backup row gets false and no callback, so it reports the state without a
    // way to change it.
    const std::vector<QWidget*> rows{
        toggleRow(QStringLiteral("Auto-sync"), QStringLiteral("Send waiting changes on schedule"), settings.autoSyncEnabled,
                  canEdit, [updateSync](bool on) { updateSync(on, std::nullopt); }, panel),
        dropdownRow(QStringLiteral("Sync every"), settings.syncIntervalMinutes, {3, 5, 10, 15}, QStringLiteral("min"),
                    canEdit && settings.autoSyncEnabled, [updateSync](int minutes) { updateSync(std::nullopt, minutes); },
                    panel),
        toggleRow(QStringLiteral("Auto backup"), QStringLiteral("Save a local copy on schedule"),
                  settings.autoBackupEnabled, canEdit, [office](bool on) { (void)office->updateBackupSettings(on); },
                  panel),
        dropdownRow(QStringLiteral("Backup every"), settings.autoBackupIntervalMinutes, {15, 30, 60, 120},
                    QStringLiteral("min"), canEdit && settings.autoBackupEnabled, updateBackupInterval, panel),
        toggleRow(QStringLiteral("Online backup"), QStringLiteral("Database records upload after a verified local backup"),
                  settings.remoteBackupEnabled, false, nullptr, panel),
    };
    // The divider comes before the row, which also sets the first row off from the heading.
    for (QWidget* row : rows) {
        column->addWidget(new Divider(panel));
        column->addWidget(row);
    }
    return panel;
}

}  // namespace pos

/*
 * Builds an editable business profile form beside a column of read-only summaries and keeps both
 * in step with the controller. An edit in the fields sets the dirty flag, a save sends the draft
 * to the back office, and each state change ends in refreshControls, which derives what is enabled
 * and shown from the shared flags and texts. Loading the profile also stores its fingerprint,
 * which the next save sends back so that a profile changed in between can be refused. The summary
 * rows stay null until buildSummaries has run, so refreshing them before that does nothing.
 */
#include "features/setup/settings/store_preferences_panel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/field_error_line.h"
#include "design_system/components/info_row.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/setup/settings/setup_rules.h"
#include "features/setup/settings/store_profile_form.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"

namespace pos {

namespace {

SurfaceBox* borderedCard(QWidget* parent = nullptr) {
    // The style is a function, not a fixed value: the colours are read through the widget each
    // time it is called.
    auto* box = new SurfaceBox(
        [](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return BoxStyle{color(c.surfaceCard), color(c.stroke), 7};
        },
        parent);
    // Maximum makes the size hint the upper limit of the height, so a card does not stretch to
    // fill spare room in its column.
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return box;
}

// A titled read-only summary; its rows and button are made in it and then placed with fillUtilityPanel.
SurfaceBox* utilityPanel(const QString& title, AppIcon icon, QWidget* parent) {
    SurfaceBox* box = borderedCard(parent);
    box->setAccessibleName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* glyph = new QLabel(box);
    glyph->setPixmap(iconPixmap(icon, color(appColors(box).primary), 18, box->devicePixelRatioF()));
    auto* heading = new ElidedLabel(title, TextRole::titleSmall, box);
    heading->setRole(TextRole::titleSmall, 800);
    a11y::setRole(heading, QAccessible::Heading);
    head->addWidget(glyph);
    head->addWidget(heading, 1);
    column->addLayout(head);
    return box;
}

// The rows one under the other with dividers between, and an optional button under them.
void fillUtilityPanel(SurfaceBox* box, const std::vector<InfoRow*>& rows, QPushButton* action) {
    // The cast relies on utilityPanel having installed a QVBoxLayout; a box with another kind of
    // layout must not be passed in.
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Dividers go before each row but the first, so two rows get one divider and a single row
        // gets none.
        if (i > 0) column->addWidget(new Divider(box));
        column->addWidget(rows[i]);
    }
    if (action) column->addWidget(action, 0, Qt::AlignLeft);
}

}  // namespace

// Only a reference to the controller is kept, so it must outlive the panel. The widgets all have
// to exist before the first load at the end, because that load writes to the fields, the banners
// and the buttons.
StorePreferencesPanel::StorePreferencesPanel(DemoPosController& controller, std::function<void()> openDisplay,
                                             std::function<void()> openEditor, QWidget* parent)
    : QWidget(parent), _controller(controller), _openDisplay(std::move(openDisplay)), _openEditor(std::move(openEditor)) {
    setObjectName(QStringLiteral("store-preferences"));
    _columns = new QBoxLayout(QBoxLayout::TopToBottom, this);
    _columns->setContentsMargins(0, 0, 0, 0);
    _columns->setSpacing(8);

    // Business information form.
    SurfaceBox* form = borderedCard(this);
    form->setAccessibleName(QStringLiteral("Business information"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new ElidedLabel(QStringLiteral("Business information"), TextRole::titleMedium, form);
    title->setRole(TextRole::titleMedium, 800);
    a11y::setRole(title, QAccessible::Heading);
    auto* subtitle = new ElidedLabel(QStringLiteral("Used on receipts and operational records."), TextRole::bodySmall, form);
    subtitle->setColorToken(&AppSemanticColors::inkMuted);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    head->addLayout(titles, 1);
    _more = new QToolButton(form);
    _more->setObjectName(QStringLiteral("business-profile-more"));
    _more->setAccessibleName(QStringLiteral("More business profile options"));
    _more->setToolTip(QStringLiteral("More business profile options"));
    _more->setPopupMode(QToolButton::InstantPopup);
    setThemedIcon(_more, AppIcon::menu, 20, &AppSemanticColors::inkSoft);
    auto* menu = new QMenu(_more);
    menu->setAccessibleName(QStringLiteral("More business profile options"));
    QAction* focused = menu->addAction(QStringLiteral("Open focused editor"));
    connect(focused, &QAction::triggered, this, [this] {
        // Calling an empty std::function throws, so a host that passes no callback gets a menu
        // entry that does nothing.
        if (_openEditor) _openEditor();
    });
    _more->setMenu(menu);
    head->addWidget(_more, 0, Qt::AlignTop);
    column->addLayout(head);

    _unavailable = new SyncBanner(QStringLiteral("Editing unavailable"), {}, StatusTone::warning, AppIcon::lock, true, form);
    _unavailable->setAccessibleName(QStringLiteral("Editing unavailable"));
    column->addWidget(_unavailable);
    _error = new SyncBanner(QStringLiteral("Business information was not saved"), {}, StatusTone::danger, AppIcon::error,
                            true, form);
    _error->setAccessibleName(QStringLiteral("Business information was not saved"));
    _error->hide();
    column->addWidget(_error);

    using F = StoreProfileField;
    // The rows must name all eight fields, since StoreProfileFields puts an editor into the box of
    // each one. A row with one entry gives that field the full width.
    _fields = new StoreProfileFields(
        {.emailLabel = QStringLiteral("Email"),
         .mobileMoneyLabel = QStringLiteral("Mobile money number"),
         .footerLabel = QStringLiteral("Receipt footer"),
         .footerLimit = 500,
         .taxLabelLabel = QStringLiteral("Tax label"),
         .taxLabelLimit = 80,
         .taxNumberLabel = QStringLiteral("Tax registration number")},
        {{F::name, F::phone}, {F::email, F::mobileMoney}, {F::address}, {F::taxLabel, F::taxNumber}, {F::footer}}, 650,
        column, form);
    // The footer editor is kept between two and three text lines high, plus 22 pixels. With a line
    // spacing of 16 that is 54 to 70 pixels.
    const int line = _fields->footer->fontMetrics().lineSpacing();
    _fields->footer->setMinimumHeight(2 * line + 22);
    _fields->footer->setMaximumHeight(3 * line + 22);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    _unsaved = new ElidedLabel(QStringLiteral("Unsaved changes"), TextRole::labelLarge, form);
    _unsaved->setRole(TextRole::labelLarge, 700);
    _unsaved->setColorToken(&AppSemanticColors::warning);
    footer->addWidget(_unsaved);
    _save = new QPushButton(QStringLiteral("Save settings"), form);
    _save->setObjectName(QStringLiteral("store-preferences-save"));
    _save->setAccessibleName(QStringLiteral("Save settings"));
    setButtonVariant(_save, ButtonVariant::filled);
    setThemedIcon(_save, AppIcon::save, 18, onPrimary);
    footer->addWidget(_save);
    column->addLayout(footer);

    // Appearance and About come in their column with buildSummaries().
    _side = new QWidget(this);
    auto* sideColumn = new QVBoxLayout(_side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(8);
    // The stretch takes the spare height, so the summaries inserted above it later stay at the
    // top.
    sideColumn->addStretch(1);

    // The factors 7 and 3 share the width when the columns sit side by side: with 1000 pixels to
    // share, about 700 go to the form and 300 to the summaries.
    _columns->addWidget(form, 7, Qt::AlignTop);
    _columns->addWidget(_side, 3);

    connect(_fields, &StoreProfileFields::edited, this, &StorePreferencesPanel::markDirty);
    // The returned task can be dropped: a QCoro task starts running at the call, and its coroutine
    // carries on without the task object.
    connect(_save, &QPushButton::clicked, this, [this] { (void)save(); });
    connect(&controller, &DemoPosController::changed, this, [this] {
        // A disposed controller may still emit changed; following it would read its back office.
        if (!_controller.isDisposed()) followOutsideChanges();
    });
    // This first load also takes the fingerprint. The form starts locked, because _allowed is
    // false until the page calls setEditing.
    loadLatestValues();
    followOutsideChanges();
}

StorePreferencesPanel::~StorePreferencesPanel() = default;

void StorePreferencesPanel::buildSummaries() {
    // _theme doubles as the "already built" mark; without this check a second call would insert a
    // second pair of panels.
    if (_theme) return;
    // Each part made in its place, above the column's closing stretch.
    auto* sideColumn = static_cast<QVBoxLayout*>(_side->layout());
    SurfaceBox* appearance = utilityPanel(QStringLiteral("Appearance"), AppIcon::palette, _side);
    _theme = new InfoRow(QStringLiteral("Theme"), {}, appearance);
    _language = new InfoRow(QStringLiteral("Language"), {}, appearance);
    _display = new QPushButton(QStringLiteral("Display settings"), appearance);
    _display->setAccessibleName(QStringLiteral("Display settings"));
    setThemedIcon(_display, AppIcon::tune, 16, &AppSemanticColors::primary);
    fillUtilityPanel(appearance, {_theme, _language}, _display);
    SurfaceBox* about = utilityPanel(QStringLiteral("About"), AppIcon::info, _side);
    _environment = new InfoRow(QStringLiteral("Environment"), {}, about);
    // The version is a constant, so its row needs no member and is not refreshed. Its length is
    // passed along with the data, so the text need not end in a null character.
    auto* version = new InfoRow(
        QStringLiteral("Version"),
        QString::fromLatin1(SqliteLocalStore::kBuiltInAppVersion.data(), SqliteLocalStore::kBuiltInAppVersion.size()),
        about);
    fillUtilityPanel(about, {_environment, version}, nullptr);
    // Positions 0 and 1 put both panels ahead of the stretch; appending them would leave them
    // below it, at the bottom of the column.
    sideColumn->insertWidget(0, appearance);
    sideColumn->insertWidget(1, about);
    connect(_display, &QPushButton::clicked, this, [this] {
        if (_openDisplay) _openDisplay();
    });
    // The rows were made with empty values, so they are filled now and need not wait for the
    // controller's next change.
    refreshSummaries();
}

bool StorePreferencesPanel::isSideBySide() const { return _columns->direction() == QBoxLayout::LeftToRight; }

void StorePreferencesPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width of the whole window decides, not that of the panel: a window 1120 wide gives two
    // columns even when the panel itself is narrower, and 1119 gives one.
    const int width = window() ? window()->width() : event->size().width();
    const auto direction = width >= kSideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Setting the direction invalidates the layout, so it is done only when the threshold is
    // crossed and not on every resize step.
    if (_columns->direction() != direction) _columns->setDirection(direction);
}

// Locking leaves the draft and the dirty flag alone, so edits are still there when editing is
// allowed again. A save already under way is not stopped, since save checks _allowed only at its
// start.
void StorePreferencesPanel::setEditing(bool allowed, const QString& reason) {
    _allowed = allowed;
    _reason = reason;
    refreshControls();
}

// Replaces whatever is in the form, so it must not be called while edits are worth keeping.
// Profile and fingerprint are read together with no suspension between them. Filling does not emit
// edited, so the form ends up clean.
void StorePreferencesPanel::loadLatestValues() {
    _fields->fill(_controller.storeProfile());
    _loadedFingerprint = _controller.backOffice().storeProfileEditFingerprint();
    _dirty = false;
    refreshControls();
}

// Only the first edit after a load does any work. After a reload caused by an outside change, that
// edit clears the message; after another failed save the form is still dirty, so the message stays
// until the next attempt.
void StorePreferencesPanel::markDirty() {
    if (_dirty) return;
    _dirty = true;
    _saveError.clear();
    refreshControls();
}

void StorePreferencesPanel::refreshSummaries() {
    if (!_theme) return;
    BackOffice& office = _controller.backOffice();
    _theme->setValue(QString::fromStdString(office.themeLabel()));
    _language->setValue(QString::fromStdString(office.languageLabel()));
    _environment->setValue(QString::fromStdString(office.environmentLabel()));
}

void StorePreferencesPanel::followOutsideChanges() {
    refreshSummaries();
    BackOffice& office = _controller.backOffice();
    // Unrelated controller changes leave the fingerprint equal and so do not refill the fields
    // under the user's cursor. A dirty form keeps its old fingerprint, which lets the save notice
    // the outside change. During a save the reload is left to save itself.
    if (!_dirty && !_saving && office.storeProfileEditFingerprint() != _loadedFingerprint) loadLatestValues();
}

// Works from the members alone and changes none of them, so it can be called at any time and any
// number of times.
void StorePreferencesPanel::refreshControls() {
    const bool open = _allowed && !_saving;
    _fields->setEnabled(open);
    _more->setEnabled(open);
    _save->setEnabled(open && _dirty);
    _save->setText(_saving ? QStringLiteral("Saving...") : QStringLiteral("Save settings"));
    _unsaved->setVisible(_dirty);
    _unavailable->setContent(QStringLiteral("Editing unavailable"), _reason, StatusTone::warning, AppIcon::lock);
    _unavailable->setAccessibleDescription(_reason);
    _unavailable->setVisible(!_allowed);
    // With no error the banner keeps its former text, which does not matter because it is hidden
    // below.
    if (!_saveError.isEmpty()) {
        _error->setContent(QStringLiteral("Business information was not saved"), _saveError, StatusTone::danger,
                           AppIcon::error);
    }
    _error->setAccessibleDescription(_saveError);
    setVisibleKeepingRoom(_error, !_saveError.isEmpty());
}

// Everything up to the co_await runs inside the call, so the controls are locked before the caller
// gets control back. The dirty flag is not checked here; only the button's enabled state depends
// on it.
QCoro::Task<void> StorePreferencesPanel::save() {
    if (!_allowed || _saving) co_return;
    if (!_fields->validate()) co_return;
    // The panel can be destroyed while the save is awaited, so no member may be touched after the
    // co_await until this pointer has been checked.
    const QPointer<StorePreferencesPanel> self(this);
    _saving = true;
    _saveError.clear();
    refreshControls();
    StoreProfileInput input = _fields->input(_loadedFingerprint);
    const bool saved = co_await _controller.backOffice().saveStoreProfile(std::move(input));
    if (!self) co_return;
    if (saved) {
        // The load comes while _saving is still true, so its own refresh leaves the controls
        // locked; the refresh after the flag is cleared opens them.
        loadLatestValues();
        _saving = false;
        refreshControls();
        if (isVisible()) SnackBar::show(window(), QStringLiteral("Business information saved."));
        co_return;
    }
    // The status belongs to the controller and can be replaced by later actions, so it is copied
    // straight after the await.
    const std::string status = _controller.statusMessage();
    // The conflict is recognised by its wording alone, so this text must match the back office's
    // message. With any other wording the draft would stay, along with its outdated fingerprint.
    if (QString::fromStdString(status).contains(QStringLiteral("Store profile changed while this editor was open."))) {
        loadLatestValues();
        _saveError = QStringLiteral(
            "The business profile changed elsewhere. Latest values were reloaded; review them before saving.");
    } else {
        // Here the draft and the dirty flag are kept, so the user can correct the entry and save
        // again.
        _saveError = setup::storeProfileSaveError(status);
    }
    _saving = false;
    refreshControls();
}

}  // namespace pos

/*
 * Drives the first-run setup screen: a chooser of tiles, then a card that walks the picked flow
 * through its steps and hands the collected draft to the controller. `_flow` and `_step` say where
 * the wizard stands and `_draft` holds the input; handlers change these first and then call
 * redraw(), which brings the widgets into line. The primary button or a submitted field leads to
 * nextOrDone(), which passes control to one coroutine per flow to check input, move a step or
 * await a command. The wizard may be destroyed or hidden during a wait, so code that resumes tests
 * a QPointer before touching members. Refusals and failed commands end in setError(), which picks
 * the banner of the visible card.
 */
#include "features/setup/onboarding/onboarding_wizard.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/section_card.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/setup/onboarding/onboarding_fields.h"
#include "features/setup/onboarding/wizard_parts.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/onboarding/cloud_recovery.h"
#include "providers/onboarding/online_setup_status.h"
#include "providers/onboarding/owner_onboarding.h"
#include "providers/onboarding/setup_restore.h"
#include "providers/onboarding/shop_joining.h"
#include "providers/protection/backup_restore_flow.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace {

// A stored profile whose trimmed name equals this counts as not set up. The match is
// case-sensitive, so the same words in lower case would count as a real shop name.
constexpr const char* kDemoShopName = "Accra Market Store";

// toStdString() gives UTF-8, so accented letters reach the controller as several bytes; lengths in
// characters must be checked on the QString.
std::string ss(const QString& text) { return text.toStdString(); }

// Ties a tile's look to the flow its click selects, so the two cannot drift apart while the
// chooser is built.
struct TileRow {
    OnboardingFlow flow;
    OnboardingFlowTile::Spec spec;
};

// The rows must keep the order of the OnboardingFlow values: selectFlow() uses the enum value as
// an index into the tiles, and refresh() takes the front tile to be the create flow.
std::vector<TileRow> tileRows() {
    return {
        {OnboardingFlow::createNewShop,
         {QStringLiteral("Create a new shop"), QStringLiteral("For the first device in a new shop."), AppIcon::store,
          QStringLiteral("Main device"), StatusTone::success}},
        {OnboardingFlow::joinExistingShop,
         {QStringLiteral("Join an existing shop"), QStringLiteral("Use details from the main device."),
          AppIcon::swapHorizontal, QStringLiteral("Extra till"), StatusTone::info}},
        {OnboardingFlow::recoverExistingShop,
         {QStringLiteral("Recover existing shop"), QStringLiteral("Use the owner account when replacing a PC."),
          AppIcon::download, QStringLiteral("Cloud recovery"), StatusTone::warning}},
        {OnboardingFlow::importSetupPack,
         {QStringLiteral("Import setup file"), QStringLiteral("Import a prepared setup file safely."),
          AppIcon::fileOpen, QStringLiteral("Safe import"), StatusTone::info}},
        {OnboardingFlow::restoreFromBackup,
         {QStringLiteral("Restore from backup"), QStringLiteral("Use the shop's backup file when replacing a PC."),
          AppIcon::restart, QStringLiteral("Protected"), StatusTone::warning}},
    };
}

}  // namespace

// Prefills the draft before building the widgets, because the fields are given a reference to it.
// The first redraw() runs while the wizard is not yet visible, so it neither moves the focus nor
// scrolls.
OnboardingWizard::OnboardingWizard(DemoPosController& controller, QWidget* brandMark, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("firstRunOnboarding"));
    setAccessibleName(QStringLiteral("First-run setup"));

    // Filled once: later profile changes do not refill what the owner may be typing.
    const StoreProfile& store = controller.storeProfile();
    // Kept untrimmed for the draft; the trimming below serves the comparison alone.
    const QString name = qs(store.name);
    // A shop not yet set up holds only seeded values: its phone is nobody's number.
    const bool configured = name.trimmed() != QLatin1String(kDemoShopName);
    // With the demo name in the profile, store name and phone start empty, while the address is
    // taken over in both cases.
    _draft.storeName = configured ? name : QString();
    _draft.phone = configured ? qs(store.phone.value_or("")) : QString();
    _draft.address = qs(store.address.value_or(""));
    _draft.productEdition = controller.backOffice().desktopProductEdition();
    // Copied after the prefill and before a field exists, so it holds the prefilled values and
    // none of the owner's typing. requestBack() compares against it and resets to it.
    _baseline = {_draft.storeName, _draft.phone, _draft.address, _draft.productEdition};

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = plainScrollArea(this);
    _scroll->setObjectName(QStringLiteral("onboardingScroll"));
    auto* content = new QWidget;
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 20, 16, 24);
    auto* columnBox = new QWidget(content);
    columnBox->setMaximumWidth(kMaxContentWidth);
    auto* column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    centre->addStretch(0);
    // Factor 1 against the spacers' 0 lets the column grow first; once it reaches
    // kMaxContentWidth, the spacers take the surplus on both sides.
    centre->addWidget(columnBox, 1);
    centre->addStretch(0);
    // The stretches centre the column. A horizontal alignment would also lift its width limit when the scroll
    // area asks the height for a width, so wrapped texts got too little height and short screens squashed fields.
    centre->setAlignment(columnBox, Qt::AlignTop);

    _welcome = new OnboardingWelcomePanel(brandMark, columnBox);
    column->addWidget(_welcome);
    // Both builders must run before the next lines, which place the `_chooser` and `_flowCard`
    // they create.
    buildChooser();
    buildFlowCard();
    column->addWidget(_chooser);
    column->addWidget(_flowCard);
    column->addStretch(1);
    _scroll->setWidget(content);
    outer->addWidget(_scroll);

    // load() is called wherever this class itself has changed `_draft`, as it has here with the
    // prefill.
    _fields->load();
    redraw();
    refresh();
}

// Fills `_tiles` and the chooser's own error banner, which setError() uses while no flow is
// selected.
void OnboardingWizard::buildChooser() {
    auto* body = new QWidget;
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    for (const TileRow& row : tileRows()) {
        auto* tile = new OnboardingFlowTile(row.spec, body);
        // The size is read before the tile is appended, so the names run from onboardingTile0 to
        // onboardingTile4.
        tile->setObjectName(QStringLiteral("onboardingTile%1").arg(_tiles.size()));
        // Copied out of the row because the click handler outlives the temporary vector the loop
        // walks over.
        const OnboardingFlow flow = row.flow;
        connect(tile, &OnboardingFlowTile::clicked, this, [this, flow] { selectFlow(flow); });
        list->addWidget(tile);
        _tiles.push_back(tile);
    }
    _chooserBanner = new OnboardingErrorBanner(body);
    list->addWidget(_chooserBanner);
    _chooser = new SectionCard(body);
    _chooser->setObjectName(QStringLiteral("onboardingChooser"));
    _chooser->setTitle(QStringLiteral("Set up register"));
    _chooser->setSubtitle(QStringLiteral("Start new, join, recover, or import."));
    auto* badge = new StatusBadge(QStringLiteral("Choose one"), StatusTone::info, AppIcon::list);
    badge->setAccessibleName(QStringLiteral("Choose one"));
    _chooser->setTrailing(badge);
}

// Builds one card that serves the five flows: title, badge, steps and button text stay blank or
// neutral here and are set by redraw() once a flow is selected.
void OnboardingWizard::buildFlowCard() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _stepper = new OnboardingStepper(body);
    column->addWidget(_stepper);

    auto* inner = new SurfaceBox(
        [](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return BoxStyle{color(c.surface), color(c.stroke), 10, {}, 0, 0};
        },
        body);
    inner->setObjectName(QStringLiteral("onboardingFlowPanel"));
    auto* panel = new QVBoxLayout(inner);
    panel->setContentsMargins(16, 14, 16, 16);
    panel->setSpacing(14);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    // The colours are worked out from `_flow` and `_step` when the tile asks for them, so redraw()
    // only has to call update() after a change. With no flow selected the tone falls back to info.
    _flowIcon = new IconTile(AppIcon::store, 40, 10, 22, [this](const QWidget* self) {
        const StatusTone tone = _flow ? onboarding::flowHeader(*_flow, _step).tone : StatusTone::info;
        const StatusPalette p = StatusPalette::fromTheme(self, tone);
        return IconTile::Look{color(p.background), withOpacity(p.border, 0.5), color(p.foreground)};
    });
    _flowTitle = new ElidedLabel(TextRole::titleMedium, inner);
    _flowTitle->setRole(TextRole::titleMedium, 800);
    heading->addWidget(_flowIcon, 0, Qt::AlignVCenter);
    heading->addWidget(_flowTitle, 1, Qt::AlignVCenter);
    panel->addLayout(heading);
    _fields = new OnboardingFields(_controller, _draft, inner);
    // A submit from a field does not pass through the button, so the button's enabled state is
    // tested here to keep the same lock while the controller is busy. `_primary` is created
    // further down, which is fine because the handler runs only after building. Dropping the
    // returned task does not stop it: a QCoro task starts at once and runs on by itself.
    connect(_fields, &OnboardingFields::submitRequested, this, [this] {
        if (_primary->isEnabled()) (void)nextOrDone();
    });
    connect(_fields, &OnboardingFields::chooseFileRequested, this, [this] { (void)pickSetupPackFile(); });
    connect(_fields, &OnboardingFields::chooseBackupFileRequested, this, [this] { (void)pickBackup(false); });
    connect(_fields, &OnboardingFields::chooseBackupFolderRequested, this, [this] { (void)pickBackup(true); });
    panel->addWidget(_fields);
    _recoveryProgressText = new ElidedLabel(TextRole::bodyMedium, inner);
    _recoveryProgressText->setObjectName(QStringLiteral("recoveryProgressText"));
    _recoveryProgress = new QProgressBar(inner);
    _recoveryProgress->setObjectName(QStringLiteral("recoveryProgress"));
    _recoveryProgress->setAccessibleName(QStringLiteral("Recovery progress"));
    _recoveryProgress->setTextVisible(false);
    panel->addWidget(_recoveryProgressText);
    panel->addWidget(_recoveryProgress);
    // A total of 0 hides both progress widgets until a recovery reports its first numbers.
    showRecoveryProgress(0, 0);
    _flowBanner = new OnboardingErrorBanner(inner);
    panel->addWidget(_flowBanner);
    column->addWidget(inner);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _back = new QPushButton(QStringLiteral("Back"), body);
    _back->setAccessibleName(QStringLiteral("Back"));
    setButtonVariant(_back, ButtonVariant::outlined);
    setThemedIcon(_back, AppIcon::chevronLeft, 18, &AppSemanticColors::ink);
    _primary = new QPushButton(body);
    setButtonVariant(_primary, ButtonVariant::filled);
    // With both settings off, a dialog around the wizard would not turn Enter into a click on this
    // button; the fields ask through submitRequested instead.
    _primary->setDefault(false);
    _primary->setAutoDefault(false);
    connect(_back, &QPushButton::clicked, this, [this] { (void)requestBack(); });
    connect(_primary, &QPushButton::clicked, this, [this] { (void)nextOrDone(); });
    buttons->addWidget(_back, 1);
    buttons->addWidget(_primary, 1);
    column->addLayout(buttons);

    _flowCard = new SectionCard(body);
    _flowCard->setObjectName(QStringLiteral("onboardingFlowCard"));
    _flowBadge = new StatusBadge(QString(), StatusTone::info, AppIcon::none);
    _flowCard->setTrailing(_flowBadge);
}

void OnboardingWizard::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), color(appColors(this).canvas)); }

void OnboardingWizard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A window made smaller keeps the flow being filled in (or its error) on screen.
    if (!_flow) return;
    // Without an error the card's top is the target; with one, the banner only has to be visible
    // somewhere, which leaves the scroll position closer to the field being corrected.
    if (_error.isEmpty()) {
        keepInView(_flowCard, true);
    } else {
        keepInView(_flowBanner, false);
    }
}

// Takes over what the controller says now: busy state, create blocker and online status. It leaves
// draft, step and error alone, so it can run while someone is typing.
void OnboardingWizard::refresh() {
    const bool busy = _controller.isBusy();
    _back->setEnabled(!busy);
    _primary->setEnabled(!busy);
    const std::optional<std::string> blocker = _controller.onboarding().createNewShopBlocker();
    // The front tile is the create flow by the order of tileRows(). An empty text stands for no
    // blocker.
    _tiles.front()->setBlocker(blocker ? qs(*blocker) : QString());
    _welcome->setStatus(qs(_controller.onlineSetupStatus().cloudProvisioningCustomerLabel()),
                        qs(_controller.cloudProvisioning().webMobileVisibilityLabel()));
    _fields->refresh();
}

QString OnboardingWizard::shownError() const { return onboarding::safeMessage(_error); }

// Tested after waits, before the outcome is shown. isHidden() is true only for a widget hidden
// itself, so a wizard inside a hidden parent still counts as shown, unlike with isVisible().
bool OnboardingWizard::isStillShown() const { return !isHidden() && !_controller.isDisposed(); }

// Stores the text and routes it to the banner of the visible card, emptying the other one. An
// empty text clears both.
void OnboardingWizard::setError(const QString& text) {
    // Worked out before `_error` is overwritten. redraw() passes the current error in again, which
    // is not fresh and so does not scroll; nextOrDone() clears the error first, so the same
    // refusal after a second press scrolls to the banner again.
    const bool fresh = !text.isEmpty() && text != _error;
    _error = text;
    _chooserBanner->setError(_flow ? QString() : text);
    _flowBanner->setError(_flow ? text : QString());
    if (fresh) keepInView(_flow ? static_cast<QWidget*>(_flowBanner) : _chooserBanner, false);
}

// Scrolls so that the target can be seen: with atTop its upper edge goes to the top of the view
// when it does not fit, otherwise the view moves just far enough to show it.
void OnboardingWizard::keepInView(QWidget* target, bool atTop) {
    // After the layout has taken the change: on a short window the form starts below the welcome panel.
    const QPointer<QWidget> widget(target);
    // The timer has this wizard as its context, so it is dropped when the wizard goes; the target
    // has a guarded pointer of its own.
    QTimer::singleShot(0, this, [this, widget, atTop] {
        if (!widget || !widget->isVisible()) return;
        if (atTop) {
            const int top = widget->mapTo(_scroll->widget(), QPoint(0, 0)).y();
            // Measured from the top of the content, not from the present scroll position. A card
            // at 300 with height 500 ends at 800: in a view of 700 the bar goes to 288, leaving 12
            // pixels above the card, while in a view of 900 nothing moves.
            if (top + widget->height() > _scroll->viewport()->height()) {
                _scroll->verticalScrollBar()->setValue(top - 12);
            }
            return;
        }
        _scroll->ensureWidgetVisible(widget, 0, 72);
    });
}

// Brings the widgets into line with `_flow`, `_step` and `_error`. Exactly one of the two cards is
// visible afterwards. It is cheap to repeat: focus and scroll position change only when flow or
// step differ from the last call.
void OnboardingWizard::redraw() {
    _chooser->setVisible(!_flow);
    _flowCard->setVisible(_flow.has_value());
    if (_flow) {
        const OnboardingFlowHeader header = onboarding::flowHeader(*_flow, _step);
        _flowCard->setTitle(header.title);
        _flowCard->setSubtitle(onboarding::flowDescription(*_flow));
        _flowCard->setAccessibleName(header.title);
        _flowBadge->setLabel(header.badge);
        _flowBadge->setTone(header.tone);
        _flowBadge->setIcon(header.icon);
        _flowBadge->setAccessibleName(header.badge);
        _flowIcon->setIcon(header.icon);
        _flowIcon->update();
        _flowTitle->setText(header.title);
        _stepper->setSteps(header.stepLabels, _step);
        _primary->setText(header.primaryLabel);
        _primary->setAccessibleName(header.primaryLabel);
        // The tick icon hangs on the label text itself, so a final step whose label is not exactly
        // "Done" gets the arrow.
        const bool done = header.primaryLabel == QLatin1String("Done");
        setThemedIcon(_primary, done ? AppIcon::checkCircle : AppIcon::chevronRight, 18,
                      [](const AppSemanticColors& c) { return onPrimary(c); });
        _fields->showPage(*_flow, _step);
    }
    // The right banner depends on `_flow`, which may just have changed, so the current error is
    // routed again.
    setError(_error);
    // Compared with what was last drawn, then remembered even while invisible; showing the wizard
    // later does not count as a move by itself.
    const bool moved = _shownFlow != _flow || _shownStep != _step;
    _shownFlow = _flow;
    _shownStep = _step;
    if (moved && isVisible()) {
        focusCurrent();
        if (_flow) {
            keepInView(_flowCard, true);
        } else {
            _scroll->verticalScrollBar()->setValue(0);
        }
    }
}

// Gives the keyboard a sensible start after a move: the page's first field, or the primary button
// on a page without one. In the chooser it skips disabled tiles, and with none enabled the focus
// stays where it was.
void OnboardingWizard::focusCurrent() {
    if (_flow) {
        if (QWidget* first = _fields->firstField()) {
            first->setFocus(Qt::OtherFocusReason);
        } else {
            _primary->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    for (OnboardingFlowTile* tile : _tiles) {
        if (tile->isEnabled()) {
            tile->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Starts the flow at its first step. The draft is kept as it is, so values shared between flows,
// such as the setup text, carry over.
void OnboardingWizard::selectFlow(OnboardingFlow flow) {
    const std::size_t index = static_cast<std::size_t>(flow);
    // Relies on tiles and enum values sharing one order; a flow whose tile is disabled is ignored
    // even when this is called without a click.
    if (index < _tiles.size() && !_tiles[index]->isEnabled()) return;
    _flow = flow;
    _step = 0;
    _error.clear();
    redraw();
}

// Goes one step back, or from the first step back to the chooser. Only the second can lose input,
// so only there does it ask, and only when the flow holds a draft.
QCoro::Task<void> OnboardingWizard::requestBack() {
    // `_asking` stays set while a question is open, so a second press cannot stack another dialog
    // on top.
    if (_controller.isBusy() || _asking || !_flow) co_return;
    if (_step > 0) {
        // The choice was made by leaving step 0, so it is dropped on return; the path stays in the
        // draft and is checked again on the next press.
        if (*_flow == OnboardingFlow::restoreFromBackup) _controller.setupRestore().forgetChoice();
        _error.clear();
        --_step;
        redraw();
        co_return;
    }
    if (onboarding::selectedFlowHasDraft(_flow, _draft, _baseline)) {
        const QPointer<OnboardingWizard> self(this);
        _asking = true;
        ConfirmationRequest request = discardDraftRequest(
            QStringLiteral("Discard setup draft?"),
            QStringLiteral("This register setup draft has not been completed. Keep editing to preserve it, "
                           "or discard the draft and choose another setup path."));
        QCoro::Task<bool> answer = askAppConfirmation(this, std::move(request), QStringLiteral("discardSetupDraft"));
        const bool discard = co_await std::move(answer);
        if (!self) co_return;
        // Reset before the answer is looked at; otherwise "keep editing" would leave Back blocked
        // for good.
        _asking = false;
        if (!discard || !isStillShown()) co_return;
        // Clear first, then load, so the fields take over the reset values.
        onboarding::clearSelectedFlowDraft(_flow, _draft, _baseline);
        _fields->load();
    }
    _error.clear();
    _flow.reset();
    _step = 0;
    redraw();
}

// The single entry for moving on, whether by button or by a submitted field. Nothing here touches
// a member after the awaited step, so it needs no guarded pointer of its own.
QCoro::Task<void> OnboardingWizard::nextOrDone() {
    if (!_flow || _controller.isBusy()) co_return;
    // Removes the last refusal before checking again, so a step that now passes does not keep an
    // outdated message.
    _error.clear();
    redraw();
    switch (*_flow) {
        case OnboardingFlow::createNewShop:
            co_await createStep();
            break;
        case OnboardingFlow::joinExistingShop:
            co_await joinShop();
            break;
        case OnboardingFlow::recoverExistingShop:
            co_await recoverStep();
            break;
        case OnboardingFlow::importSetupPack:
            co_await importSetup();
            break;
        case OnboardingFlow::restoreFromBackup:
            co_await restoreStep();
            break;
    }
}

// The controller's commands return nothing, so success is read from its state: when the shop no
// longer needs onboarding there is nothing to report, otherwise the status message explains why.
void OnboardingWizard::takeOutcome() {
    if (_controller.onboarding().needsOwnerOnboarding()) setError(qs(_controller.statusMessage()));
}

// Steps 0 and 1 check the store and the owner and move on; step 2 checks the PIN and sends
// everything in one command. Nothing reaches the controller as a change before that last step.
QCoro::Task<void> OnboardingWizard::createStep() {
    // Asked again on each press, since the blocker may have appeared after the tile was chosen.
    if (const auto blocker = _controller.onboarding().createNewShopBlocker()) {
        setError(qs(*blocker));
        co_return;
    }
    const OnboardingDraft& d = _draft;
    if (_step == 0) {
        if (const auto refusal = onboarding::validateStoreStep(d)) {
            setError(*refusal);
            co_return;
        }
        _step = 1;
        redraw();
        co_return;
    }
    if (_step == 1) {
        // Blank comes before malformed, so an empty email is called missing and not invalid.
        if (onboarding::isBlank(d.ownerName)) {
            setError(QStringLiteral("Owner name is required."));
        } else if (onboarding::isBlank(d.ownerEmail)) {
            setError(QStringLiteral("Owner email is required for account setup."));
        } else if (!onboarding::isValidEmail(d.ownerEmail)) {
            setError(QStringLiteral("Enter a valid owner email."));
        } else {
            _step = 2;
            redraw();
        }
        co_return;
    }
    // The check ignores surrounding spaces, so " 1234 " passes; the lookup and the command below
    // therefore get the trimmed text.
    if (!onboarding::isFourDigitPin(d.staffPin)) {
        setError(QStringLiteral("PIN must be exactly 4 digits."));
        co_return;
    }
    if (!onboarding::pinsMatch(d.staffPin, d.staffPinConfirm)) {
        setError(QStringLiteral("PIN and confirmation do not match."));
        co_return;
    }
    // Comes last because the lookup makes sense only for a well-formed, confirmed PIN.
    if (_controller.signIn().isPinAlreadyAssigned(ss(d.staffPin.trimmed()))) {
        setError(QStringLiteral("This PIN is already used by another staff member."));
        co_return;
    }
    const QPointer<OnboardingWizard> self(this);
    // Arguments are made before the wait: temporaries inside a co_await expression are not safe with every compiler.
    OwnerOnboardingInput input{.storeName = ss(d.storeName),
                               .phone = ss(d.phone),
                               .address = ss(d.address),
                               .ownerName = ss(d.ownerName),
                               .ownerEmail = ss(d.ownerEmail),
                               .pin = ss(d.staffPin.trimmed()),
                               .taxProfileCode = ss(d.taxProfileCode),
                               .productEdition = d.productEdition};
    QCoro::Task<void> command = _controller.onboarding().completeOwnerOnboarding(std::move(input));
    co_await std::move(command);
    // The pointer is tested first: isStillShown() on a destroyed wizard would read freed memory.
    if (self && self->isStillShown()) self->takeOutcome();
}

// A flow of one step: setup code first, then the operator's details, then the command. The draft
// values are turned into strings of their own before the wait, so nothing reads the draft
// afterwards.
QCoro::Task<void> OnboardingWizard::joinShop() {
    const OnboardingDraft& d = _draft;
    if (onboarding::isBlank(d.setupText)) {
        setError(QStringLiteral("Setup code is required to join an existing shop."));
        co_return;
    }
    if (const auto refusal = onboarding::validateJoinedOperatorInput(d)) {
        setError(*refusal);
        co_return;
    }
    const QPointer<OnboardingWizard> self(this);
    QCoro::Task<void> command = _controller.shopJoining().joinExistingShopWithSetupCode(
        ss(d.deviceName), ss(d.localOperatorName), ss(d.localPin), ss(d.setupText));
    co_await std::move(command);
    if (self && self->isStillShown()) self->takeOutcome();
}

// Shows "Restoring shop records: 40 of 120" for 40 and 120, and hides text and bar when the total
// is 0 or less. The same sentence goes to the bar's accessible description, as its own text is
// switched off.
void OnboardingWizard::showRecoveryProgress(int done, int total) {
    const bool shown = total > 0;
    _recoveryProgressText->setVisible(shown);
    _recoveryProgress->setVisible(shown);
    if (!shown) return;
    const QString text = QStringLiteral("Restoring shop records: %1 of %2").arg(done).arg(total);
    _recoveryProgressText->setText(text);
    // The range must come first: QProgressBar ignores a value outside its current range, so 150 of
    // 200 would be lost on a bar still ending at 100.
    _recoveryProgress->setRange(0, total);
    _recoveryProgress->setValue(done);
    _recoveryProgress->setAccessibleDescription(text);
}

// Step 0 signs in and loads the branches, step 1 confirms a branch, and step 2 sets the new PIN
// and starts the recovery.
QCoro::Task<void> OnboardingWizard::recoverStep() {
    const OnboardingDraft& d = _draft;
    const QPointer<OnboardingWizard> self(this);
    CloudShopRecovery& recovery = _controller.cloudRecovery();
    if (_step == 0) {
        QCoro::Task<void> command =
            recovery.loadRecoverExistingShopOptions(ss(d.recoveryEmail), ss(d.recoveryPassword));
        co_await std::move(command);
        if (!self || !self->isStillShown()) co_return;
        const auto& options = recovery.cloudRecoveryOptions();
        // An empty list is treated as the failure, since the load command itself returns nothing;
        // the reason is then in the status message.
        if (!options.empty()) {
            // The first branch is preselected, so with a single branch the owner can simply
            // continue. load() follows because the draft was changed here and not by typing.
            _draft.selectedBranch = qs(options.front().id);
            _step = 1;
            _fields->load();
            redraw();
        } else {
            setError(qs(_controller.statusMessage()));
        }
        co_return;
    }
    if (_step == 1) {
        if (onboarding::isBlank(d.selectedBranch)) {
            setError(QStringLiteral("Choose the business branch for this PC."));
        } else {
            _step = 2;
            redraw();
        }
        co_return;
    }
    if (!onboarding::isFourDigitPin(d.newPin)) {
        setError(QStringLiteral("PIN must be exactly 4 digits."));
        co_return;
    }
    if (!onboarding::pinsMatch(d.newPin, d.newPinConfirm)) {
        setError(QStringLiteral("PIN and confirmation do not match."));
        co_return;
    }
    // The write keeps the window painting between its steps; the owner waits on its progress.
    recovery.setBaselineProgressListener([self](int done, int total) {
        if (self) self->showRecoveryProgress(done, total);
    });
    QCoro::Task<void> command = recovery.recoverExistingShopFromCloud(ss(d.deviceName), ss(d.selectedBranch),
                                                                      ss(d.recoveryOwnerName), ss(d.newPin.trimmed()));
    co_await std::move(command);
    if (!self) co_return;
    // Taken off after success and failure alike, before the progress is hidden, so a late report
    // cannot bring the bar back.
    recovery.setBaselineProgressListener({});
    showRecoveryProgress(0, 0);
    // The progress is put away even on a hidden wizard, but an outcome is shown only on a visible
    // one.
    if (isStillShown()) takeOutcome();
}

// Accepts a chosen file or pasted details and needs at least one. The conditional further down
// evaluates just one branch, so only one of the two import commands is ever started.
QCoro::Task<void> OnboardingWizard::importSetup() {
    const OnboardingDraft& d = _draft;
    const QString file = d.selectedSetupFile.trimmed();
    if (file.isEmpty() && d.setupText.trimmed().isEmpty()) {
        setError(QStringLiteral("Choose a setup file or paste the setup details."));
        co_return;
    }
    if (const auto refusal = onboarding::validateJoinedOperatorInput(d)) {
        setError(*refusal);
        co_return;
    }
    ShopJoining& joining = _controller.shopJoining();
    // The confirmation is demanded only when this register already holds active data; its value is
    // passed on to the import in either case.
    if (joining.hasActiveLocalDataBeforeImport() && !d.localDataConfirmed) {
        setError(QString::fromLatin1(OnboardingFields::kLocalDataSentence));
        co_return;
    }
    const QString trimmedDevice = d.deviceName.trimmed();
    // A blank name gets the fallback, so "   " becomes "Linked cashier device" while " Till 3 "
    // becomes "Till 3".
    const std::string device = trimmedDevice.isEmpty() ? std::string("Linked cashier device") : ss(trimmedDevice);
    const QPointer<OnboardingWizard> self(this);
    // A chosen file wins over pasted details.
    QCoro::Task<void> command =
        !file.isEmpty()
            ? joining.importDeviceSetupPackFile(d.localDataConfirmed, device, ss(file), ss(d.localOperatorName),
                                                ss(d.localPin))
            : joining.joinExistingShopWithSetupPackJson(d.localDataConfirmed, device, ss(d.localOperatorName),
                                                        ss(d.localPin), ss(d.setupText.trimmed()));
    co_await std::move(command);
    if (self && self->isStillShown()) self->takeOutcome();
}

// Step 0 has the backup checked and chosen, step 1 restores it. The chosen backup lives in the
// controller's setupRestore(), not in the draft, so both places must agree before the restore
// starts.
QCoro::Task<void> OnboardingWizard::restoreStep() {
    SetupRestore& restore = _controller.setupRestore();
    if (_step == 0) {
        if (onboarding::isBlank(_draft.selectedBackup)) {
            setError(QString::fromLatin1(SetupRestore::kNoChoice.data(), SetupRestore::kNoChoice.size()));
        } else if (restore.chooseBackup(ss(_draft.selectedBackup.trimmed()))) {
            _step = 1;
            // refresh() and not load(): the draft is unchanged, only the controller's chosen
            // backup is new.
            _fields->refresh();
            redraw();
        } else {
            setError(qs(_controller.statusMessage()));
        }
        co_return;
    }
    // The choice can be gone by now although the step says otherwise; the wizard then returns to
    // step 0 so that a backup is picked again.
    if (!restore.chosenBackup()) {
        _step = 0;
        redraw();
        co_return;
    }
    const QPointer<OnboardingWizard> self(this);
    // A backup that nothing can vouch for is restored only when asked for twice, as in Backup & Sync.
    if (!restore.chosenBackup()->checksumVerified) {
        if (_asking) co_return;
        // Shares the flag with requestBack(), so Back cannot leave the flow while this question is
        // open.
        _asking = true;
        ConfirmationRequest request{.title = qs(std::string(BackupRestoreFlow::kUnverifiedQuestion)),
                                    .message = qs(std::string(BackupRestoreFlow::kUnverifiedDetail)),
                                    .icon = AppIcon::warning,
                                    .confirmLabel = QStringLiteral("Restore anyway"),
                                    .confirmIcon = AppIcon::restart,
                                    .tone = StatusTone::danger,
                                    .maxWidth = 560};
        QCoro::Task<bool> answer = askAppConfirmation(this, std::move(request), QStringLiteral("unverifiedBackupQuestion"));
        const bool confirmed = co_await std::move(answer);
        if (!self) co_return;
        _asking = false;
        if (!confirmed || !isStillShown()) co_return;
    }
    QCoro::Task<bool> command = restore.restoreChosenBackup(ss(_draft.restoreRegisterName));
    const bool restored = co_await std::move(command);
    // Restored: the shell opens the shop at its PIN login. A restore that failed half-way leaves the restart screen.
    if (restored || !self || !self->isStillShown() || _controller.restartRequired()) co_return;
    setError(qs(_controller.statusMessage()));
}

// Puts the picked path into the draft. An empty result means cancelled or refused by pickPath(),
// and then draft and error stay as they were.
QCoro::Task<void> OnboardingWizard::pickSetupPackFile() {
    const QPointer<OnboardingWizard> self(this);
    QCoro::Task<QString> picked = pickPath(QStringLiteral("Choose setup file"), QStringLiteral("chooseSetupFileDialog"),
                                           QStringLiteral("Setup files (*.json)"), QFileDialog::ExistingFile);
    const QString chosen = co_await std::move(picked);
    if (!self || chosen.isEmpty()) co_return;
    _draft.selectedSetupFile = chosen;
    _error.clear();
    _fields->load();
    redraw();
}

// One QFileDialog mode picks either files or folders, so the two kinds of backup need separate
// dialogs; both end in the same draft value.
QCoro::Task<void> OnboardingWizard::pickBackup(bool folder) {
    const QPointer<OnboardingWizard> self(this);
    QCoro::Task<QString> picked =
        folder ? pickPath(QStringLiteral("Choose backup folder"), QStringLiteral("chooseBackupFolderDialog"), QString(),
                          QFileDialog::Directory)
               : pickPath(QStringLiteral("Choose backup file"), QStringLiteral("chooseBackupFileDialog"),
                          QStringLiteral("Backups (*.db);;All files (*)"), QFileDialog::ExistingFile);
    const QString chosen = co_await std::move(picked);
    if (!self || chosen.isEmpty()) co_return;
    _draft.selectedBackup = chosen;
    _error.clear();
    _fields->load();
    redraw();
}

// Opens a file dialog and resumes with the path, or with an empty text when nothing was picked.
// The texts are taken by value because a coroutine keeps its own copies, while references could
// dangle during the wait.
QCoro::Task<QString> OnboardingWizard::pickPath(QString title, QString objectName, QString filter,
                                                QFileDialog::FileMode mode) {
    // One picker at a time, and none while a command runs, as the command may depend on the draft
    // values already sent.
    if (_picking || _controller.isBusy()) co_return QString();
    const QPointer<OnboardingWizard> self(this);
    _picking = true;
    auto* dialog = new QFileDialog(this, title, QString(), filter);
    dialog->setObjectName(objectName);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
    // Shared by the handler and this coroutine, so the path can be read whichever of dialog and
    // coroutine ends first.
    auto chosen = std::make_shared<QString>();
    // The signal comes only when the dialog is accepted, so cancelling leaves the text empty.
    connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { *chosen = path; });
    QCoro::Task<int> answer = awaitDialog(dialog);
    (void)co_await std::move(answer);
    if (!self) co_return QString();
    // Reset before the checks below, so a cancelled dialog does not block the next one.
    _picking = false;
    // Trimmed only to test for blank; the path is returned untouched because spaces can belong to
    // a file name.
    if (chosen->trimmed().isEmpty() || !isStillShown()) co_return QString();
    co_return *chosen;
}

}  // namespace pos

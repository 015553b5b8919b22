/*
 * Edits the shop's profile and its desktop workspace as commands run by the context's guard. Each
 * command makes its checks first, builds a changed copy of the profile, hands it to the repository
 * and only then replaces the profile in the context, so a save that throws leaves the old one in
 * memory. A profile save also queues a sync task, lets the terminal label follow the shop's name
 * and writes audit events.
 */
#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/entities/prepared_mutable_sync_mutation.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/status_text.h"
#include "core_domain/text.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/identity/local_identity.h"

namespace pos {

namespace {

constexpr std::string_view kStoreProfileAction = "Store profile update";
constexpr std::string_view kWorkspaceAction = "Desktop workspace selection";

// Text of spaces alone becomes an explicit "no value" instead of an empty string, so an optional
// profile field holds either trimmed text or nothing.
Clearable<std::string> trimmedOrCleared(const std::string& value) {
    const std::string trimmed = text::trim(value);
    return trimmed.empty() ? Clearable<std::string>(std::nullopt) : Clearable<std::string>(trimmed);
}

}  // namespace

void BackOffice::followShopNameInTerminalLabel(const std::string& oldName, const std::string& newName) {
    // Only the label set up with the shop follows; one a person chose stays as it is.
    const TerminalProfile& terminal = _context.terminalProfile;
    // The label is compared with the one built from the old name, so the caller must pass the name
    // from before the save. A label that differs in more than surrounding spaces counts as chosen
    // by a person.
    if (oldName == newName || text::trim(terminal.deviceLabel) != LocalIdentity::shopTerminalLabel(oldName)) return;
    const TerminalProfile next = terminal.copyWith({.deviceLabel = LocalIdentity::shopTerminalLabel(newName)});
    _context.repository->saveTerminalProfile(next);
    _context.terminalProfile = next;
}

// Covers every field that toMap writes, so a change to a field the editor does not show also
// changes the fingerprint.
std::string BackOffice::storeProfileEditFingerprint() const {
    return crypto::sha256Hex(json::compact(_context.storeProfile.toMap()));
}

// Not a coroutine itself: the guard's own frame keeps the command settings and the work alive until the save ends.
QCoro::Task<bool> BackOffice::saveStoreProfile(StoreProfileInput input) {
    CommandSpec spec{.action = "Store profile save",
                     .busyText = "Store profile save paused while another action finishes.",
                     .reasonForm = FailureReasonForm::sanitized};
    return _context.guard().run(std::move(spec), [this, input = std::move(input)]() -> QCoro::Task<void> {
        const std::string action(kStoreProfileAction);
        // These checks, like the validation below, throw before anything is written, so a refused
        // save leaves the store and the context as they were.
        _context.guard().requirePermission(StaffPermission::settings, action);
        _context.guard().requireBusinessWriteAllowed(action);
        requireLanMainForSharedAdministration(action);
        if (_identity.hasCloudIdentityLink()) {
            throw StateError(
                "Business profile, receipt and tax identity for a cloud-linked shop are managed in Tenant Admin.");
        }
        // The input carries the fingerprint of the profile the editor started from. If two editors
        // open on the same profile and the first saves a new phone number, the hash moves and the
        // second is refused instead of putting the old number back.
        if (input.expectedFingerprint != storeProfileEditFingerprint()) {
            throw StateError("Store profile changed while this editor was open. Review the latest values and retry.");
        }

        // The name is trimmed before it is checked, so the text validated is the very text saved.
        const std::string name = text::trim(input.name);
        validateSettingsText(name, "Business name", 120, false);
        validateSettingsText(input.phone, "Phone", 40);
        validateSettingsText(input.email, "Email", 120);
        validateSettingsText(input.address, "Address", 180);
        validateSettingsText(input.mobileMoneyNumber, "Mobile money number", 40);
        validateSettingsText(input.receiptFooter, "Receipt footer", 500);
        validateSettingsText(input.taxDisplayName, "Tax label", 80);
        validateSettingsText(input.taxRegistrationNumber, "Tax registration number", 80);

        const StoreProfile& current = _context.storeProfile;
        const std::string email = text::trim(input.email);
        // A stored email can be replaced but not removed; a shop that never had one may leave the
        // field blank, and then the form check below is skipped.
        if (email.empty() && !text::isBlankOrNull(current.email)) {
            throw StateError("Owner/admin email must stay valid until cloud web portal setup is complete.");
        }
        if (!email.empty() && !text::isEmailForm(email)) throw StateError("Enter a valid owner/admin email address.");

        // Starts from the current profile, so what this editor does not offer, such as the
        // workspace, is carried over.
        const StoreProfile profile =
            current.copyWith({.name = name,
                              .phone = trimmedOrCleared(input.phone),
                              .email = trimmedOrCleared(input.email),
                              .address = trimmedOrCleared(input.address),
                              .mobileMoneyNumber = trimmedOrCleared(input.mobileMoneyNumber),
                              .receiptFooter = trimmedOrCleared(input.receiptFooter),
                              .taxDisplayName = trimmedOrCleared(input.taxDisplayName),
                              .taxRegistrationNumber = trimmedOrCleared(input.taxRegistrationNumber)});
        // A register that gets here is neither a LAN client nor cloud-linked: every save queues a "store" task.
        const PreparedMutableSyncMutation prepared = prepareUpdateTask(profile.id, "store", profile.toMap());
        // The profile and its queued task go to the repository in one batch, so neither is handed
        // over without the other.
        ScopedMutationBatch batch{.storeProfile = profile};
        batch.addPreparedMutation(prepared);
        // Has to be a copy: `current` refers to the context's profile, which is overwritten two
        // statements below. Read after that, the old name would equal the new one and the label
        // would never follow.
        const std::string oldName = current.name;
        _context.repository->commitScopedMutationBatch(batch);
        _context.storeProfile = profile;
        followShopNameInTerminalLabel(oldName, profile.name);

        AuditTrail& trail = _context.audit();
        // The name and phone are recorded as they are, a missing phone as null. Email, receipt
        // footer and tax identity are recorded only as set or not, and taxProfileSet is true when
        // either of the two tax fields has a value.
        trail.recordAfterCommit(
            {.eventType = "store.updated",
             .entityType = "store",
             .entityId = profile.id,
             .details = JsonMap{{"name", profile.name},
                                {"phone", profile.phone ? JsonMap(*profile.phone) : JsonMap()},
                                {"emailSet", profile.email.has_value()},
                                {"receiptFooterSet", profile.receiptFooter.has_value()},
                                {"taxProfileSet", profile.taxDisplayName || profile.taxRegistrationNumber}}});
        // The new task can take the place of earlier ones. A second event then gives their number
        // and the id of the task that replaced them.
        if (!prepared.resolutionRecords.empty()) {
            trail.recordAfterCommit({.eventType = "sync_queue.superseded",
                                     .entityType = "store",
                                     .entityId = profile.id,
                                     .details = JsonMap{{"supersededCount", prepared.resolutionRecords.size()},
                                                        {"replacementTaskId", prepared.task.id}}});
        }
        _context.setStatus("Store profile updated");
        // Makes the lambda a coroutine, as it awaits nothing: the errors thrown above then travel
        // in the returned task instead of leaving the call itself.
        co_return;
    });
}

QCoro::Task<bool> BackOffice::setDesktopProductEdition(DesktopProductEdition edition) {
    // The busy refusal says so: a silent one would leave an earlier success on the status line.
    CommandSpec spec{.action = "Desktop workspace change",
                     .busyText = std::string(kWorkspaceAction) + " paused while another action finishes.",
                     .reasonForm = FailureReasonForm::sanitized};
    return _context.guard().run(std::move(spec), [this, edition]() -> QCoro::Task<void> {
        const std::string action(kWorkspaceAction);
        _context.guard().requirePermission(StaffPermission::settings, action);
        // A read-only support session must not switch the shop's workspace either.
        _context.guard().requireBusinessWriteAllowed(action);
        // Only the workspace differs in the copy. Unlike a profile save, this asks for no
        // fingerprint and has no cloud-link check, so a cloud-linked shop can switch too, and no
        // sync task is prepared here.
        const StoreProfile profile = _context.storeProfile.copyWith({.desktopProductEdition = edition});
        _context.repository->saveStoreProfile(profile);
        _context.storeProfile = profile;
        _context.setStatus("Desktop workspace changed to " + std::string(label(edition)) + ".");
        co_return;
    });
}

// The same list for everyone; whether the operator may choose from it is answered by
// canConfigureDesktopEdition.
std::vector<DesktopProductEdition> BackOffice::availableDesktopProductEditions() {
    return {DesktopProductEdition::pos, DesktopProductEdition::hotel, DesktopProductEdition::posHotel};
}

bool BackOffice::canConfigureDesktopEdition() const {
    return _context.operatorHasPermission(StaffPermission::settings);
}

// Codes match exactly, in lower case. Any other code is shown in capitals, so "fr" gives "FR", and
// an empty code gives an empty label.
std::string BackOffice::languageLabel() const {
    const std::string& code = _systemSettings.languageCode;
    if (code == "en") return "English";
    if (code == "tw") return "Twi";
    if (code == "ee") return "Ewe";
    return text::asciiUpper(code);
}

}  // namespace pos

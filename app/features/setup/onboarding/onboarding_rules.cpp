/*
 * Holds the rules and wording of the first-run wizard as free functions that keep no state: they
 * read an OnboardingDraft, and only clearSelectedFlowDraft changes one. A flow and step select the
 * header texts, and a flow alone selects its description. selectedFlowHasDraft and
 * clearSelectedFlowDraft form a pair over the same fields, so a draft just cleared counts as
 * untouched. The validators return the first problem as a sentence to show, or nullopt when the
 * input passes, and build on the small PIN and blank-text checks.
 */
#include "features/setup/onboarding/onboarding_rules.h"

#include <utility>

#include "core_domain/status_text.h"

namespace pos::onboarding {

// Rewords a message by running each pair of the table over the whole text. The longer "QR setup
// payload" has to come before "setup payload": the other way round, "QR setup payload" would end
// as "QR setup details" instead of "Setup details". For example, "Operator name is required."
// comes out as "Staff member name is required."
QString safeMessage(const QString& message) {
    // In order, each on the result of the one before; case-sensitive, inside longer words too.
    static const std::pair<const char*, const char*> kReplacements[] = {
        {"/admin/login", "the online account"},
        {"web portal", "online account"},
        {"Web admin account", "Online account"},
        {"owner/admin", "owner"},
        {"Owner/admin", "Owner"},
        {"operator", "staff member"},
        {"Operator", "Staff member"},
        {"QR setup payload", "Setup details"},
        {"setup payload", "setup details"},
    };
    QString out = message;
    for (const auto& [from, to] : kReplacements) {
        out.replace(QLatin1String(from), QLatin1String(to), Qt::CaseSensitive);
    }
    return out;
}

// Spaces around the PIN are ignored, those inside are not: " 0427 " passes, while "04 7" has the
// right length but fails on the space. The PIN stays text throughout, so leading zeros count as
// digits.
bool isFourDigitPin(const QString& pin) {
    const QString trimmed = pin.trimmed();
    if (trimmed.size() != 4) return false;
    for (const QChar c : trimmed) {
        // Compares with the plain characters 0 to 9 because QChar::isDigit would also accept
        // digits of other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// Two blank entries match as well, so this proves nothing about the PIN itself; check it with
// isFourDigitPin first.
bool pinsMatch(const QString& pin, const QString& confirmation) { return pin.trimmed() == confirmation.trimmed(); }

// Outer spaces are forgiven, but whitespace within the address is refused here before the form
// check sees it.
bool isValidEmail(const QString& email) {
    const QString trimmed = email.trimmed();
    for (const QChar c : trimmed) {
        if (c.isSpace()) return false;
    }
    return text::isEmailForm(trimmed.toStdString());
}

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// The step is not range-checked: 0 or less gives the first texts, 1 the second, and 2 or more the
// third. The join and import flows ignore it. Values fill the header by position, so their order
// must follow the members of OnboardingFlowHeader.
OnboardingFlowHeader flowHeader(OnboardingFlow flow, int step) {
    const auto pick = [step](const char* a, const char* b, const char* c) {
        return QString::fromLatin1(step <= 0 ? a : step == 1 ? b : c);
    };
    switch (flow) {
        case OnboardingFlow::createNewShop:
            return {pick("Store details", "Owner access", "Staff PIN"),
                    QStringLiteral("New store"),
                    StatusTone::info,
                    step <= 0   ? AppIcon::store
                    : step == 1 ? AppIcon::person
                                : AppIcon::lock,
                    {QStringLiteral("Store"), QStringLiteral("Owner"), QStringLiteral("PIN")},
                    step >= 2 ? QStringLiteral("Done") : QStringLiteral("Next")};
        case OnboardingFlow::joinExistingShop:
            return {QStringLiteral("Join existing shop"),
                    QStringLiteral("Join device"),
                    StatusTone::info,
                    AppIcon::desktop,
                    {QStringLiteral("Code"), QStringLiteral("Device"), QStringLiteral("Join")},
                    QStringLiteral("Join shop")};
        case OnboardingFlow::recoverExistingShop:
            return {pick("Owner login", "Choose business branch", "Create local PIN"),
                    QStringLiteral("Recovery"),
                    StatusTone::info,
                    AppIcon::download,
                    {QStringLiteral("Login"), QStringLiteral("Branch"), QStringLiteral("PIN")},
                    step >= 2 ? QStringLiteral("Done") : QStringLiteral("Next")};
        case OnboardingFlow::importSetupPack:
            return {QStringLiteral("Import setup file"),
                    QStringLiteral("Setup"),
                    StatusTone::info,
                    AppIcon::fileOpen,
                    {QStringLiteral("File"), QStringLiteral("Device"), QStringLiteral("Import")},
                    QStringLiteral("Import")};
        case OnboardingFlow::restoreFromBackup:
            // The third title repeats the second because pick needs three texts; from step 1 on,
            // both the title and the button stay the same.
            return {pick("Choose backup", "Check backup", "Check backup"),
                    QStringLiteral("Protected"),
                    StatusTone::warning,
                    AppIcon::restart,
                    {QStringLiteral("Backup"), QStringLiteral("Check"), QStringLiteral("Sign in")},
                    step >= 1 ? QStringLiteral("Restore backup") : QStringLiteral("Next")};
    }
    // Reached only by a value that matches no case. Leaving out a default lets compiler switch
    // warnings point at a newly added flow.
    return {};
}

QString flowDescription(OnboardingFlow flow) {
    switch (flow) {
        case OnboardingFlow::createNewShop:
            return QStringLiteral("Set up this shop and create the owner PIN.");
        case OnboardingFlow::joinExistingShop:
            return QStringLiteral("Use a setup code, QR code, setup file, or cloud login from the main device.");
        case OnboardingFlow::recoverExistingShop:
            return QStringLiteral("Sign in, choose the branch, and create the local PIN.");
        case OnboardingFlow::importSetupPack:
            return QStringLiteral("Import a prepared setup file safely.");
        case OnboardingFlow::restoreFromBackup:
            return QStringLiteral("Choose the shop's backup, check it, then sign in with a staff PIN from it.");
    }
    return {};
}

namespace {

// Names and setup text count only when they hold more than whitespace, whereas a single space in a
// PIN field already counts as input.
bool joinFieldsHaveDraft(const OnboardingDraft& d) {
    return !isBlank(d.setupText) || d.deviceName.trimmed() != QLatin1String(OnboardingDraft::kDefaultDeviceName) ||
           !isBlank(d.localOperatorName) || !d.localPin.isEmpty() || !d.localPinConfirm.isEmpty();
}

// Must reset the same five fields that joinFieldsHaveDraft tests. The join and import flows share
// them, so clearing either flow also empties these entries for the other.
void clearJoinFields(OnboardingDraft& d) {
    d.setupText.clear();
    d.deviceName = QString::fromLatin1(OnboardingDraft::kDefaultDeviceName);
    d.localOperatorName.clear();
    d.localPin.clear();
    d.localPinConfirm.clear();
}

}  // namespace

// Tells whether the flow holds input that clearing would lose; without a flow there is none. Store
// name, phone and address are compared untrimmed with the baseline, so prefilled values do not
// count as input but one added space does.
bool selectedFlowHasDraft(std::optional<OnboardingFlow> flow, const OnboardingDraft& d,
                          const CreateShopBaseline& baseline) {
    if (!flow) return false;
    switch (*flow) {
        case OnboardingFlow::createNewShop:
            return d.storeName != baseline.storeName || d.phone != baseline.phone || d.address != baseline.address ||
                   !isBlank(d.ownerName) || !isBlank(d.ownerEmail) || !d.staffPin.isEmpty() ||
                   !d.staffPinConfirm.isEmpty() ||
                   d.taxProfileCode != QLatin1String(OnboardingDraft::kDefaultTaxProfile) ||
                   d.productEdition != baseline.productEdition;
        case OnboardingFlow::joinExistingShop:
            return joinFieldsHaveDraft(d);
        case OnboardingFlow::recoverExistingShop:
            return !isBlank(d.recoveryEmail) || !d.recoveryPassword.isEmpty() || !isBlank(d.recoveryOwnerName) ||
                   !d.newPin.isEmpty() || !d.newPinConfirm.isEmpty() || !isBlank(d.selectedBranch);
        case OnboardingFlow::importSetupPack:
            // Text entered in the join flow makes this flow report a draft too, while a chosen
            // setup file does not affect the join flow.
            if (!isBlank(d.selectedSetupFile) || joinFieldsHaveDraft(d)) return true;
            return d.localDataConfirmed;
        case OnboardingFlow::restoreFromBackup:
            return !isBlank(d.selectedBackup) || !isBlank(d.restoreRegisterName);
    }
    return false;
}

// Each case resets exactly the fields that selectedFlowHasDraft tests for that flow. A field added
// to only one of the two functions would either be lost without notice or still be reported after
// clearing.
void clearSelectedFlowDraft(std::optional<OnboardingFlow> flow, OnboardingDraft& d,
                            const CreateShopBaseline& baseline) {
    if (!flow) return;
    switch (*flow) {
        case OnboardingFlow::createNewShop:
            // Back to the baseline rather than to empty, since a blank value would differ from a
            // prefilled one and count as input again.
            d.storeName = baseline.storeName;
            d.phone = baseline.phone;
            d.address = baseline.address;
            d.ownerName.clear();
            d.ownerEmail.clear();
            d.staffPin.clear();
            d.staffPinConfirm.clear();
            d.taxProfileCode = QString::fromLatin1(OnboardingDraft::kDefaultTaxProfile);
            d.productEdition = baseline.productEdition;
            return;
        case OnboardingFlow::joinExistingShop:
            clearJoinFields(d);
            return;
        case OnboardingFlow::recoverExistingShop:
            d.recoveryEmail.clear();
            d.recoveryPassword.clear();
            d.recoveryOwnerName.clear();
            d.newPin.clear();
            d.newPinConfirm.clear();
            d.selectedBranch.clear();
            return;
        case OnboardingFlow::importSetupPack:
            d.selectedSetupFile.clear();
            clearJoinFields(d);
            d.localDataConfirmed = false;
            return;
        case OnboardingFlow::restoreFromBackup:
            d.selectedBackup.clear();
            d.restoreRegisterName.clear();
            return;
    }
}

// Checks run in order and stop at the first failure, so the user sees one problem at a time.
std::optional<QString> validateJoinedOperatorInput(const OnboardingDraft& d) {
    if (isBlank(d.localOperatorName)) return QStringLiteral("Operator name is required.");
    // The length is taken after trimming, in UTF-16 units: 120 passes, 121 is refused.
    if (d.localOperatorName.trimmed().size() > 120)
        return QStringLiteral("Operator name cannot exceed 120 characters.");
    if (!isFourDigitPin(d.localPin)) return QStringLiteral("PIN must be exactly 4 digits.");
    // Safe from the blank-matches-blank case because the PIN has already passed the digit check;
    // "1234" with "1243" ends here.
    if (!pinsMatch(d.localPin, d.localPinConfirm)) return QStringLiteral("PIN and confirmation do not match.");
    return std::nullopt;
}

// Only the store name and phone are required; other store details are not checked here.
std::optional<QString> validateStoreStep(const OnboardingDraft& d) {
    if (isBlank(d.storeName) || isBlank(d.phone)) return QStringLiteral("Store name and phone number are required.");
    // The name is refused whole, never cut: a cut name would print on every receipt unnoticed.
    if (d.storeName.trimmed().size() > kStoreNameLimit)
        return QStringLiteral("Store name cannot exceed %1 characters.").arg(kStoreNameLimit);
    return std::nullopt;
}

}  // namespace pos::onboarding

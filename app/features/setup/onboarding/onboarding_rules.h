#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core_domain/enums/desktop_product_edition.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"

namespace pos {

namespace onboarding {
inline constexpr int kStoreNameLimit = 160;
}

// The five ways the first-run wizard sets a register up; never stored.
enum class OnboardingFlow { createNewShop, joinExistingShop, recoverExistingShop, importSetupPack, restoreFromBackup };

// What the wizard has collected. Join and import share the setup text; join, import and recover share the device
// (register) name. Text values are kept exactly as typed.
struct OnboardingDraft {
    static constexpr const char* kDefaultDeviceName = "Cashier 2";
    static constexpr const char* kDefaultTaxProfile = "universal_flexible";

    QString storeName{};
    QString phone{};
    QString address{};
    QString ownerName{};
    QString ownerEmail{};
    QString staffPin{};
    QString staffPinConfirm{};
    QString taxProfileCode = QString::fromLatin1(kDefaultTaxProfile);
    DesktopProductEdition productEdition = DesktopProductEdition::pos;
    QString setupText{};
    QString deviceName = QString::fromLatin1(kDefaultDeviceName);
    QString localOperatorName{};
    QString localPin{};
    QString localPinConfirm{};
    QString recoveryEmail{};
    QString recoveryPassword{};
    QString recoveryOwnerName{};
    QString newPin{};
    QString newPinConfirm{};
    QString selectedBranch{};
    QString selectedSetupFile{};
    bool localDataConfirmed = false;
    // The backup file or folder the restore flow checks, and the name this register takes (blank: the name the
    // backup's register had).
    QString selectedBackup{};
    QString restoreRegisterName{};

    bool operator==(const OnboardingDraft&) const = default;
};

// The create flow's values as filled in when the wizard started: what "unchanged" means for its draft test.
struct CreateShopBaseline {
    QString storeName{};
    QString phone{};
    QString address{};
    DesktopProductEdition productEdition = DesktopProductEdition::pos;
};

// The heading of the selected flow's card at a step.
struct OnboardingFlowHeader {
    QString title;
    QString badge;
    StatusTone tone = StatusTone::info;
    AppIcon icon = AppIcon::none;
    std::vector<QString> stepLabels;
    QString primaryLabel;
};

namespace onboarding {

// Administrator wording in a controller message made plain for whoever sets the register up.
QString safeMessage(const QString& message);
// Trimmed, exactly four of 0-9.
bool isFourDigitPin(const QString& pin);
// The trimmed texts are equal.
bool pinsMatch(const QString& pin, const QString& confirmation);
// The trimmed text: one "@" with something before it, no white space, and after it a "." with something on each side.
bool isValidEmail(const QString& email);
bool isBlank(const QString& text);

OnboardingFlowHeader flowHeader(OnboardingFlow flow, int step);
QString flowDescription(OnboardingFlow flow);
// True when the selected flow holds input worth asking about before it is dropped.
bool selectedFlowHasDraft(std::optional<OnboardingFlow> flow, const OnboardingDraft& draft,
                          const CreateShopBaseline& baseline);
// Resets the selected flow's values (the register name of the recover flow stays).
void clearSelectedFlowDraft(std::optional<OnboardingFlow> flow, OnboardingDraft& draft,
                            const CreateShopBaseline& baseline);
// The operator check of the join and import flows; none when the input passes.
std::optional<QString> validateJoinedOperatorInput(const OnboardingDraft& draft);
// The store step's check of a new shop; none when the input passes.
std::optional<QString> validateStoreStep(const OnboardingDraft& draft);

}  // namespace onboarding
}  // namespace pos

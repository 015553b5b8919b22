/*
 * Fixes the rules of first-run setup that need no window: plain wording for controller messages,
 * PIN and e-mail checks, what counts as unsaved typing in each flow, and the order in which a
 * joining operator's input is refused. The tests call the rule functions directly with values,
 * mostly from tables whose rows do not depend on each other, and print the row's input or name
 * when it fails. The draft test also ties two functions together, since what one clears the other
 * should no longer report.
 */
#include "features/setup/onboarding/onboarding_rules.h"

#include <gtest/gtest.h>

namespace pos {
namespace {

// Replacements work on plain substrings, so longer phrases have to be handled before the shorter
// ones inside them. Were "setup payload" replaced first, "QR setup payload" would end as "QR setup
// details" instead of "Setup details".
TEST(OnboardingRules, ControllerWordingIsMadePlainInOrder) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Owner/admin email is required for web portal login", "Owner email is required for online account login"},
        {"Operator name is required.", "Staff member name is required."},
        {"This PIN is already used by another operator.", "This PIN is already used by another staff member."},
        {"Paste the QR setup payload here", "Paste the Setup details here"},
        {"The setup payload expired.", "The setup details expired."},
        {"Sign in at /admin/login first", "Sign in at the online account first"},
        {"Web admin account locked", "Online account locked"},
        {"Enter a valid owner/admin email.", "Enter a valid owner email."},
        // Inside longer words too, and the case must match exactly.
        {"cooperators OPERATOR", "costaff members OPERATOR"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(onboarding::safeMessage(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(OnboardingRules, PinAndEmailChecks) {
    // Outer blanks are ignored and the leading zero counts, so a PIN has to be handled as text,
    // never as a number.
    EXPECT_TRUE(onboarding::isFourDigitPin(QStringLiteral(" 0420 ")));
    // The four blanks have the right length but trim to nothing. The last entry is four
    // Arabic-Indic digits, which a Unicode digit test would accept; only 0 to 9 may pass.
    for (const char* bad : {"123", "12345", "12a4", "", "    ", "١٢٣٤"}) {
        EXPECT_FALSE(onboarding::isFourDigitPin(QString::fromUtf8(bad))) << bad;
    }
    // Both sides are trimmed before they are compared, so a stray blank in either field is no
    // mismatch.
    EXPECT_TRUE(onboarding::pinsMatch(QStringLiteral("2468 "), QStringLiteral(" 2468")));
    EXPECT_FALSE(onboarding::pinsMatch(QStringLiteral("2468"), QStringLiteral("2469")));

    for (const char* good : {"ama@shop.gh", " ama@mail.shop.gh ", "a@b.c"}) {
        EXPECT_TRUE(onboarding::isValidEmail(QString::fromUtf8(good))) << good;
    }
    // The domain needs a dot with text on both sides of it, there must be exactly one @ with
    // something before it, and blanks are refused inside the address though allowed around it.
    for (const char* bad :
         {"ama@shop", "ama@shop.", "ama@.gh", "@shop.gh", "ama@@shop.gh", "a ma@shop.gh", "ama@shop.gh@x.y", ""}) {
        EXPECT_FALSE(onboarding::isValidEmail(QString::fromUtf8(bad))) << bad;
    }
}

TEST(OnboardingRules, WhatCountsAsADraftAndWhatClearingKeeps) {
    // The trailing space in the store name matters: the row that trims it must count as a draft,
    // which shows that this field is compared exactly with the baseline.
    const CreateShopBaseline baseline{QStringLiteral("Adom Provisions "), QStringLiteral("024 555 0101"), QString(),
                                      DesktopProductEdition::pos};
    OnboardingDraft start;
    // The draft starts with the baseline's own values, as an untouched form would, so prefilled
    // text is not taken for typing.
    start.storeName = baseline.storeName;
    start.phone = baseline.phone;

    using Edit = void (*)(OnboardingDraft&);
    // The rows show that fields differ in how blanks count. Blank names and setup text are no
    // draft, but a single space in a PIN or password field is. The joining device name is trimmed
    // and compared with its default, so " Cashier 2 " is unchanged. Typing that belongs to another
    // flow is ignored.
    const struct {
        const char* name;
        OnboardingFlow flow;
        Edit edit;
        bool draft;
    } cases[] = {
        {"create untouched", OnboardingFlow::createNewShop, [](OnboardingDraft&) {}, false},
        {"create store name trimmed differs", OnboardingFlow::createNewShop,
         [](OnboardingDraft& d) { d.storeName = d.storeName.trimmed(); }, true},
        {"create owner name blank", OnboardingFlow::createNewShop, [](OnboardingDraft& d) { d.ownerName = "  "; },
         false},
        {"create PIN of spaces", OnboardingFlow::createNewShop, [](OnboardingDraft& d) { d.staffPinConfirm = " "; },
         true},
        {"create tax profile", OnboardingFlow::createNewShop,
         [](OnboardingDraft& d) { d.taxProfileCode = "ghana_vat_2026"; }, true},
        {"create product mode", OnboardingFlow::createNewShop,
         [](OnboardingDraft& d) { d.productEdition = DesktopProductEdition::hotel; }, true},
        {"join untouched", OnboardingFlow::joinExistingShop, [](OnboardingDraft&) {}, false},
        {"join device name padded", OnboardingFlow::joinExistingShop,
         [](OnboardingDraft& d) { d.deviceName = " Cashier 2 "; }, false},
        {"join device name changed", OnboardingFlow::joinExistingShop,
         [](OnboardingDraft& d) { d.deviceName = "Till 4"; }, true},
        {"join setup text blank", OnboardingFlow::joinExistingShop, [](OnboardingDraft& d) { d.setupText = "\n "; },
         false},
        {"recover register name only", OnboardingFlow::recoverExistingShop,
         [](OnboardingDraft& d) { d.deviceName = "Front counter"; }, false},
        {"recover password of spaces", OnboardingFlow::recoverExistingShop,
         [](OnboardingDraft& d) { d.recoveryPassword = " "; }, true},
        {"recover branch", OnboardingFlow::recoverExistingShop,
         [](OnboardingDraft& d) { d.selectedBranch = "ct_1:cs_1:cb_1"; }, true},
        {"import tick alone", OnboardingFlow::importSetupPack, [](OnboardingDraft& d) { d.localDataConfirmed = true; },
         true},
        {"import file", OnboardingFlow::importSetupPack,
         [](OnboardingDraft& d) { d.selectedSetupFile = "/tmp/a.json"; }, true},
        {"import untouched", OnboardingFlow::importSetupPack, [](OnboardingDraft&) {}, false},
        {"restore with another flow's typing", OnboardingFlow::restoreFromBackup,
         [](OnboardingDraft& d) { d.ownerName = "Ama"; }, false},
        {"restore backup chosen", OnboardingFlow::restoreFromBackup,
         [](OnboardingDraft& d) { d.selectedBackup = "/media/pendrive/backups"; }, true},
        {"restore register named", OnboardingFlow::restoreFromBackup,
         [](OnboardingDraft& d) { d.restoreRegisterName = "Front till"; }, true},
    };
    for (const auto& c : cases) {
        // Each row edits a fresh copy, so neither its edit nor the clearing below reaches the next
        // row.
        OnboardingDraft draft = start;
        c.edit(draft);
        EXPECT_EQ(onboarding::selectedFlowHasDraft(c.flow, draft, baseline), c.draft) << c.name;
        onboarding::clearSelectedFlowDraft(c.flow, draft, baseline);
        // The recover flow is left out of this check; its clearing is tested field by field
        // further down.
        if (c.flow != OnboardingFlow::recoverExistingShop) {
            EXPECT_FALSE(onboarding::selectedFlowHasDraft(c.flow, draft, baseline)) << c.name << " after clearing";
        }
    }
    // With no flow chosen there is nothing to lose, so the answer is no.
    EXPECT_FALSE(onboarding::selectedFlowHasDraft(std::nullopt, start, baseline));

    // Clearing one flow leaves the others' values; the recover flow keeps the register name.
    OnboardingDraft draft = start;
    draft.ownerName = "Ama Mensah";
    draft.deviceName = "Front counter";
    draft.recoveryEmail = "owner@adwoa.example";
    // Three values are set, but only the recovery e-mail belongs to this flow alone. The owner
    // name is the create flow's, and the register name has to survive.
    onboarding::clearSelectedFlowDraft(OnboardingFlow::recoverExistingShop, draft, baseline);
    EXPECT_EQ(draft.deviceName, "Front counter");
    EXPECT_EQ(draft.ownerName, "Ama Mensah");
    EXPECT_TRUE(draft.recoveryEmail.isEmpty());
    draft.localDataConfirmed = true;
    draft.selectedSetupFile = "/tmp/a.json";
    onboarding::clearSelectedFlowDraft(OnboardingFlow::importSetupPack, draft, baseline);
    // Clearing the import flow does reset the shared device name, from "Front counter" to its
    // default, where the recover flow kept it.
    EXPECT_EQ(draft.deviceName, "Cashier 2");
    EXPECT_FALSE(draft.localDataConfirmed);
    EXPECT_TRUE(draft.selectedSetupFile.isEmpty());
}

// The checks run in a fixed order and only the first failure is reported: name, PIN length, then
// confirmation. The blank name with PINs "1" and "2" breaks all three rules yet gets the name
// message. A null message marks input that must pass, here two PINs that match once trimmed.
TEST(OnboardingRules, JoinedOperatorCheckInOrder) {
    const struct {
        const char* name;
        QString pin;
        QString confirm;
        const char* message;
    } cases[] = {
        {"", "1234", "1234", "Operator name is required."},
        {"   ", "1", "2", "Operator name is required."},
        {"Kofi", "123", "123", "PIN must be exactly 4 digits."},
        {"Kofi", "1234", "1243", "PIN and confirmation do not match."},
        {"Kofi", " 1234", "1234 ", nullptr},
    };
    for (const auto& c : cases) {
        OnboardingDraft draft;
        draft.localOperatorName = QString::fromUtf8(c.name);
        draft.localPin = c.pin;
        draft.localPinConfirm = c.confirm;
        const auto message = onboarding::validateJoinedOperatorInput(draft);
        if (c.message) {
            // A missing message is read as an empty string, so the row fails with a readable
            // difference instead of reading an empty optional.
            EXPECT_EQ(message.value_or(QString()), QString::fromUtf8(c.message)) << c.name;
        } else {
            EXPECT_FALSE(message.has_value()) << message.value_or(QString()).toStdString();
        }
    }
    OnboardingDraft longName;
    // One character over the limit. No PIN has been entered yet, so this also shows that the
    // name's length is checked before the PIN.
    longName.localOperatorName = QString(121, QLatin1Char('k'));
    EXPECT_EQ(onboarding::validateJoinedOperatorInput(longName).value_or(QString()),
              "Operator name cannot exceed 120 characters.");
    // This name is 122 characters as typed and 120 once trimmed, so the limit applies to the
    // trimmed name and 120 itself is allowed.
    longName.localOperatorName = QStringLiteral(" ") + QString(120, QLatin1Char('k')) + QStringLiteral(" ");
    longName.localPin = longName.localPinConfirm = QStringLiteral("1234");
    EXPECT_FALSE(onboarding::validateJoinedOperatorInput(longName).has_value());
}

}  // namespace
}  // namespace pos

/*
 * Translates three mode enums to and from text. Each enum has a name() that its own parser reads
 * back to the same value, and toString() puts the type's name in front of it. The parsers compare
 * folded text, so case and separators make no difference. They part ways on unknown input: the
 * environment parser throws, while the tenant and onboarding parsers settle on a default. Nothing
 * here keeps state, and the returned views point at string literals, so they stay valid for the
 * whole run.
 */
#include "config/app_modes.h"

#include "core_domain/enums/folded_alias.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos {

std::string_view name(AppEnvironmentMode value) {
    switch (value) {
        case AppEnvironmentMode::localDevelopment:
            return "localDevelopment";
        case AppEnvironmentMode::staging:
            return "staging";
        case AppEnvironmentMode::demoPilot:
            return "demoPilot";
        case AppEnvironmentMode::production:
            return "production";
    }
    // Reached only by a value outside the enumerators, such as a bad cast. The switch has no
    // default case, so a compiler that warns about unhandled enumerators can point here when a
    // mode is added.
    return "production";
}

// The view is copied into a std::string first because a literal and a string_view cannot be joined
// with +.
std::string toString(AppEnvironmentMode value) { return "AppEnvironmentMode." + std::string(name(value)); }

// Display text, not meant to be parsed back: "LOCAL DEV" folds to "localdev", which
// appEnvironmentModeFromName refuses.
std::string_view label(AppEnvironmentMode value) {
    switch (value) {
        case AppEnvironmentMode::localDevelopment:
            return "LOCAL DEV";
        case AppEnvironmentMode::staging:
            return "STAGING";
        case AppEnvironmentMode::demoPilot:
            return "DEMO PILOT";
        case AppEnvironmentMode::production:
            return "PRODUCTION";
    }
    return "PRODUCTION";
}

std::string_view modeFolder(AppEnvironmentMode value) {
    switch (value) {
        case AppEnvironmentMode::localDevelopment:
            return "local_development";
        case AppEnvironmentMode::staging:
            // The folder differs from the mode's name. Changing it would point existing staging
            // registers at another folder.
            return "testing";
        case AppEnvironmentMode::demoPilot:
            return "demo_pilot";
        case AppEnvironmentMode::production:
            return "production";
    }
    return "production";
}

AppEnvironmentMode appEnvironmentModeFromName(std::string_view text) {
    // The parameter is also called text, but a name before :: is looked up without regard to
    // variables, so this still finds the namespace.
    const std::string folded = text::foldAlphanumeric(text);
    // The words must be written in folded form, or they can never match: "Demo-Pilot" and
    // "demo_pilot" both arrive here as "demopilot".
    for (const auto& [word, value] : std::initializer_list<std::pair<std::string_view, AppEnvironmentMode>>{
             {"staging", AppEnvironmentMode::staging},
             {"stage", AppEnvironmentMode::staging},
             {"testing", AppEnvironmentMode::staging},
             {"test", AppEnvironmentMode::staging},
             {"demo", AppEnvironmentMode::demoPilot},
             {"demopilot", AppEnvironmentMode::demoPilot},
             {"pilot", AppEnvironmentMode::demoPilot},
             {"prod", AppEnvironmentMode::production},
             {"production", AppEnvironmentMode::production},
             {"local", AppEnvironmentMode::localDevelopment},
             {"localdevelopment", AppEnvironmentMode::localDevelopment},
             {"development", AppEnvironmentMode::localDevelopment},
             {"dev", AppEnvironmentMode::localDevelopment},
         }) {
        // Whole words only, so "production2" is refused rather than taken for production.
        if (folded == word) return value;
    }
    // Quotes the text as given, trimmed but not folded, so the message shows what was really
    // configured.
    throw StateError("TOLSA_POS_ENV \"" + text::trim(text) +
                     "\" is not a known environment. Use production, staging, demo_pilot or local_development.");
}

std::string_view name(TenantOperatingMode value) {
    switch (value) {
        case TenantOperatingMode::singleTenant:
            return "singleTenant";
        case TenantOperatingMode::multiTenant:
            return "multiTenant";
        case TenantOperatingMode::saasTenant:
            return "saasTenant";
    }
    return "singleTenant";
}

std::string toString(TenantOperatingMode value) { return "TenantOperatingMode." + std::string(name(value)); }

std::string_view label(TenantOperatingMode value) {
    switch (value) {
        case TenantOperatingMode::singleTenant:
            return "Single-shop tenant";
        case TenantOperatingMode::multiTenant:
            return "Multi-tenant desktop";
        case TenantOperatingMode::saasTenant:
            return "SaaS tenant";
    }
    return "Single-shop tenant";
}

// A misspelt name is not reported: "mutli" gives singleTenant, just as an empty text does.
TenantOperatingMode tenantOperatingModeFromName(std::string_view text) {
    return fromFoldedAlias<TenantOperatingMode>(std::string(text),
                                                {{"multi", TenantOperatingMode::multiTenant},
                                                 {"multitenant", TenantOperatingMode::multiTenant},
                                                 {"multishop", TenantOperatingMode::multiTenant},
                                                 {"saas", TenantOperatingMode::saasTenant},
                                                 {"saastenant", TenantOperatingMode::saasTenant},
                                                 {"cloudtenant", TenantOperatingMode::saasTenant},
                                                 {"cloud", TenantOperatingMode::saasTenant}},
                                                TenantOperatingMode::singleTenant);
}

std::string_view name(OnboardingMode value) {
    switch (value) {
        case OnboardingMode::offlineFirstSaas:
            return "offlineFirstSaas";
        case OnboardingMode::preprovisionedSaas:
            return "preprovisionedSaas";
        case OnboardingMode::localDevelopment:
            return "localDevelopment";
    }
    return "offlineFirstSaas";
}

std::string toString(OnboardingMode value) { return "OnboardingMode." + std::string(name(value)); }

// "offlineFirstSaas" is not in the table and reaches its value through the fallback, so changing
// the fallback would also change what that name means.
OnboardingMode onboardingModeFromName(std::string_view text) {
    return fromFoldedAlias<OnboardingMode>(std::string(text),
                                           {{"preprovisionedsaas", OnboardingMode::preprovisionedSaas},
                                            {"preprovisioned", OnboardingMode::preprovisionedSaas},
                                            {"strictsaas", OnboardingMode::preprovisionedSaas},
                                            {"localdevelopment", OnboardingMode::localDevelopment},
                                            {"local", OnboardingMode::localDevelopment},
                                            {"development", OnboardingMode::localDevelopment},
                                            {"dev", OnboardingMode::localDevelopment}},
                                           OnboardingMode::offlineFirstSaas);
}

}  // namespace pos

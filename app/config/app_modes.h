#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Where this register runs. Unknown names are refused (see appEnvironmentModeFromName): a typo must never turn a
// production till into a demo that seeds sample data.
enum class AppEnvironmentMode { localDevelopment, staging, demoPilot, production };

std::string_view name(AppEnvironmentMode value);
// "AppEnvironmentMode.demoPilot"
std::string toString(AppEnvironmentMode value);
// "LOCAL DEV", "STAGING", "DEMO PILOT", "PRODUCTION"
std::string_view label(AppEnvironmentMode value);
// The folder of the mode below the data roots: "local_development", "testing", "demo_pilot", "production".
std::string_view modeFolder(AppEnvironmentMode value);
// Folded to a-z0-9: staging/stage/testing/test, demo/demopilot/pilot, prod/production,
// local/localdevelopment/development/dev. Anything else throws StateError naming the accepted values.
AppEnvironmentMode appEnvironmentModeFromName(std::string_view text);

enum class TenantOperatingMode { singleTenant, multiTenant, saasTenant };

std::string_view name(TenantOperatingMode value);
std::string toString(TenantOperatingMode value);
// "Single-shop tenant", "Multi-tenant desktop", "SaaS tenant"
std::string_view label(TenantOperatingMode value);
// multi/multitenant/multishop, saas/saastenant/cloudtenant/cloud; anything else singleTenant.
TenantOperatingMode tenantOperatingModeFromName(std::string_view text);

// Compared and stored by name only.
enum class OnboardingMode { offlineFirstSaas, preprovisionedSaas, localDevelopment };

std::string_view name(OnboardingMode value);
std::string toString(OnboardingMode value);
// preprovisionedsaas/preprovisioned/strictsaas, localdevelopment/local/development/dev; anything else
// offlineFirstSaas.
OnboardingMode onboardingModeFromName(std::string_view text);

}  // namespace pos

#pragma once

#include <optional>
#include <string>

#include "core_domain/entities/sync_task.h"
#include "core_domain/value_objects/date_time.h"
#include "design_system/foundation/status_palette.h"

// The words of the Backup & Sync page: times, technical texts made fit for shop staff, and the tones they take.
namespace pos::protection_text {

// "07/03 09:05": the local day, month, hour and minute.
std::string shortProtectionDate(const DateTime& time);
// Technical words ("backend", "terminal", "provisioning", "token") replaced by the ones staff use.
std::string businessCloudSetupLabel(std::string text);
// "ok", "ready", "synced", "available": success; "fail", "error": danger; anything else: warning.
StatusTone statusToneFromLabel(const std::string& label);
// "Failed", "Waiting", "Sending", "Sent", or the state's own name.
std::string syncStateLabel(SyncState state);
// "Sale", "Item", "Supplier order", ... or the type's words capitalised ("cash_movement": "Cash Movement").
std::string syncEntityLabel(const std::string& entityType);
// The error made fit to show: staff words, long hexadecimal ids as "support reference", suffix ids removed, at
// most 120 characters.
std::string safeSupportMessage(const std::string& text);
// The status line as the cashier's card shows it; none for a blank one.
std::optional<std::string> customerSafeMessage(const std::string& text);
// "ok": success, "failed": danger, else warning.
StatusTone backupTone(const std::string& label);
// "synced": success, "failed": danger, else warning.
StatusTone syncTone(const std::string& label);

}  // namespace pos::protection_text

#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/enums/payment_method.h"
#include "core_domain/enums/staff_permission.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

// The tolerant readers of a recovered cloud record: each field is looked up under a list of accepted keys, tried in
// order; the first key whose value reads as the wanted kind wins, and missing, null or ill-formed values are passed
// over for the fallback.
namespace pos::recovery_fields {

using Keys = std::initializer_list<std::string_view>;

// A value's text form: a string as is, a number or boolean written out; none for anything else.
std::optional<std::string> textForm(const JsonMap& value);
// The trimmed text of the first value whose trimmed text form is not empty; else the fallback when it is not
// blank, else none.
std::optional<std::string> readOptionalString(const JsonMap& payload, Keys keys,
                                              const std::optional<std::string>& fallback = std::nullopt);
std::string readString(const JsonMap& payload, Keys keys, const std::string& fallback = "");
// A number truncated toward zero, or a text that parses as an integer or else as a decimal number (truncated).
std::optional<std::int64_t> readOptionalInt(const JsonMap& payload, Keys keys);
std::int64_t readInt(const JsonMap& payload, Keys keys, std::int64_t fallback = 0);
// A finite number, or a text that parses as one.
double readDouble(const JsonMap& payload, Keys keys, double fallback = 0);
// A boolean, a number (non-zero true), or "true"/"yes"/"y"/"1"/"active" and "false"/"no"/"n"/"0"/"inactive".
bool readBool(const JsonMap& payload, Keys keys, bool fallback = false);
// An ISO-8601 date or date and time (one without a zone is local time), in UTC.
std::optional<DateTime> readDate(const JsonMap& payload, Keys keys);
// The objects of the first value that is a list; empty when none is.
std::vector<JsonMap> readMapList(const JsonMap& payload, Keys keys);
// None when the payload has neither "permissions" nor "permissionNames" (the role's defaults apply); else the
// exact permission names it lists, possibly none.
std::optional<std::set<StaffPermission>> readPermissions(const JsonMap& payload);
// The methods of the first key naming at least one (a list, or a text split at ","), without repeats.
std::vector<PaymentMethod> readPaymentMethodOrder(const JsonMap& payload, const std::vector<PaymentMethod>& fallback,
                                                  Keys keys = {"paymentMethodOrder", "payment_method_order"});
std::vector<PaymentMethod> readPaymentMethods(const JsonMap& payload, const std::vector<PaymentMethod>& fallback);

}  // namespace pos::recovery_fields

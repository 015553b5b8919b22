/*
 * Builds the table behind the hotel workspace, made of sections, their actions and the form fields
 * each action asks for, and answers lookups by action id or by path. Small builders produce the
 * fields, join() strings lists of them together, and section() expands compact rows into full
 * actions with a common path prefix and default flags. The settings section changes those flags
 * after it is built. hotelWorkspaceSections() assembles everything at the first call and keeps it,
 * and both lookups scan that one list, so ids and paths have to stay unique within it.
 */
#include "providers/hotel/hotel_catalogue.h"

#include <stdexcept>
#include <utility>

namespace pos {

namespace hotel_catalogue_table {
namespace {

using Kind = HotelWorkspaceFieldKind;
using Fields = std::vector<HotelWorkspaceField>;
using Options = std::vector<std::string>;

// A field written the way the table reads: key, label and kind, then its marks.
struct F {
    // Collects the marks while they are chained; it is copied out once the F is converted.
    HotelWorkspaceField field;
    // The kind defaults to text, so a row names a kind only when the input is something else.
    F(std::string key, std::string label, Kind kind = Kind::text)
        : field{.key = std::move(key), .label = std::move(label), .kind = kind} {}
    // Like the other marks, returns the same object so that calls can be chained in any order. The
    // reference may point to a temporary, which lives until the end of the full expression; the
    // conversion to a field happens within it.
    F& req() {
        field.required = true;
        return *this;
    }
    // A hidden field stays in the action's list with its key and value. Only the mark tells the
    // form not to show it.
    F& hide() {
        field.hidden = true;
        return *this;
    }
    // The value is always text, whatever the kind: "1" for an integer, "false" for a boolean.
    // Values that begin with @, such as "@today", are stored as written; nothing here turns them
    // into a date or a key.
    F& init(std::string value) {
        field.initialValue = std::move(value);
        return *this;
    }
    // Replaces the whole list. The argument is taken by value, so passing one of the shared lists
    // below copies it and leaves the original intact.
    F& opts(Options options) {
        field.options = std::move(options);
        return *this;
    }
    F& help(std::string text) {
        field.helpText = std::move(text);
        return *this;
    }
    // Implicit on purpose of the table's syntax: it lets F values stand directly in a braced list
    // of HotelWorkspaceField. It returns a copy, so the F can be discarded afterwards.
    operator HotelWorkspaceField() const { return field; }  // NOLINT(google-explicit-constructor)
};

// Appends the parts in the order given, and that becomes the order of the action's fields. The
// parts are copied, because elements of an initializer list are const. Repeated keys are not
// detected, so two parts that both define "notes" would leave two fields with that key.
Fields join(std::initializer_list<Fields> parts) {
    Fields all;
    for (const Fields& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Neither field is required; a list starts at page 1 with 100 rows unless the operator changes it.
Fields paging() { return {F("page", "Page", Kind::integer).init("1"), F("pageSize", "Page size", Kind::integer).init("100")}; }
// Hidden, so the operator never types it, and filled with a marker instead of a fixed value. A key
// fixed here would be the same for every submission, since the table is built only once.
Fields idempotency() { return {F("idempotencyKey", "Idempotency key").hide().init("@idempotency")}; }
// The required form of the reason, for actions that have to be justified. Actions where a reason
// is optional define their own "reason" field instead, so the two must not be joined into the same
// form.
Fields auditReason() { return {F("reason", "Reason").req().help("Required audit reason.")}; }

// The full list, used where rooms are filtered by status.
const Options kRoomStatuses{"VACANT", "OCCUPIED", "DIRTY", "CLEANING", "INSPECTED", "OUT_OF_SERVICE", "MAINTENANCE"};
// Used where a status is set by hand, in creating and updating a room. OCCUPIED is left out, so a
// room cannot be marked occupied through those forms.
const Options kRoomStatusesWithoutOccupied{"VACANT",    "DIRTY",          "CLEANING",
                                           "INSPECTED", "OUT_OF_SERVICE", "MAINTENANCE"};
// Offered whole in filters only. The forms that create or update a reservation offer just
// TENTATIVE and CONFIRMED; checking in, cancelling and marking a no-show are actions of their own.
const Options kReservationStatuses{"TENTATIVE", "CONFIRMED", "CHECKED_IN", "CHECKED_OUT", "CANCELLED", "NO_SHOW"};
// Shared by the reservation forms and the report filter, so a source added here can be both
// entered and reported on.
const Options kReservationSources{"WALK_IN", "PHONE", "DIRECT", "ONLINE", "OTHER"};
// Serves both as the filter of the housekeeping board and as the choices when a task's status is
// updated, so a new value appears in both.
const Options kTaskStatuses{"PENDING", "ASSIGNED", "IN_PROGRESS", "COMPLETED", "CANCELLED"};

// One line of the table, filled by position. The order of the members is therefore part of the
// syntax: moving one would shift the meaning of every row. The last two have defaults and can be
// left off.
struct ActionRow {
    const char* id;
    const char* label;
    const char* path;  // below /domain/hotel/
    const char* permissionCode;
    // Tells reading actions from changing ones. Checkout shows the difference: its preview and its
    // commit share a permission code, but only the commit is marked.
    bool mutating;
    Fields fields;
    // Holds the question put before the action runs; without a value there is none. It sits before
    // the description, so a row that has only a description must write std::nullopt here.
    std::optional<std::string> confirmation = std::nullopt;
    const char* description = "";
};

// Expands the rows into actions. The section keeps its own permission code apart from those of its
// actions, so it can be opened with the reading right while some of its actions demand more.
HotelWorkspaceSection section(const char* id, const char* label, const char* permissionCode,
                              std::vector<ActionRow> rows) {
    HotelWorkspaceSection built{.id = id, .label = label, .permissionCode = permissionCode, .actions = {}};
    // The rows were passed by value, so their field lists and confirmations can be moved out; the
    // rows are not used again afterwards.
    for (ActionRow& row : rows) {
        // The prefix is added here once for all rows: "rooms/list" becomes
        // "/domain/hotel/rooms/list". Both flags start as true, meaning that the module must be on
        // and the boundary is sent along; a section that needs otherwise has to change them after
        // this function returns.
        built.actions.push_back(HotelWorkspaceAction{.id = row.id,
                                                     .label = row.label,
                                                     .path = std::string("/domain/hotel/") + row.path,
                                                     .permissionCode = row.permissionCode,
                                                     .description = row.description,
                                                     .fields = std::move(row.fields),
                                                     .requireModule = true,
                                                     .includeBoundary = true,
                                                     .mutating = row.mutating,
                                                     .confirmation = std::move(row.confirmation)});
    }
    return built;
}

Fields roomTypeFields() {
    return {F("name", "Name").req(),
            F("code", "Code").req(),
            F("description", "Description"),
            F("baseOccupancy", "Base occupancy", Kind::integer).req().init("1"),
            F("maxOccupancy", "Maximum occupancy", Kind::integer).req().init("2"),
            F("baseRateMinor", "Base nightly rate (minor units)", Kind::integer).req().init("0"),
            F("currencyCode", "Currency").req().init("GHS"),
            F("amenities", "Amenities", Kind::csv)};
}

// Shared by creating and updating a guest. The guest's id is left to the caller, because the two
// forms treat it differently. The walk-in form does not use this list, since there the names are
// optional and the notes need another key.
Fields guestDetails() {
    return {F("firstName", "First name").req(),
            F("lastName", "Last name").req(),
            F("phone", "Phone"),
            F("email", "Email"),
            F("address", "Address"),
            F("idType", "ID type"),
            F("idNumber", "ID number"),
            F("nationality", "Nationality"),
            F("notes", "Notes"),
            F("watchlisted", "Watchlisted", Kind::boolean).init("false")};
}

// The only section with a single parameterless action. Its row spells out the empty field list and
// the absent confirmation just to reach the description at the end.
HotelWorkspaceSection overviewSection() {
    return section("overview", "Overview", "tenant.hotel.read",
                   {{"overview.list", "Refresh overview", "overview/list", "tenant.hotel.read", false, {}, std::nullopt,
                     "Live occupancy, arrivals, departures, balances and room status."}});
}

// Lists are open to the reading right, and everything that creates, updates or archives needs the
// managing one. Both archive actions ask for confirmation and a required reason, while the reason
// for a room update is optional.
HotelWorkspaceSection roomsSection() {
    // Used twice: for the reading actions and as the code of the section itself.
    const char* read = "tenant.hotel.rooms.read";
    const char* manage = "tenant.hotel.rooms.manage";
    // A new room starts as VACANT and must have a status. The update form offers the same choices
    // but preselects none, so it does not suggest a change of status. No action in this section
    // carries an idempotency key, in contrast to guests and reservations.
    return section(
        "rooms", "Rooms", read,
        {{"rooms.list", "List rooms", "rooms/list", read, false,
          join({paging(),
                {F("roomTypeId", "Room type ID"), F("status", "Status", Kind::option).opts(kRoomStatuses),
                 F("floor", "Floor"), F("includeArchived", "Include archived", Kind::boolean).init("false")}})},
         {"room-types.list", "List room types", "room-types/list", read, false,
          join({paging(), {F("includeArchived", "Include archived", Kind::boolean).init("false")}})},
         {"room-types.create", "Create room type", "room-types/create", manage, true, roomTypeFields()},
         {"room-types.update", "Update room type", "room-types/update", manage, true,
          join({{F("roomTypeId", "Room type ID").req()}, roomTypeFields()})},
         {"room-types.archive", "Archive room type", "room-types/archive", manage, true,
          join({{F("roomTypeId", "Room type ID").req()}, auditReason()}),
          "Archive this room type? Existing hotel records are preserved."},
         {"rooms.create", "Create room", "rooms/create", manage, true,
          {F("roomTypeId", "Room type ID").req(), F("roomNumber", "Room number").req(), F("floor", "Floor"),
           F("building", "Building"),
           F("status", "Status", Kind::option).req().init("VACANT").opts(kRoomStatusesWithoutOccupied),
           F("capacityOverride", "Capacity override", Kind::integer), F("notes", "Notes")}},
         {"rooms.update", "Update room", "rooms/update", manage, true,
          {F("roomId", "Room ID").req(), F("roomTypeId", "Room type ID").req(), F("roomNumber", "Room number").req(),
           F("floor", "Floor"), F("building", "Building"),
           F("status", "Status", Kind::option).opts(kRoomStatusesWithoutOccupied),
           F("capacityOverride", "Capacity override", Kind::integer), F("notes", "Notes"),
           F("reason", "Change reason")}},
         {"rooms.archive", "Archive room", "rooms/archive", manage, true,
          join({{F("roomId", "Room ID").req()}, auditReason()}),
          "Archive this room? Existing stays and folios remain preserved."}});
}

// Both changing actions carry the hidden idempotency key, so a submission that is repeated can be
// recognised by it.
HotelWorkspaceSection guestsSection() {
    const char* read = "tenant.hotel.guests.read";
    const char* manage = "tenant.hotel.guests.manage";
    // The guest id appears in two forms. On creation it is hidden and has no starting value, so
    // whoever fills the form has to supply it or leave it empty; on update it is visible and
    // required, because it selects the guest to change. The archived filter starts as false.
    return section(
        "guests", "Guests", read,
        {{"guests.list", "List guests", "guests/list", read, false,
          join({paging(),
                {F("search", "Search"), F("includeArchived", "Include archived", Kind::boolean).init("false")}})},
         {"guests.detail", "Guest detail", "guests/detail", read, false, {F("guestId", "Guest ID").req()}},
         {"guests.create", "Create guest", "guests/create", manage, true,
          join({idempotency(), {F("guestId", "Stable guest ID").hide()}, guestDetails()})},
         {"guests.update", "Update guest", "guests/update", manage, true,
          join({idempotency(), {F("guestId", "Guest ID").req()}, guestDetails()})}});
}

// The prices for a new reservation and for a walk-in. Subtotal and total are required, tax and
// fees start at 0, and all are whole minor units: a subtotal of 20000 with the currency GHS is
// 200.00. Nothing here ties the total to its parts. Updating a reservation lists the same keys
// separately, because there none of them is required or preset.
Fields quotedAmounts() {
    return {F("quotedSubtotalMinor", "Subtotal (minor units)", Kind::integer).req(),
            F("quotedTaxMinor", "Tax (minor units)", Kind::integer).init("0"),
            F("quotedFeeMinor", "Fees (minor units)", Kind::integer).init("0"),
            F("quotedTotalMinor", "Total (minor units)", Kind::integer).req(),
            F("currencyCode", "Currency").req().init("GHS"), F("pricingOverrideReason", "Pricing override reason")};
}

// The largest section, with three permission codes: one to read, one to manage bookings and one
// for arrivals. Each changing action carries an idempotency key; cancelling and marking a no-show
// also need a reason and a confirmation.
HotelWorkspaceSection reservationsSection() {
    const char* read = "tenant.hotel.reservations.read";
    const char* manage = "tenant.hotel.reservations.manage";
    // Covers checking in and walk-ins, so front-desk staff can be given these without the right to
    // edit or cancel reservations.
    const char* checkIn = "tenant.hotel.checkin.manage";
    // A few rows depend on details. The update form leaves nearly everything unset, apart from the
    // price refresh, which starts as false, so it does not suggest values the operator did not
    // choose. A walk-in takes either an existing guest id or new guest details, so neither is
    // marked required. Its guest notes use the key "guestNotes", because "notes" already belongs
    // to the reservation in the same form.
    return section(
        "reservations", "Reservations", read,
        {{"reservations.list", "List reservations", "reservations/list", read, false,
          join({paging(),
                {F("search", "Search"), F("status", "Status", Kind::option).opts(kReservationStatuses),
                 F("roomId", "Room ID"), F("roomTypeId", "Room type ID"), F("from", "From", Kind::dateTime),
                 F("to", "To", Kind::dateTime)}})},
         {"calendar.range", "Reservation calendar", "calendar/range", read, false,
          join({{F("from", "From", Kind::date).req().init("@today"),
                 F("to", "To", Kind::date).req().init("@plus30days"), F("roomTypeId", "Room type ID"),
                 F("reservationStatus", "Reservation status", Kind::option).opts(kReservationStatuses)},
                paging()})},
         {"reservations.detail", "Reservation detail", "reservations/detail", read, false,
          {F("reservationId", "Reservation ID").req()}},
         {"reservations.availability", "Search availability", "reservations/availability", read, false,
          {F("checkInAt", "Check-in", Kind::dateTime).req().init("@today14"),
           F("checkOutAt", "Check-out", Kind::dateTime).req().init("@tomorrow10"),
           F("adults", "Adults", Kind::integer).req().init("1"), F("children", "Children", Kind::integer).init("0"),
           F("roomTypeId", "Room type ID"), F("excludeReservationId", "Exclude reservation ID"),
           F("limit", "Result limit", Kind::integer).init("100")}},
         {"reservations.create", "Create reservation", "reservations/create", manage, true,
          join({idempotency(),
                {F("reservationCode", "Reservation code (optional)"), F("primaryGuestId", "Primary guest ID").req(),
                 F("guestIds", "Additional guest IDs", Kind::csv), F("roomTypeId", "Room type ID").req(),
                 F("roomId", "Room ID (optional)"), F("ratePlanId", "Rate plan ID (optional)"),
                 F("checkInAt", "Check-in", Kind::dateTime).req().init("@today14"),
                 F("checkOutAt", "Check-out", Kind::dateTime).req().init("@tomorrow10"),
                 F("adults", "Adults", Kind::integer).req().init("1"),
                 F("children", "Children", Kind::integer).init("0"),
                 F("source", "Source", Kind::option).req().init("DIRECT").opts(kReservationSources)},
                quotedAmounts(),
                {F("status", "Status", Kind::option).req().init("CONFIRMED").opts({"TENTATIVE", "CONFIRMED"}),
                 F("holdExpiresAt", "Hold expires at", Kind::dateTime), F("notes", "Notes")}})},
         {"reservations.update", "Update reservation", "reservations/update", manage, true,
          join({idempotency(),
                {F("reservationId", "Reservation ID").req(), F("primaryGuestId", "Primary guest ID"),
                 F("guestIds", "Guest IDs", Kind::csv), F("source", "Source", Kind::option).opts(kReservationSources),
                 F("roomTypeId", "Room type ID"), F("roomId", "Room ID"), F("ratePlanId", "Rate plan ID"),
                 F("checkInAt", "Check-in", Kind::dateTime), F("checkOutAt", "Check-out", Kind::dateTime),
                 F("adults", "Adults", Kind::integer), F("children", "Children", Kind::integer),
                 F("quotedSubtotalMinor", "Subtotal (minor units)", Kind::integer),
                 F("quotedTaxMinor", "Tax (minor units)", Kind::integer),
                 F("quotedFeeMinor", "Fees (minor units)", Kind::integer),
                 F("quotedTotalMinor", "Total (minor units)", Kind::integer), F("currencyCode", "Currency"),
                 F("pricingOverrideReason", "Pricing override reason"),
                 F("refreshPricing", "Refresh pricing from current rules", Kind::boolean).init("false"),
                 F("status", "Status", Kind::option).opts({"TENTATIVE", "CONFIRMED"}),
                 F("holdExpiresAt", "Hold expires at", Kind::dateTime), F("notes", "Notes")}})},
         {"reservations.cancel", "Cancel reservation", "reservations/cancel", manage, true,
          join({idempotency(), {F("reservationId", "Reservation ID").req()}, auditReason()}),
          "Cancel this reservation?"},
         {"reservations.no-show", "Mark no-show", "reservations/no-show", manage, true,
          join({idempotency(), {F("reservationId", "Reservation ID").req()}, auditReason()}),
          "Mark this reservation as a no-show?"},
         {"reservations.check-in", "Check in reservation", "reservations/check-in", checkIn, true,
          join({idempotency(), {F("reservationId", "Reservation ID").req(), F("roomId", "Room ID (optional)")}})},
         {"reservations.walk-in", "Create walk-in", "reservations/walk-in", checkIn, true,
          join({idempotency(),
                {F("guestId", "Existing guest ID")
                     .help("Use an existing guest ID, or leave it blank and enter the new guest details below."),
                 F("firstName", "New guest first name"), F("lastName", "New guest last name"),
                 F("phone", "New guest phone"), F("email", "New guest email"), F("address", "New guest address"),
                 F("idType", "New guest ID type"), F("idNumber", "New guest ID number"),
                 F("nationality", "New guest nationality"), F("guestNotes", "New guest notes"),
                 F("roomId", "Room ID").req(), F("ratePlanId", "Rate plan ID"),
                 F("checkInAt", "Check-in", Kind::dateTime).req().init("@now"),
                 F("checkOutAt", "Check-out", Kind::dateTime).req().init("@tomorrow10"),
                 F("adults", "Adults", Kind::integer).init("1"), F("children", "Children", Kind::integer).init("0")},
                quotedAmounts(), {F("notes", "Reservation notes")}})}});
}

// Charges and payments are changed by posting or voiding; there is no action that edits or deletes
// one. Voiding either requires a reason and a confirmation, and posting requires neither.
HotelWorkspaceSection foliosSection() {
    const char* read = "tenant.hotel.folios.read";
    const char* manage = "tenant.hotel.folios.manage";
    // Checkout has a code of its own, used by the preview as well, so someone who may only read
    // folios cannot open the preview.
    const char* checkout = "tenant.hotel.checkout.manage";
    // Ids and paths do not always match: "checkout.commit" goes to "stays/check-out", so a path
    // cannot be worked out from an id. Folio detail accepts a folio id or a reservation id, and
    // since either will do, neither is marked required. At checkout, settling the balance starts
    // as false, and the payment fields are optional because they matter only when a balance is
    // settled.
    return section(
        "folios", "Folios", read,
        {{"folios.list", "List folios", "folios/list", read, false,
          join({paging(),
                {F("status", "Status", Kind::option).opts({"OPEN", "CLOSED", "VOIDED"}), F("search", "Search")}})},
         {"folios.get", "Folio detail", "folios/get", read, false,
          {F("folioId", "Folio ID"), F("reservationId", "Reservation ID")}},
         {"folios.items.add", "Add folio charge", "folios/items/add", manage, true,
          join({idempotency(),
                {F("itemId", "Stable folio item ID").hide(), F("folioId", "Folio ID").req(),
                 F("type", "Type", Kind::option)
                     .req()
                     .init("MANUAL_CHARGE")
                     .opts({"MANUAL_CHARGE", "TAX", "FEE", "DISCOUNT", "ADJUSTMENT"}),
                 F("description", "Description").req(), F("quantity", "Quantity", Kind::integer).init("1"),
                 F("unitAmountMinor", "Unit amount (minor units)", Kind::integer).req(),
                 F("taxMinor", "Tax (minor units)", Kind::integer).init("0"),
                 F("serviceDate", "Service date", Kind::dateTime)}})},
         {"folios.items.void", "Void folio item", "folios/items/void", manage, true,
          join({idempotency(), {F("itemId", "Item ID").req()}, auditReason()}), "Void this folio item?"},
         {"folios.payments.post", "Post payment", "folios/payments/post", manage, true,
          join({idempotency(),
                {F("folioId", "Folio ID").req(), F("paymentMethod", "Payment method").req().init("CASH"),
                 F("amountMinor", "Amount (minor units)", Kind::integer).req(), F("reference", "Reference"),
                 F("receivedAt", "Received at", Kind::dateTime).init("@now")}})},
         {"folios.payments.void", "Void payment", "folios/payments/void", manage, true,
          join({idempotency(), {F("paymentId", "Payment ID").req()}, auditReason()}), "Void this folio payment?"},
         {"checkout.preview", "Preview checkout", "stays/check-out/preview", checkout, false,
          {F("stayId", "Stay ID").req()}},
         {"checkout.commit", "Complete checkout", "stays/check-out", checkout, true,
          join({idempotency(),
                {F("stayId", "Stay ID").req(),
                 F("postOutstandingCharges", "Settle outstanding balance", Kind::boolean).init("false"),
                 F("paymentMethod", "Payment method"), F("paymentReference", "Payment reference"),
                 F("paymentReceivedAt", "Payment received at", Kind::dateTime), F("reason", "Reason / notes")}}),
          "Complete checkout for this stay?"}});
}

// Holds maintenance blocks as well as cleaning tasks. Both groups use the housekeeping codes, so a
// person who may manage tasks may also block a room.
HotelWorkspaceSection housekeepingSection() {
    const char* read = "tenant.hotel.housekeeping.read";
    const char* manage = "tenant.hotel.housekeeping.manage";
    // New tasks and blocks carry a hidden id beside the idempotency key, while later actions ask
    // for the same key visibly and require it. Resolving a block offers only RESOLVED and
    // CANCELLED, the two of the four block states that end it, and the room can then be set to
    // INSPECTED or VACANT only. Marking a room ready requires a reason through its own field,
    // without the help text that auditReason() adds.
    return section(
        "housekeeping", "Housekeeping", read,
        {{"housekeeping.list", "Housekeeping board", "housekeeping/list", read, false,
          join({paging(),
                {F("status", "Task status", Kind::option).opts(kTaskStatuses),
                 F("roomStatus", "Room status", Kind::option).opts(kRoomStatuses), F("roomId", "Room ID"),
                 F("assignedToUserId", "Assigned user ID"),
                 F("mineOnly", "My tasks only", Kind::boolean).init("false"), F("search", "Search")}})},
         {"housekeeping.tasks.create", "Create housekeeping task", "housekeeping/tasks/create", manage, true,
          join({idempotency(),
                {F("taskId", "Stable task ID").hide(), F("roomId", "Room ID").req(), F("stayId", "Stay ID"),
                 F("assignedToUserId", "Assigned user ID"), F("scheduledFor", "Scheduled for", Kind::dateTime),
                 F("notes", "Notes")}})},
         {"housekeeping.status", "Update task status", "housekeeping/status", manage, true,
          join({idempotency(),
                {F("taskId", "Task ID").req(), F("status", "Status", Kind::option).req().opts(kTaskStatuses),
                 F("assignedToUserId", "Assigned user ID"), F("notes", "Notes"), F("reason", "Reason")}})},
         {"housekeeping.rooms.ready", "Mark room ready", "housekeeping/rooms/ready", manage, true,
          join({idempotency(), {F("roomId", "Room ID").req(), F("taskId", "Task ID"), F("reason", "Reason").req()}})},
         {"maintenance.list", "List maintenance blocks", "maintenance/list", read, false,
          join({paging(),
                {F("roomId", "Room ID"),
                 F("status", "Status", Kind::option).opts({"SCHEDULED", "ACTIVE", "RESOLVED", "CANCELLED"}),
                 F("from", "From", Kind::dateTime), F("to", "To", Kind::dateTime)}})},
         {"maintenance.create", "Create maintenance block", "maintenance/create", manage, true,
          join({idempotency(),
                {F("blockId", "Stable maintenance ID").hide(), F("roomId", "Room ID").req(),
                 F("startAt", "Starts at", Kind::dateTime).req().init("@now"),
                 F("endAt", "Ends at", Kind::dateTime).req().init("@tomorrow10"), F("reason", "Reason").req()}})},
         {"maintenance.resolve", "Resolve maintenance block", "maintenance/resolve", manage, true,
          join({idempotency(),
                {F("blockId", "Maintenance block ID").req(),
                 F("outcome", "Outcome", Kind::option).req().init("RESOLVED").opts({"RESOLVED", "CANCELLED"}),
                 F("targetRoomStatus", "Target room status", Kind::option).opts({"INSPECTED", "VACANT"})},
                auditReason()})}});
}

// Plans, periods and taxes each have one action that both creates and updates. The record's id is
// therefore optional: it is filled in for an update and left blank for a new record.
HotelWorkspaceSection ratesSection() {
    const char* read = "tenant.hotel.rates.read";
    const char* manage = "tenant.hotel.rates.manage";
    // A tax or fee is either a percentage or a fixed amount, so both value fields are optional and
    // the calculation type tells which one counts. Percentages are given in basis points,
    // hundredths of a percent: 12.5 % is 1250. The archive actions here require a reason but,
    // unlike those for rooms, no confirmation. The price preview changes nothing and needs only
    // the reading right.
    return section(
        "rates", "Rates", read,
        {{"rates.list", "List rates", "rates/list", read, false,
          {F("includeArchived", "Include archived", Kind::boolean).init("false")}},
         {"rates.upsert", "Create / update rate plan", "rates/upsert", manage, true,
          {F("ratePlanId", "Rate plan ID (for update)"), F("roomTypeId", "Room type ID").req(), F("name", "Name").req(),
           F("code", "Code").req(), F("baseRateMinor", "Base nightly rate (minor units)", Kind::integer).req(),
           F("currencyCode", "Currency").req().init("GHS"),
           F("includedOccupancy", "Included occupancy", Kind::integer).init("1"),
           F("extraAdultFeeMinor", "Extra adult fee", Kind::integer).init("0"),
           F("extraChildFeeMinor", "Extra child fee", Kind::integer).init("0")}},
         {"rates.archive", "Archive rate plan", "rates/archive", manage, true,
          join({{F("ratePlanId", "Rate plan ID").req()}, auditReason()})},
         {"rates.periods.upsert", "Create / update rate period", "rates/periods/upsert", manage, true,
          {F("periodId", "Period ID (for update)"), F("ratePlanId", "Rate plan ID").req(),
           F("startDate", "Start date", Kind::date).req().init("@today"),
           F("endDate", "End date", Kind::date).req().init("@plus30days"),
           F("weekdayMask", "Weekday mask", Kind::integer).init("127"),
           F("nightlyRateMinor", "Nightly rate (minor units)", Kind::integer).req(),
           F("minStayNights", "Minimum stay nights", Kind::integer).init("1"),
           F("maxStayNights", "Maximum stay nights", Kind::integer)}},
         {"rates.periods.archive", "Archive rate period", "rates/periods/archive", manage, true,
          join({{F("periodId", "Period ID").req()}, auditReason()})},
         {"rates.taxes-fees.upsert", "Create / update tax or fee", "rates/taxes-fees/upsert", manage, true,
          {F("taxFeeId", "Tax/fee ID (for update)"), F("name", "Name").req(), F("code", "Code").req(),
           F("type", "Type", Kind::option).req().opts({"TAX", "FEE"}),
           F("calculationType", "Calculation", Kind::option).req().opts({"PERCENTAGE", "FIXED"}),
           F("rateBasisPoints", "Rate basis points", Kind::integer),
           F("fixedAmountMinor", "Fixed amount (minor units)", Kind::integer), F("currencyCode", "Currency").init("GHS"),
           F("roomTypeIds", "Room type IDs", Kind::csv), F("ratePlanIds", "Rate plan IDs", Kind::csv)}},
         {"rates.taxes-fees.archive", "Archive tax / fee", "rates/taxes-fees/archive", manage, true,
          join({{F("taxFeeId", "Tax/fee ID").req()}, auditReason()})},
         {"rates.preview", "Preview price", "rates/preview", read, false,
          {F("roomTypeId", "Room type ID").req(), F("ratePlanId", "Rate plan ID"),
           F("checkInAt", "Check-in", Kind::dateTime).req().init("@today14"),
           F("checkOutAt", "Check-out", Kind::dateTime).req().init("@tomorrow10"),
           F("adults", "Adults", Kind::integer).init("1"), F("children", "Children", Kind::integer).init("0")}}});
}

// All reports go through one action, and the report type selects among them. The filters are the
// same for each type and therefore optional.
HotelWorkspaceSection reportsSection() {
    const char* read = "tenant.hotel.reports.read";
    // Both dates start as today, so an unchanged form covers a single day. Paging comes last here,
    // after the report's own fields, whereas the list actions put it first.
    return section("reports", "Reports", read,
                   {{"reports.run", "Run report", "reports/run", read, false,
                     join({{F("reportType", "Report", Kind::option)
                                .req()
                                .init("OCCUPANCY")
                                .opts({"OCCUPANCY", "ARRIVALS", "DEPARTURES", "IN_HOUSE_GUESTS", "ROOM_STATUS",
                                       "REVENUE", "FOLIO_BALANCES", "HOUSEKEEPING", "NO_SHOW_CANCELLATIONS",
                                       "NIGHT_AUDIT"}),
                            F("dateFrom", "From", Kind::date).req().init("@today"),
                            F("dateTo", "To", Kind::date).req().init("@today"), F("roomTypeId", "Room type ID"),
                            F("roomStatus", "Room status", Kind::option).opts(kRoomStatuses),
                            F("reservationStatus", "Reservation status", Kind::option).opts(kReservationStatuses),
                            F("source", "Reservation source", Kind::option).opts(kReservationSources)},
                           paging()})}});
}

// Preview and commit both start from today's business date, so an unchanged preview describes the
// same day as an unchanged commit.
HotelWorkspaceSection nightAuditSection() {
    const char* read = "tenant.hotel.night-audit.read";
    const char* manage = "tenant.hotel.night-audit.manage";
    // Only the commit is marked as changing data. It carries an idempotency key and a
    // confirmation, because it moves the business date on, and eligible no-shows are marked unless
    // the operator switches that off. The history row passes paging() as its whole field list.
    return section("night-audit", "Night Audit", read,
                   {{"night-audit.list", "Audit history", "night-audit/list", read, false, paging()},
                    {"night-audit.preview", "Preview night audit", "night-audit/preview", read, false,
                     {F("businessDate", "Business date", Kind::date).req().init("@today")}},
                    {"night-audit.commit", "Commit night audit", "night-audit/commit", manage, true,
                     join({idempotency(),
                           {F("businessDate", "Business date", Kind::date).req().init("@today"),
                            F("markNoShows", "Mark eligible no-shows", Kind::boolean).init("true")}}),
                     "Commit the night audit? This advances the property business date."}});
}

// The module's state can be read and the module switched on while it is disabled; no setting is per boundary.
HotelWorkspaceSection settingsSection() {
    // One code guards the whole section, so reading the module's state needs the same right as
    // changing it.
    const char* code = "tenant.hotel.settings.manage";
    // Built like the other sections first and adjusted below. The setting keys start with
    // "settings." while "reason" does not, which keeps the reason apart from the settings
    // themselves. Several option fields offer a single value that is also their starting value, so
    // the form shows the policy in force without giving a choice.
    HotelWorkspaceSection built = section(
        "settings", "Hotel settings", code,
        {{"module.status", "Module status", "module/status", code, false, {}},
         {"module.settings", "Operational settings", "module/settings", code, false, {}},
         {"module.toggle", "Enable / disable Hotel", "module/toggle", code, true,
          {F("enabled", "Hotel enabled", Kind::boolean).req().init("true"), F("reason", "Reason")},
          "Change Hotel module availability? Disabling preserves all Hotel data."},
         {"module.settings.update", "Update operational settings", "module/settings/update", code, true,
          {F("settings.defaultCheckInTime", "Default check-in time").req().init("14:00"),
           F("settings.defaultCheckOutTime", "Default check-out time").req().init("10:00"),
           F("settings.checkoutRoomStatus", "Checkout room status", Kind::option).req().init("DIRTY").opts({"DIRTY"}),
           F("settings.nightAuditTime", "Night Audit time").req().init("02:00"),
           F("settings.businessDatePolicy", "Business date policy", Kind::option)
               .req()
               .init("SEQUENTIAL_PROPERTY_LOCAL")
               .opts({"SEQUENTIAL_PROPERTY_LOCAL"}),
           F("settings.folioNumberPrefix", "Folio number prefix").req().init("FOL"),
           F("settings.housekeepingWorkflowPolicy", "Housekeeping workflow", Kind::option)
               .req()
               .init("REQUIRED_TURNOVER_TASK")
               .opts({"REQUIRED_TURNOVER_TASK"}),
           F("reason", "Reason")}}});
    // Taken by reference, since a copy would be changed and thrown away, leaving the flags as
    // section() set them.
    for (HotelWorkspaceAction& action : built.actions) {
        action.includeBoundary = false;
        // Compares whole ids, so "module.settings" and "module.settings.update" get true while
        // "module.status" and "module.toggle" get false. If the toggle needed the module, a
        // disabled module could not be switched on again. An action added to this section will not
        // require the module unless its id is named here.
        action.requireModule = action.id == "module.settings" || action.id == "module.settings.update";
    }
    return built;
}

}  // namespace
}  // namespace hotel_catalogue_table

// Returns a reference to the one shared table, which stays valid until the program ends and is
// never modified.
const std::vector<HotelWorkspaceSection>& hotelWorkspaceSections() {
    using namespace hotel_catalogue_table;
    // Built at the first call and not before; C++ guarantees that this happens once even when
    // several threads call at the same time. The order written here is the order callers see the
    // sections in.
    static const std::vector<HotelWorkspaceSection> sections = {
        overviewSection(), roomsSection(), guestsSection(),      reservationsSection(), foliosSection(),
        housekeepingSection(), ratesSection(), reportsSection(), nightAuditSection(),   settingsSection()};
    return sections;
}

// Returns a reference into the shared table, so the caller may keep it. The id has to match
// exactly, and if two actions shared one, the earlier would always be found.
const HotelWorkspaceAction& hotelWorkspaceAction(std::string_view id) {
    for (const HotelWorkspaceSection& section : hotelWorkspaceSections()) {
        for (const HotelWorkspaceAction& action : section.actions) {
            if (action.id == id) return action;
        }
    }
    // An unknown id raises an exception instead of giving an empty result, so callers are expected
    // to pass ids that are in the table.
    throw std::out_of_range("No hotel action " + std::string(id));
}

// Finds the permission by the full path: "/domain/hotel/rooms/list" gives
// "tenant.hotel.rooms.read", while "rooms/list" matches nothing. Paths are compared as they stand,
// so a trailing slash or a query string also prevents a match.
std::optional<std::string> hotelPermissionForPath(std::string_view path) {
    for (const HotelWorkspaceSection& section : hotelWorkspaceSections()) {
        for (const HotelWorkspaceAction& action : section.actions) {
            if (action.path == path) return action.permissionCode;
        }
    }
    // No value means only that the table has no such path. It does not mean that no permission is
    // needed, so the caller has to treat this case separately.
    return std::nullopt;
}

}  // namespace pos

/*
 * Exercises the held sale store through the one JSON file it keeps: what it writes, what it
 * refuses to read and what it recovers. Drafts go in through saveDraft and come back through
 * listForScope, which gives those of one terminal's scope. Several tests then change the file by
 * hand and read it again through the same store, so they count on the store seeing the file as it
 * is now. A save has to come before such a change, since it creates the folder.
 */
#include "sales/held_sale_store.h"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/scoped_id_factory.h"
#include "platform/atomic_file.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

const HeldSaleScope kScope{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};

// Builds a draft that passes validation, so a test can spoil one field at a time. Both timestamps
// get the same value, which the rule on their order allows; micros shifts them together and so
// sets the place in the listing.
HeldSaleDraft draft(const std::string& id, const HeldSaleScope& scope = kScope, std::int64_t micros = 0) {
    const DateTime at = DateTime::utc(2024, 3, 1, 9).addMicros(micros);
    return {.id = id,
            .tenantId = scope.tenantId,
            .storeId = scope.storeId.value_or(""),
            .branchId = scope.branchId,
            .deviceId = scope.deviceId,
            .operatorId = "op1",
            .label = "Hold " + id,
            .lines = {{.product = {.id = "p1", .sku = "S1", .name = "Milk", .categoryId = "c", .unitPrice = 10.0},
                       .quantity = 2}},
            .discountSelectionToken = "default",
            .createdAt = at,
            .updatedAt = at};
}

std::string read(const fs::path& path) { return *platform::readWholeFile(path); }
// Binary mode keeps the text byte for byte. The temporary stream closes at the end of the
// statement, so the next read finds the whole file.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Turns the outcome of fn into text that can be compared: the message of a StateError or
// FormatException, or the words "no failure". Another kind of exception passes through and fails
// the test.
template <typename Fn>
std::string failure(Fn&& fn) {
    try {
        fn();
    } catch (const StateError& error) {
        return error.message();
    } catch (const FormatException& error) {
        return error.message();
    }
    return "no failure";
}

class HeldSaleFile : public ::testing::Test {
protected:
    fs::path path() const { return dir / "data" / "held_sales_v1.json"; }
    test::TempDir dir;
    // Has to stay below dir: members are initialised in the order of declaration, and this path is
    // built from dir.
    HeldSaleStore store{dir / "data" / "held_sales_v1.json"};
};

TEST_F(HeldSaleFile, EnvelopeOrderAndChecksum) {
    // With no file yet, listing gives nothing and deleting reports false, and neither may create
    // the file.
    EXPECT_TRUE(store.listForScope(kScope).empty());
    EXPECT_FALSE(store.deleteDraft("x", kScope));
    EXPECT_FALSE(fs::exists(path()));
    store.saveDraft(draft("h1"));

    const JsonMap envelope = json::parse(read(path()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : envelope.items()) keys.push_back(key);
    // This order is not alphabetical, so the check also fails if JsonMap sorts its keys. The
    // checksum is taken over the compact payload alone, without the version.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "payload", "sha256"}));
    EXPECT_EQ(envelope["sha256"], crypto::sha256Hex(json::compact(envelope["payload"])));
    EXPECT_EQ(read(path()), json::compact(envelope));
    EXPECT_EQ(store.listForScope(kScope).front().toMap(), draft("h1").toMap());
}

TEST_F(HeldSaleFile, DamagedFilesAreRefusedWhole) {
    store.saveDraft(draft("h1"));
    const std::string good = read(path());
    JsonMap envelope = json::parse(good);
    const std::string payload = json::compact(envelope["payload"]);

    std::string upper = good;
    const auto at = upper.find(envelope["sha256"].get<std::string>());
    // Only the letters among the 64 hex digits change, so it is the same checksum in the other
    // case and must still be accepted.
    for (std::size_t i = at; i < at + 64; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    std::string tampered = good;
    // Same length and still valid JSON, so it is left to the checksum to tell that the payload
    // changed.
    tampered.replace(tampered.find("Milk"), 4, "Malk");
    JsonMap version2 = envelope;
    version2["version"] = 2;
    std::string spaced = good;
    // The same JSON value with extra blanks. For this to be accepted, the hash must be taken over
    // the payload parsed and compacted again, not over the raw bytes of the file.
    spaced.replace(spaced.find("\"drafts\":"), 9, "\"drafts\" :  ");

    struct Case {
        std::string name;
        std::string text;
        std::string message;
    } cases[] = {
        {"upper-case checksum", upper, ""},
        {"white space inside the payload", spaced, ""},
        {"tampered", tampered, "Held sale storage checksum does not match."},
        {"version 2", json::compact(version2), "Held sale storage version is unsupported."},
        {"empty", "", "Held sale storage is empty or exceeds its safety limit."},
        {"too big", std::string(HeldSaleStore::kMaxFileBytes + 1, ' '),
         "Held sale storage is empty or exceeds its safety limit."},
        {"not an object", "[]", "Held sale storage envelope is invalid."},
    };
    // An empty message marks a file that must still read. For the others a save must fail too and
    // leave the bytes alone: a store that took a damaged file for an empty one would replace
    // everything in it with h2.
    for (const Case& c : cases) {
        write(path(), c.text);
        const std::string result = failure([&] { store.listForScope(kScope); });
        EXPECT_EQ(result, c.message.empty() ? "no failure" : c.message) << c.name;
        if (!c.message.empty()) {
            EXPECT_NE(failure([&] { store.saveDraft(draft("h2")); }), "no failure") << c.name;
            EXPECT_EQ(read(path()), c.text) << c.name;
        }
    }
}

TEST_F(HeldSaleFile, LimitsPerScopeAndIdentity) {
    for (int i = 0; i < 50; ++i) store.saveDraft(draft("h" + std::to_string(i)));
    EXPECT_EQ(failure([&] { store.saveDraft(draft("h50")); }), "This terminal already has the maximum of 50 held sales.");
    HeldSaleDraft again = draft("h7");
    again.label = "Renamed";
    // Saving an id that is already there replaces the draft and adds nothing to the count, so it
    // works even at the limit.
    store.saveDraft(again);
    const HeldSaleScope other{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d2"};
    store.saveDraft(draft("o1", other));
    // An id belongs to one scope across the whole file. From d2, saving h7 is refused and deleting
    // it reports false, and the counts of 50 and 1 show that nothing moved.
    EXPECT_EQ(failure([&] { store.saveDraft(draft("h7", other)); }), "Held sale identity belongs to another terminal scope.");
    EXPECT_FALSE(store.deleteDraft("h7", other));
    EXPECT_EQ(store.listForScope(kScope).size(), 50u);
    EXPECT_EQ(store.listForScope(other).size(), 1u);
}

// A shop made by onboarding: scope ids of the id factory, an owner id that nests them, a shift id that nests the
// owner's, and the held sale's own id made from both, as the hold command makes it.
TEST_F(HeldSaleFile, KeepsADraftWithTheIdsOfAShopMadeByOnboarding) {
    const auto make = [](const std::string& prefix, const std::optional<std::string>& scopeWord,
                         std::vector<std::string> parts = {}) {
        return ScopedIdFactory::create(prefix, {.tenantId = scopeWord, .storeId = scopeWord, .deviceId = scopeWord,
                                                .parts = std::move(parts)});
    };
    const std::string tenant = make("local_tenant", std::nullopt, {"offline_first"});
    const std::string storeId = make("local_store", std::nullopt, {"offline_first"});
    const std::string device = make("local_device", std::nullopt, {"offline_first"});
    const HeldSaleScope scope{.tenantId = tenant, .storeId = storeId, .branchId = make("local_branch", std::nullopt),
                              .deviceId = device};
    const auto scoped = [&](const std::string& prefix, std::vector<std::string> parts) {
        return ScopedIdFactory::create(prefix, {.tenantId = tenant, .storeId = storeId, .deviceId = device,
                                                .parts = std::move(parts)});
    };
    const std::string owner = scoped("admin", {"abena_owusu"});
    const std::string shift = scoped("session", {owner});
    HeldSaleDraft held = draft(scoped("held_sale", {owner, shift, "Hold 1"}), scope);
    held.operatorId = owner;
    held.label = "Hold 1";
    held.customerId = scoped("customer", {"yaw_boakye"});

    store.saveDraft(held);
    // A second store object on the same path, so the draft has to come from the file and not from
    // anything the first one may hold in memory.
    const std::vector<HeldSaleDraft> listed = HeldSaleStore(path()).listForScope(scope);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().toMap(), held.toMap());
    store.deleteDraft(held.id, scope);
    EXPECT_TRUE(store.listForScope(scope).empty());
}

TEST_F(HeldSaleFile, Validation) {
    // Starts from a valid draft and changes one thing, so the sentence that comes back belongs to
    // that change.
    const auto with = [](auto change) {
        HeldSaleDraft d = draft("h1");
        change(d);
        return d;
    };
    // Limits are tried on both sides: 80 characters pass and 81 do not, 999'999 units pass and
    // 1'000'000 do not. A price of 0 is allowed but a quantity of 0 is not, and a creation time
    // one microsecond after the update is already refused.
    struct Case {
        HeldSaleDraft draft;
        std::string message;
    } cases[] = {
        {with([](HeldSaleDraft& d) { d.label = std::string(80, 'a'); }), "no failure"},
        {with([](HeldSaleDraft& d) { d.label = std::string(81, 'a'); }), "Held sale label is longer than 80 characters."},
        {with([](HeldSaleDraft& d) { d.label = " x"; }), "Held sale label is not canonical."},
        {with([](HeldSaleDraft& d) { d.label = "a\tb"; }), "Held sale label contains unsupported characters."},
        {with([](HeldSaleDraft& d) { d.lines.front().quantity = 0; }), "Held sale quantity is outside the supported range."},
        {with([](HeldSaleDraft& d) { d.lines.front().quantity = 1'000'000; }),
         "Held sale quantity is outside the supported range."},
        {with([](HeldSaleDraft& d) { d.lines.front().quantity = 999'999; }), "no failure"},
        {with([](HeldSaleDraft& d) { d.lines.front().product.unitPrice = 0; }), "no failure"},
        {with([](HeldSaleDraft& d) { d.lines.push_back(d.lines.front()); }), "Held sale repeats a product line."},
        {with([](HeldSaleDraft& d) { d.lines.clear(); }), "Held sale must contain between 1 and 200 lines."},
        {with([](HeldSaleDraft& d) { d.createdAt = d.updatedAt.addMicros(1); }), "Held sale timestamps are inconsistent."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { HeldSaleStore::validateDraft(c.draft); }), c.message);
    }
}

TEST_F(HeldSaleFile, ReadsFractionalQuantitiesAndOrdersNewestFirst) {
    store.saveDraft(draft("h_a", kScope, 0));
    store.saveDraft(draft("h_b", kScope, 0));
    store.saveDraft(draft("h_c", kScope, 5));
    std::vector<std::string> ids;
    for (const HeldSaleDraft& d : store.listForScope(kScope)) ids.push_back(d.id);
    // h_c is 5 microseconds newer and comes first. h_a and h_b share one time, and the tie puts
    // h_b ahead, the reverse of the order in which they were saved.
    EXPECT_EQ(ids, (std::vector<std::string>{"h_c", "h_b", "h_a"}));

    JsonMap payload = json::parse(read(path()))["payload"];
    payload["drafts"][0]["lines"][0]["quantity"] = 2.7;
    JsonMap envelope = JsonMap::object();
    envelope["version"] = 1;
    envelope["payload"] = payload;
    // The payload has changed, so its checksum is made anew; with the old one the read would stop
    // there and never get to the quantity. The 2.7 is then expected as 2, cut off and not rounded
    // to 3.
    envelope["sha256"] = crypto::sha256Hex(json::compact(payload));
    write(path(), json::compact(envelope));
    EXPECT_EQ(store.listForScope(kScope).back().lines.front().quantity, 2);
}

TEST_F(HeldSaleFile, AMistypedDraftFieldFailsTheRead) {
    store.saveDraft(draft("h1"));
    const JsonMap payload = json::parse(read(path()))["payload"];
    struct Case {
        const char* name;
        std::function<void(JsonMap&)> change;
    } cases[] = {
        {"number label", [](JsonMap& d) { d["label"] = 5; }},
        {"missing store", [](JsonMap& d) { d.erase("storeId"); }},
        {"flag tenant", [](JsonMap& d) { d["tenantId"] = true; }},
        {"unreadable time", [](JsonMap& d) { d["createdAt"] = "yesterday"; }},
        {"text quantity", [](JsonMap& d) { d["lines"][0]["quantity"] = "2"; }},
        {"lines not a list", [](JsonMap& d) { d["lines"] = JsonMap::object(); }},
    };
    // Each case changes a fresh copy of the good payload and gets a matching checksum, so the read
    // passes the envelope checks and fails on the field itself. One bad draft fails the whole
    // list; it is not left out in silence.
    for (const Case& c : cases) {
        JsonMap changed = payload;
        c.change(changed["drafts"][0]);
        JsonMap envelope = JsonMap::object();
        envelope["version"] = 1;
        envelope["payload"] = changed;
        envelope["sha256"] = crypto::sha256Hex(json::compact(changed));
        write(path(), json::compact(envelope));
        EXPECT_THROW(store.listForScope(kScope), FormatException) << c.name;
    }
}

TEST_F(HeldSaleFile, ACrashBetweenRenamesLosesNothing) {
    store.saveDraft(draft("h1"));
    store.saveDraft(draft("h2"));
    const std::string newest = read(path());
    // An older writer moved the file aside and died before moving the new one in.
    fs::rename(path(), path().string() + ".previous.1709283600000002");
    write(path().string() + ".previous.1709283600000001", HeldSaleStore::encodeFile({draft("h1")}));
    write(path().string() + ".previous.1709283600000003", "damaged");
    // Three copies set aside now compete. The one ending in 3 is the newest by name but
    // unreadable, the one ending in 1 is sound but holds h1 alone, and the one ending in 2 holds
    // both drafts. A count of 2 is what the newest sound copy gives.
    EXPECT_EQ(store.listForScope(kScope).size(), 2u);

    // The next save carries them on, under the main name.
    store.saveDraft(draft("h3"));
    EXPECT_EQ(store.listForScope(kScope).size(), 3u);
    EXPECT_NE(read(path()), newest);
}

}  // namespace
}  // namespace pos

/*
 * Runs receipt printing from the command down to what it leaves behind: the archived file, the
 * bytes a fake network printer receives, the status message, the cue, the audit events and the
 * queued sync events. Most cases share a fixture that seats a manager and prepares a product, then
 * commit a sale and run the print task to its end. Settings come before the sale or print they
 * should affect, because the mode decides where a job goes. The remaining tests cover the pure
 * text helpers, a shop with very long sale ids, and the printer name that is restored when the
 * controller restarts.
 */
#include "providers/receipts/receipt_printing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "hardware/esc_pos_receipt_encoder.h"
#include "platform/atomic_file.h"
#include "platform/host_platform.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/receipts/receipt_text.h"
#include "test_support/fake_esc_pos_printer.h"
#include "test_support/run_task.h"
#include "tests/controller_fixture.h"
#include "tests/controller_sales.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::ControllerFixture;

constexpr std::string_view kPrinterUnavailable =
    "Printer was unavailable. The sale is saved and the receipt can be reprinted.";

TEST(ReceiptFailureReason, IsShortSafeAndActionable) {
    const std::string longText(300, 'x');
    // The inputs fall into three groups: known causes, matched without regard to case and replaced
    // by a fixed sentence; text with a sensitive word, where the word and a value attached to it
    // become "redacted"; and the rest, which has white space joined, markup characters dropped and
    // its length cut. Text that is blank after this gets a default sentence.
    struct {
        std::string input, expected;
    } cases[] = {
        {"Connection refused (127.0.0.1:9100)", std::string(kPrinterUnavailable)},
        {"CONNECTION REFUSED", std::string(kPrinterUnavailable)},
        {"Operation timed out", std::string(kPrinterUnavailable)},
        {"PathNotFound: C:\\receipts",
         "Receipt folder was missing. The local archive folder is recreated automatically; retry printing."},
        {"Permission denied: receipt_1.bin", "Receipt archive was not writable. Check the receipt folder permissions."},
        {"Printer said password=abc and stopped", "Printer said redacted and stopped"},
        {"Token: a1b2 rejected", "redacted rejected"},
        {"secret", "redacted"},
        {"Stack  trace follows", "redacted trace follows"},
        {"line one\r\n\tline two <b>{x}</b>", "line one line two bx/b"},
        {"  \n ", "Receipt printer unavailable"},
        {longText, std::string(160, 'x')},
        {"Printer said token=" + std::string(100'000, 'x'), "Printer said redacted"},
    };
    // The last input holds a value of 100,000 characters. It must shrink to the single word
    // "redacted", which shows that redaction covers the whole value and is not defeated by the
    // length limit of 160.
    for (const auto& c : cases) {
        EXPECT_EQ(ReceiptPrinting::sanitizeReceiptFailureReason(c.input), c.expected) << c.input;
    }
}

TEST(ReceiptPrinterLabels, ReprintSuffixAndSampleText) {
    // The date and time are written as given, without a shift to local time, and the final 45 is
    // padded to six digits.
    EXPECT_EQ(ReceiptPrinting::receiptReprintArchiveSuffix(DateTime::utc(2024, 3, 5, 7, 8, 9, 123, 45)),
              "REPRINT_20240305_070809_000045");
    SystemSettings settings;
    // The paper width sets the rule length: 58mm gives 32 dashes. Mode and code page are left at
    // their defaults, which the sample text prints as archive and CP437.
    settings.receiptPaperWidth = "58mm";
    const std::string sample = ReceiptPrinting::sampleReceiptPrinterTestText(settings, "Adom");
    EXPECT_EQ(sample, "Adom\nNelbar POS printer test\n" + std::string(32, '-') +
                          "\nMode: archive\nPaper: 58mm\nCode page: CP437\n" + std::string(32, '-') +
                          "\nIf this printed clearly, keep this configuration.\n");
}

// Shared ground for the printing tests. The manager seated here is allowed to change printer
// settings; a test about a cashier or a signed-out register seats that operator itself.
class ReceiptPrintingTest : public ::testing::Test {
protected:
    ReceiptPrintingTest() {
        test::qtApplication();
        ControllerInternals::seatOperator(fixture.internals(), test::managerAccount());
        product = test::scopeProduct(fixture, "p1", 5.0);
    }

    ReceiptPrinting& printing() { return fixture.controller().receiptPrinting(); }
    ControllerContext& ctx() { return fixture.internals(); }
    fs::path receipts() const { return fixture.config().resolvedReceiptDirectory(); }

    // Fields not named in the request keep the defaults of the request type. The result is false
    // when the settings are refused, so callers assert on it before they print.
    bool useNetworkPrinter(const std::string& host, int port, bool archiveFallback = true) {
        return printing().updateReceiptPrinterSettings({.archiveFallback = archiveFallback,
                                                        .connectionType = "ethernet",
                                                        .host = host,
                                                        .mode = "escpos_network",
                                                        .port = port});
    }

    // Mostly used for its size: a test compares the count before and after a command to show that
    // the command recorded nothing.
    std::vector<std::string> auditTypes() {
        std::vector<std::string> types;
        for (const AuditEvent& event : fixture.controller().auditEvents()) types.push_back(event.eventType);
        return types;
    }
    // Returns the first match in the order of auditEvents(), or nothing when the type was not
    // recorded.
    std::optional<AuditEvent> lastAudit(const std::string& type) {
        for (const AuditEvent& event : fixture.controller().auditEvents()) {
            if (event.eventType == type) return event;
        }
        return std::nullopt;
    }
    // Committing a sale may queue tasks of other types, so these are filtered out and the indexes
    // in the tests count receipt events alone.
    std::vector<JsonMap> receiptEvents() {
        std::vector<JsonMap> events;
        for (const SyncTask& task : ctx().store->getAllSyncTasks({})) {
            if (task.entityType == "receipt_event") events.push_back(json::parse(task.payloadJson));
        }
        return events;
    }

    ControllerFixture fixture;
    Product product;
};

TEST_F(ReceiptPrintingTest, DefaultPrinterArchivesTheJobAndRecordsThePrint) {
    const Sale sale = test::commitSale(fixture, "sale_1", {{product, 2}});
    // The second argument is the original sale, which a plain sale does not have. The third is the
    // status text shown when the print succeeds.
    EXPECT_TRUE(test::runTask(printing().printSaleReceipt(sale, std::nullopt, "Sale printed")));
    EXPECT_EQ(ctx().statusMessage(), "Sale printed");
    // With the archive as the printer the job file carries the plain sale id. When a network
    // printer is set, the copy gets the suffix _archive instead.
    EXPECT_TRUE(fs::exists(receipts() / "receipt_sale_1.bin"));
    ASSERT_TRUE(printing().lastCue());
    EXPECT_EQ(printing().lastCue()->type, "receiptPrintSucceeded");
    EXPECT_EQ(printing().lastCue()->paymentMethod, "cash");

    const auto printed = lastAudit("receipt.printed");
    ASSERT_TRUE(printed);
    EXPECT_TRUE(lastAudit("receipt.generated"));
    const auto events = receiptEvents();
    // One print leaves two events in this order: the receipt was generated, then it was printed. A
    // failed print would end with another status in place of the second.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["eventType"], "generated");
    EXPECT_EQ(events[1]["eventType"], "printed");
    EXPECT_EQ(events[1]["paymentMethods"], JsonMap::array({"cash"}));
}

// A sale of a shop made by onboarding has an id of over 300 characters, which the archive job is named after: the
// print and its reprint still land in the archive, under names a file system takes.
TEST(ReceiptPrintingInARealShop, SaleAndReprintAreArchivedUnderBoundedNames) {
    test::RealShop shop;
    const std::optional<Sale> sale = shop.sellForCash("Jasmine Rice 5kg", 85.00, "1001003");
    ASSERT_TRUE(sale.has_value());
    // Guards the point of the test. With a short id the names would fit anyway and the checks
    // below would prove nothing.
    ASSERT_GT(sale->id.size(), 300u);

    ReceiptPrinting& printing = shop.controller().receiptPrinting();
    ASSERT_TRUE(test::runTask(printing.printSaleReceipt(*sale, std::nullopt, "Sale printed")));
    EXPECT_TRUE(printing.lastCue() && printing.lastCue()->type == "receiptPrintSucceeded")
        << shop.controller().statusMessage();
    test::runTask(printing.reprintSaleReceipt(sale->id));
    EXPECT_TRUE(shop.controller().statusMessage().starts_with("Receipt reprinted"))
        << shop.controller().statusMessage();

    std::vector<std::string> archived;
    for (const auto& entry : fs::directory_iterator(shop.config().resolvedReceiptDirectory())) {
        archived.push_back(entry.path().filename().string());
    }
    ASSERT_FALSE(archived.empty());
    // 255 bytes is the longest single file name that common file systems take. The prefix check
    // makes sure shortening cuts the tail and keeps the start of the name readable.
    for (const std::string& name : archived) {
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.starts_with("receipt_sale_")) << name;
    }
    // Exactly one of each: the reprint must not be counted as a second first print.
    EXPECT_EQ(shop.auditEventsOf("receipt.printed").size(), 1u);
    EXPECT_EQ(shop.auditEventsOf("receipt.reprinted").size(), 1u);
}

TEST_F(ReceiptPrintingTest, NetworkPrinterReceivesTheEncodedReceiptAfterTheArchiveCopy) {
    test::FakeEscPosPrinter printer;
    ASSERT_TRUE(useNetworkPrinter(printer.host(), printer.port()));
    const Sale sale = test::commitSale(fixture, "sale_net", {{product, 2}});

    EXPECT_TRUE(test::runTask(printing().printSaleReceipt(sale, std::nullopt, "Printed")));
    ASSERT_TRUE(printer.waitForJobs(1));
    // Rendering again after the print must give the text that was sent, so the receipt may depend
    // on the sale and the settings but not on the moment of printing.
    const std::string text = fixture.controller().receiptText().renderSaleReceipt(sale);
    EXPECT_EQ(printer.jobs()[0], buildEscPosReceiptBytes(text, {}));
    EXPECT_TRUE(fs::exists(receipts() / "receipt_sale_net_archive.bin"));
}

TEST_F(ReceiptPrintingTest, RefundPrintWithThePrinterOffKeepsTheArchiveAndSaysTheRefundIsSaved) {
    test::FakeEscPosPrinter printer;
    // The port stays a valid one, so the settings are accepted and the failure appears only when
    // the job is sent.
    printer.refuse();
    ASSERT_TRUE(useNetworkPrinter(printer.host(), printer.port()));
    const Sale original = test::commitSale(fixture, "sale_r", {{product, 2}});
    // The refund is a copy of the sale with its own id, a link to the original and a negative
    // total. It is never committed, since printing takes the sale as an argument.
    Sale refund = original;
    refund.id = "refund_r";
    refund.originalSaleId = original.id;
    refund.totalAmount = -10.0;

    // False although the archive copy exists: in network mode the fallback file keeps the receipt
    // but does not count as a print. The success text passed here must not show up as the status.
    EXPECT_FALSE(test::runTask(printing().printSaleReceipt(refund, original, "Refund recorded")));
    EXPECT_EQ(ctx().statusMessage(), "Refund is saved. Check the printer, then open Sales to reprint the receipt.");
    EXPECT_TRUE(fs::exists(receipts() / "receipt_refund_r_archive.bin"));
    const auto failed = lastAudit("receipt.print_failed");
    ASSERT_TRUE(failed);
    // An event without details is parsed as an empty object, so the test fails on the comparison
    // and not on the parse.
    EXPECT_EQ(json::parse(failed->detailJson.value_or("{}"))["failureReason"], kPrinterUnavailable);
    EXPECT_EQ(receiptEvents().back()["status"], "failed");
    EXPECT_EQ(printing().lastCue()->type, "receiptPrintFailed");
}

TEST_F(ReceiptPrintingTest, ReprintMarksTheCopyAndNamesTheReprintingOperator) {
    // The cashier makes the sale and the manager reprints it. Two different operators are needed,
    // or a mix-up of the reprinting and the original operator would go unnoticed.
    ControllerInternals::seatOperator(ctx(), test::cashierAccount());
    const Sale sale = test::commitSale(fixture, "sale_2", {{product, 1}});
    ControllerInternals::seatOperator(ctx(), test::managerAccount("op_mgr", "Esi"));

    test::runTask(printing().reprintSaleReceipt("sale_2"));
    // rfind from position 0 is a test for a prefix. The escaped bytes are a bullet in UTF-8, and
    // the rest of the receipt number is left open.
    EXPECT_EQ(ctx().statusMessage().rfind("Receipt reprinted \xE2\x80\xA2 RCP-", 0), 0u) << ctx().statusMessage();
    // The command must release the busy flag when it ends, or every later command that checks it
    // would do nothing.
    EXPECT_FALSE(ctx().isBusy());
    const auto reprinted = lastAudit("receipt.reprinted");
    ASSERT_TRUE(reprinted);
    const JsonMap details = json::parse(reprinted->detailJson.value_or("{}"));
    EXPECT_EQ(details["copyMarkedNotOriginal"], true);
    EXPECT_EQ(details["reprintActorUserId"], "op_mgr");
    const JsonMap event = receiptEvents().back();
    EXPECT_EQ(event["operatorId"], "op_mgr");
    EXPECT_EQ(event["originalOperatorId"], "op_cashier");

    // An unknown sale id ends in the general failure message and does not throw out of the task.
    test::runTask(printing().reprintSaleReceipt("sale_missing"));
    EXPECT_EQ(ctx().statusMessage(), "Receipt did not print. Check the printer and try reprint again from Sales.");

    // Another command running: nothing happens, the status stands.
    ctx().setStatus("Busy elsewhere");
    ctx().setBusy(true);
    // Counted after the flag is set and before the call, so a difference can only come from the
    // refused reprint.
    const auto before = auditTypes().size();
    test::runTask(printing().reprintSaleReceipt("sale_2"));
    EXPECT_EQ(ctx().statusMessage(), "Busy elsewhere");
    EXPECT_EQ(auditTypes().size(), before);
    ctx().setBusy(false);
}

TEST_F(ReceiptPrintingTest, SystemModeSaysTheCopyWentOnlyToTheArchive) {
    ASSERT_TRUE(printing().updateReceiptPrinterSettings({.mode = "system"}));
    // In system mode the receipt preview prints through the operating system, but a reprint goes
    // to the archive. The status therefore has to say that nothing came out on paper.
    test::commitSale(fixture, "sale_sys", {{product, 1}});
    test::runTask(printing().reprintSaleReceipt("sale_sys"));
    EXPECT_NE(ctx().statusMessage().find("saved to the local receipt archive, not printed"), std::string::npos)
        << ctx().statusMessage();
    EXPECT_EQ(
        printing().printerSummary(),
        "System printer " + std::string(platform::hostPlatformName()) +
            " default printer for the receipt preview; reprints and refunds are saved to the file receipt archive");
}

TEST_F(ReceiptPrintingTest, PreviewOutcomeNeedsASignedInOperator) {
    const Sale sale = test::commitSale(fixture, "sale_3", {{product, 1}});

    // The last two arguments say whether it was a reprint and whether it succeeded. The caller has
    // already printed; this call just records the outcome.
    test::runTask(printing().recordSaleReceiptDirectPrintOutcome("sale_3", std::nullopt, false, true));
    EXPECT_EQ(ctx().statusMessage().rfind("Receipt printed \xE2\x80\xA2 RCP-", 0), 0u);
    // A reason of blanks counts as no reason, so the audit event gets the default sentence of the
    // sanitizer.
    test::runTask(printing().recordSaleReceiptDirectPrintOutcome("sale_3", std::string("  "), true, false));
    EXPECT_EQ(ctx().statusMessage(), "Receipt did not print. The receipt remains saved for retry.");
    EXPECT_EQ(json::parse(lastAudit("receipt.reprint_failed")->detailJson.value_or("{}"))["failureReason"],
              "Receipt printer unavailable");
    test::runTask(printing().recordSaleReceiptDirectPrintOutcome("gone", std::nullopt, false, true));
    EXPECT_EQ(ctx().statusMessage(), "Receipt print evidence skipped: receipt no longer exists.");

    // Both counts are taken after the operator has left, so whatever that change records cannot
    // blur the comparison below.
    ControllerInternals::seatOperator(ctx(), std::nullopt);
    const auto tasks = ctx().store->getAllSyncTasks({}).size();
    const auto audits = auditTypes().size();
    test::runTask(printing().recordSaleReceiptDirectPrintOutcome("sale_3", std::nullopt, false, true));
    EXPECT_EQ(ctx().statusMessage(), "Receipt print evidence skipped: no operator is signed in.");
    EXPECT_EQ(ctx().store->getAllSyncTasks({}).size(), tasks);
    EXPECT_EQ(auditTypes().size(), audits);
}

TEST_F(ReceiptPrintingTest, PrinterSettingsAreCheckedBeforeSaving) {
    // Each request breaks one rule and leaves the rest at accepted values. "58MM" is refused
    // because the paper width must match exactly, unlike mode and connection type, which are
    // accepted in capitals further down. A port of 70000 is above the limit of 65535, and a
    // network printer without a host has nowhere to send to.
    struct {
        ReceiptPrinterSettingsRequest request;
        std::string status;
    } refusals[] = {
        {{.paperWidth = "58MM"}, "Receipt printer settings failed: Receipt paper width is not supported."},
        {{.mode = "cloud"}, "Receipt printer settings failed: Receipt printer mode is not supported."},
        {{.connectionType = "serial"}, "Receipt printer settings failed: Receipt printer connection is not supported."},
        {{.mode = "escpos_network"}, "Receipt printer settings failed: Network printer address is required."},
        {{.host = "10.0.0.9", .mode = "escpos_network", .port = 70000},
         "Receipt printer settings failed: Network printer port must be between 1 and 65535."},
    };
    for (const auto& c : refusals) {
        EXPECT_FALSE(printing().updateReceiptPrinterSettings(c.request));
        EXPECT_EQ(ctx().statusMessage(), c.status);
    }
    // The same fields with capitals and outer blanks are accepted: they are trimmed and put in
    // lower case before they are checked and saved. A printer name of blanks is stored as no name.
    EXPECT_TRUE(printing().updateReceiptPrinterSettings({.connectionType = " ETHERNET ",
                                                         .paperWidth = "58mm",
                                                         .host = " 10.0.0.9 ",
                                                         .mode = "ESCPOS_NETWORK",
                                                         .printerName = "  ",
                                                         .port = 9101}));
    const SystemSettings& saved = fixture.controller().backOffice().systemSettings();
    EXPECT_EQ(saved.receiptPrinterMode, "escpos_network");
    EXPECT_EQ(saved.receiptPrinterHost, "10.0.0.9");
    EXPECT_EQ(saved.receiptPrinterName, std::nullopt);
    EXPECT_EQ(printing().printerSummary(), "ESC/POS network printer 10.0.0.9:9101 with archive fallback");
    // Saving an address proves nothing about the device, so the audit event must say that the
    // printer was not physically validated.
    EXPECT_EQ(
        json::parse(lastAudit("settings.receiptPrinter.updated")->detailJson.value_or("{}"))["physicallyValidated"],
        false);

    ControllerInternals::seatOperator(ctx(), test::cashierAccount());
    // Even a request made of defaults is refused for a cashier, and the refusal itself leaves an
    // audit event.
    EXPECT_FALSE(printing().updateReceiptPrinterSettings({}));
    EXPECT_TRUE(lastAudit("access.denied"));
}

TEST_F(ReceiptPrintingTest, PrinterTestWritesASampleToTheArchiveOnly) {
    test::FakeEscPosPrinter printer;
    ASSERT_TRUE(useNetworkPrinter(printer.host(), printer.port()));
    // The sample file is named after the clock in milliseconds, so a fixed time makes the name
    // predictable.
    fixture.clock().set(DateTime::fromMillis(1'710'000'000'123));

    test::runTask(printing().testReceiptPrinter());
    EXPECT_EQ(ctx().statusMessage(), "Receipt printer test generated in the local receipt archive.");
    EXPECT_TRUE(fs::exists(receipts() / "receipt_printer_test_1710000000123.bin"));
    // A network printer is configured and listening, which is what makes its empty job list
    // meaningful.
    EXPECT_TRUE(printer.jobs().empty());
    EXPECT_TRUE(lastAudit("settings.receiptPrinter.tested"));

    ControllerInternals::seatOperator(ctx(), test::cashierAccount());
    test::runTask(printing().testReceiptPrinter());
    // The missing permission surfaces as an exception inside the task; its text, prefix included,
    // is shown behind the general failure message.
    EXPECT_EQ(ctx().statusMessage(),
              "Receipt printer test failed: Bad state: Receipt printer test requires Settings permission");
}

TEST_F(ReceiptPrintingTest, PrinterNameFollowsTheSelectionIntoTheLocalPreference) {
    const fs::path file = printing().preferenceFilePath();
    // The name is trimmed before it is shown and written to the file. With false as the second
    // argument the choice is made for this register; true also puts it into the system settings.
    printing().setReceiptPrinterName(std::string("  Counter Dakoro  "), false);
    EXPECT_EQ(ctx().statusMessage(), "Receipt printer selected: Counter Dakoro");
    EXPECT_EQ(platform::readWholeFile(file), "Counter Dakoro");
    EXPECT_EQ(printing().receiptPrinterLabel(), "Counter Dakoro");

    printing().setReceiptPrinterName(std::string("Back Office"), true);
    EXPECT_EQ(fixture.controller().backOffice().systemSettings().receiptPrinterName, "Back Office");

    // No name means back to the default: the file is removed, not left empty, and the label falls
    // back to the printer of the host platform.
    printing().setReceiptPrinterName(std::nullopt, false);
    // The platform the register runs on, not one it was first written for.
    const std::string host(platform::hostPlatformName());
    EXPECT_EQ(ctx().statusMessage(), "Receipt printer reset to " + host + " default");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(printing().receiptPrinterLabel(), host + " default printer");
}

TEST(ReceiptPrinterPreference, RestoredAtStartOnlyWhenTheSettingsHaveNoNameAndTheFileIsSound) {
    // Outer white space is trimmed, so a trailing line break does no harm. An empty file, 161
    // characters, an escape character or a line break inside the name each make the file count as
    // unusable, and nothing is restored.
    struct {
        std::string content;
        std::optional<std::string> restored;
    } cases[] = {
        {"  Counter Dakoro \n", "Counter Dakoro"}, {"", std::nullopt},
        {std::string(161, 'P'), std::nullopt},   {"Dakoro\x1b[2J", std::nullopt},
        {"Line one\nLine two", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so a name restored earlier cannot leak into the next one.
        ControllerFixture fixture;
        const fs::path file = fixture.controller().receiptPrinting().preferenceFilePath();
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the restart reads it. Binary mode keeps line breaks as they are on every
        // platform.
        std::ofstream(file, std::ios::binary) << c.content;
        fixture.restart();
        EXPECT_EQ(fixture.controller().backOffice().selectedReceiptPrinterName(), c.restored) << c.content;
        EXPECT_EQ(fixture.controller().backOffice().systemSettings().receiptPrinterName, c.restored) << c.content;
    }

    // A name in the settings wins over the file.
    ControllerFixture fixture;
    ControllerInternals::seatOperator(fixture.internals(), test::managerAccount());
    fixture.controller().receiptPrinting().setReceiptPrinterName(std::string("Stored"), true);
    // Written after the name was stored, so the file and the settings disagree and the restart has
    // to choose.
    platform::writeFileAtomically(fixture.controller().receiptPrinting().preferenceFilePath(), "From file");
    fixture.restart();
    EXPECT_EQ(fixture.controller().backOffice().selectedReceiptPrinterName(), "Stored");
}

}  // namespace
}  // namespace pos

/*
 * Follows a receipt job from the printer classes, which encode the text and name the job, down to
 * the transports that deliver its bytes to a file or a socket. File tests read the result back
 * from a temporary folder, network tests talk to a fake printer on this machine, and archiving
 * tests use recording transports to compare the two deliveries. Delivery failures arrive as
 * ReceiptTransportError when the task runs, and the tests tell them apart by message.
 */
#include <gtest/gtest.h>

#include <QCoroTask>
#include <chrono>
#include <fstream>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "hardware/archiving_receipt_printer.h"
#include "hardware/esc_pos_receipt_printer.h"
#include "hardware/file_receipt_transport.h"
#include "hardware/network_receipt_transport.h"
#include "platform/atomic_file.h"
#include "platform/bounded_file_name.h"
#include "test_support/fake_esc_pos_printer.h"
#include "test_support/qt_application.h"
#include "test_support/recording_receipt_transport.h"
#include "test_support/run_task.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kReceipt = "NELBAR SHOP\nTotal GHS 12.50\n";

// The error message of a failed task, or "" when it succeeded.
template <typename Task>
std::string failureOf(Task task) {
    // Other exception types are let through and fail the test, so a wrong error type cannot pass
    // for an expected failure.
    try {
        test::runTask(std::move(task));
    } catch (const ReceiptTransportError& error) {
        return error.what();
    }
    return "";
}

class ReceiptTransportsTest : public testing::Test {
protected:
    // The transports are coroutines that wait on Qt, so the application object has to exist before
    // the first send.
    void SetUp() override { test::qtApplication(); }
    test::TempDir dir;
};

// Each unsuitable character becomes its own underscore: in the last case the accented letter and
// the backslash give two. Dots are kept, outer blanks are cut, and a name with nothing left
// becomes "receipt".
TEST_F(ReceiptTransportsTest, FileTransportNamesJobsSafely) {
    struct Case {
        const char* jobName;
        const char* file;
    };
    FileReceiptTransport transport(dir / "receipts");
    for (const Case& c : {Case{"a b/c", "a_b_c.bin"}, Case{"", "receipt.bin"}, Case{"  \t ", "receipt.bin"},
                          Case{" sale-1.x ", "sale-1.x.bin"}, Case{"caf\u00E9\\..", "caf__...bin"}}) {
        test::runTask(transport.send("bytes", c.jobName));
        EXPECT_TRUE(fs::exists(dir / "receipts" / c.file)) << c.jobName;
    }
    // A folder with a trailing separator gives the same file.
    EXPECT_EQ(FileReceiptTransport(dir.path().string() + "/receipts/").pathFor("x"), dir / "receipts" / "x.bin");
}

// A statement's job name carries a customer id of a set-up shop: hundreds of characters, more than a file name
// may hold. The file is still written, and two such jobs that differ only at the end get files of their own.
TEST_F(ReceiptTransportsTest, FileTransportWritesJobsNamedByLongIds) {
    FileReceiptTransport transport(dir / "receipts");
    // Scope and customer ids as onboarding makes them, nested as the statement command nests them.
    const std::string scope = ScopedIdFactory::create("local_tenant", {.parts = {"offline_first"}});
    // Holds the scope three times, and the statement id below repeats the scope and adds this
    // whole id, which is how the name grows so long.
    const std::string customer =
        ScopedIdFactory::create("customer", {.tenantId = scope, .storeId = scope, .deviceId = scope});
    const std::string stem = "receipt_" + ScopedIdFactory::create("customer_statement", {.tenantId = scope,
                                                                                         .storeId = scope,
                                                                                         .deviceId = scope,
                                                                                         .parts = {customer}});
    // Guards the premise: common file systems allow 255 bytes in a name, and if ids ever became
    // shorter this test would no longer cover the long case.
    ASSERT_GT(stem.size(), 255u);
    test::runTask(transport.send("first", stem + "_1"));
    test::runTask(transport.send("second", stem + "_2"));
    const fs::path first = transport.pathFor(stem + "_1");
    // The two names differ in their last character, so plain cutting at the limit would make them
    // one file.
    EXPECT_NE(first, transport.pathFor(stem + "_2"));
    // The four extra bytes are ".bin".
    EXPECT_LE(first.filename().string().size(), platform::kMaxFileStemBytes + 4);
    EXPECT_TRUE(text::startsWith(first.filename().string(), "receipt_customer_statement_local_tenant"));
    // Read after the second job was sent, which shows that it did not replace the first.
    EXPECT_EQ(platform::readWholeFile(first), std::optional<std::string>("first"));
}

// The printer puts "receipt_" before the job id and the transport cleans the result. Unlike the
// text archives, which take a numbered name, a repeated job overwrites its file.
TEST_F(ReceiptTransportsTest, EscPosPrinterWritesTheEncodedJobAsReceiptAndJobId) {
    auto transport = std::make_unique<FileReceiptTransport>(dir / "receipts");
    EscPosReceiptPrinter printer(std::move(transport));
    test::runTask(printer.printReceipt("a b/c", kReceipt));
    test::runTask(printer.printReceipt("a b/c", "second"));  // same job name: the later replaces the earlier
    EXPECT_EQ(platform::readWholeFile(dir / "receipts" / "receipt_a_b_c.bin"),
              buildEscPosReceiptBytes("second", kDefaultEscPosReceiptOptions));
    // One entry also means that replacing the file left no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "receipts"), {}), 1);
}

// The constructor accepts the unusable folder; the error appears on sending, where the caller
// already handles delivery failures.
TEST_F(ReceiptTransportsTest, FileTransportFailsWhenTheFolderCannotBeMade) {
    std::ofstream(dir / "occupied") << "a file, not a folder";
    FileReceiptTransport transport(dir / "occupied");
    EXPECT_NE(failureOf(transport.send("bytes", "job")).find("Receipt folder could not be created"), std::string::npos);
}

TEST_F(ReceiptTransportsTest, NetworkPrinterReceivesExactlyTheBytesBuilt) {
    test::FakeEscPosPrinter fake;
    const EscPosReceiptOptions options{.paperWidth = ReceiptPaperWidth::mm58, .cashDrawerKick = true};
    EscPosReceiptPrinter printer(std::make_unique<NetworkReceiptTransport>(fake.host(), fake.port()), options);
    test::runTask(printer.printReceipt("sale-1", "Caf\u00E9 \u2022 GHS 5.00\n"));
    // A finished send means the bytes have left this side, not that the fake has recorded them.
    // The wait also keeps front() off an empty list.
    ASSERT_TRUE(fake.waitForJobs(1));
    EXPECT_EQ(fake.jobs().front(), buildEscPosReceiptBytes("Caf\u00E9 \u2022 GHS 5.00\n", options));
}

// The message has to name host and port, so that staff can tell which printer to look at.
TEST_F(ReceiptTransportsTest, RefusedPrinterFailsTheSend) {
    test::FakeEscPosPrinter fake;
    fake.refuse();
    NetworkReceiptTransport transport(fake.host(), fake.port());
    const std::string failure = failureOf(transport.send("bytes", "receipt_1"));
    EXPECT_NE(failure.find("could not be reached"), std::string::npos) << failure;
    EXPECT_NE(failure.find("127.0.0.1:" + std::to_string(fake.port())), std::string::npos) << failure;
}

// The archive comes before the connection attempt, so a silent printer costs the print but not the
// record.
TEST_F(ReceiptTransportsTest, UnansweredPrinterFailsAtTheConnectTimeoutAfterTheArchiveIsWritten) {
    test::FakeEscPosPrinter fake;
    // A time-out of zero has run out before any printer could answer.
    ArchivingReceiptPrinter printer(std::make_unique<FileReceiptTransport>(dir / "receipts"),
                                    std::make_unique<NetworkReceiptTransport>(fake.host(), fake.port(), 0ms));
    const std::string failure = failureOf(printer.printReceipt("sale-7", kReceipt));

    // Worded differently from a refused connection, which "could not be reached": here nothing
    // answered in time.
    EXPECT_NE(failure.find("Receipt printer 127.0.0.1:" + std::to_string(fake.port()) + " did not answer within"),
              std::string::npos)
        << failure;
    // The archive is complete although the print failed, and its "_archive" ending keeps it apart
    // from a printed job of the same sale.
    EXPECT_EQ(platform::readWholeFile(dir / "receipts" / "receipt_sale-7_archive.bin"),
              buildEscPosReceiptBytes(kReceipt, kDefaultEscPosReceiptOptions));
}

TEST_F(ReceiptTransportsTest, StalledPrinterFailsTheWriteInsteadOfHanging) {
    test::FakeEscPosPrinter fake;
    // The fake accepts the connection but reads nothing, so connecting succeeds and the fault
    // appears while writing.
    fake.stallReading();
    // The connect limit stays at its usual value, so the 200 ms write limit is the one that ends
    // this send. The job is 64 << 20 bytes, or 64 MiB.
    NetworkReceiptTransport transport(fake.host(), fake.port(), kReceiptPrinterConnectTimeout, 200ms);
    // Far more than the system's socket buffers hold, so the writer must wait for a reader that never comes.
    const std::string failure = failureOf(transport.send(std::string(64 << 20, 'x'), "receipt_big"));
    EXPECT_NE(failure.find("stopped taking the receipt"), std::string::npos) << failure;
}

TEST_F(ReceiptTransportsTest, ArchivingPrinterSendsTheSameBytesToArchiveThenPrinter) {
    // The recorders are moved into the printer and out of the test's reach, so they write into
    // these vectors, which have to outlive the printer.
    std::vector<test::RecordingReceiptTransport::Job> archived, printed;
    ArchivingReceiptPrinter printer(std::make_unique<test::RecordingReceiptTransport>(&archived),
                                    std::make_unique<test::RecordingReceiptTransport>(&printed));
    test::runTask(printer.printReceipt("sale-9", kReceipt));
    ASSERT_EQ(archived.size(), 1u);
    ASSERT_EQ(printed.size(), 1u);
    // The two deliveries differ in job name alone; the bytes are compared below.
    EXPECT_EQ(archived[0].jobName, "receipt_sale-9_archive");
    EXPECT_EQ(printed[0].jobName, "receipt_sale-9");
    EXPECT_EQ(archived[0].bytes, printed[0].bytes);
}

TEST_F(ReceiptTransportsTest, ArchivingPrinterSendsNothingWhenTheArchiveFails) {
    std::vector<test::RecordingReceiptTransport::Job> archived, printed;
    // The text given to the first recorder makes its send fail with that message.
    ArchivingReceiptPrinter printer(
        std::make_unique<test::RecordingReceiptTransport>(&archived, "Receipt file could not be written: x"),
        std::make_unique<test::RecordingReceiptTransport>(&printed));
    // Full equality, because the archive's error has to reach the caller unchanged, without a
    // prefix from the printer.
    EXPECT_EQ(failureOf(printer.printReceipt("sale-9", kReceipt)), "Receipt file could not be written: x");
    EXPECT_TRUE(printed.empty());
}

// A blank host and ports outside 1 to 65535 are refused on construction, so a bad setting shows up
// at once and not at the first receipt. No Qt application is set up, as nothing is sent.
TEST(NetworkReceiptTransportTest, RefusesAnAddressItCannotUse) {
    EXPECT_THROW(NetworkReceiptTransport(" ", 9100), ArgumentError);
    EXPECT_THROW(NetworkReceiptTransport("10.0.0.5", 0), ArgumentError);
    EXPECT_THROW(NetworkReceiptTransport("10.0.0.5", 65536), ArgumentError);
}

}  // namespace
}  // namespace pos

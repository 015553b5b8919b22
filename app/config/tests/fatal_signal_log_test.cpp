/*
 * Tests the crash log by letting real processes die. A test starts this same program as a child
 * with two extra variables; a static initialiser in the child sees them, installs the crash hooks
 * and dies in the named way. The parent waits, then checks both how the child ended and what the
 * log holds. Only the last test installs the hooks in the test process itself, and it takes them
 * out again before it ends.
 */
#include "config/fatal_signal_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/crash_hooks.h"
#include "core_domain/value_objects/date_time.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace pos {
namespace {

// The test program started again with these two variables installs the crash hooks and dies the named way before
// any test runs; the test that started it reads the log afterwards.
constexpr const char* kHowToDie = "POS_TEST_DIE_BY";
constexpr const char* kLogPath = "POS_TEST_CRASH_LOG";

// Returns 0 for an unknown name, which dieAsAsked() treats as no signal to raise.
int signalNamed(const std::string& name) {
    if (name == "SIGSEGV") return SIGSEGV;
    if (name == "SIGABRT") return SIGABRT;
    if (name == "SIGFPE") return SIGFPE;
    if (name == "SIGILL") return SIGILL;
    if (name == "SIGBUS") return SIGBUS;
    return 0;
}

// The hooks go in before the death, and exit code 3 is reached only when the process outlives it
// or the name is unknown. The parent then sees signal 0 and exit code 3, not a death by signal.
[[noreturn]] void dieAsAsked(const std::string& how, const char* log) {
    // These deaths are meant: no core file.
    ::prctl(PR_SET_DUMPABLE, 0);
    // Linux does not apply this limit when core dumps are piped to a program; the cleared dumpable
    // flag covers that case.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    CrashHooks::install(log ? log : "");
    if (how == "bad address") {
        // Address 16 lies in the unmapped first page, so the store faults, and the log must show
        // it as 0x10. The volatile qualifiers keep the compiler from reasoning about the constant
        // address or dropping the store.
        volatile std::uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (how == "uncaught error") {
        // Terminating inside the catch block leaves the exception current, so a terminate handler
        // can still read its message. The token in the text is there to check that it stays out of
        // the log.
        try {
            throw std::runtime_error("cash drawer jammed; token=abc123secret");
        } catch (...) {
            std::terminate();
        }
    } else if (how == "fatal Qt message") {
        qFatal("paint device lost");
    } else if (const int signal = signalNamed(how)) {
        ::raise(signal);
    }
    ::_exit(3);
}

// Runs during static initialisation, before main() and so before GoogleTest runs a test. In the
// parent the variable is not set and the initialiser just yields false.
[[maybe_unused]] const bool kRunAsChild = [] {
    if (const char* how = std::getenv(kHowToDie)) dieAsAsked(how, std::getenv(kLogPath));
    return false;
}();

// A death by signal leaves exitCode at -1, and a normal exit leaves signal at 0. Signal 0 with
// exit code -1 means that the child could not be started.
struct ChildEnd {
    int signal = 0;  // the signal that ended it, or 0
    int exitCode = -1;
};

// Runs this test program as a child that dies `how`, writing to `log`, and waits for its end.
ChildEnd runChildThatDies(const std::string& how, const std::filesystem::path& log) {
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
    variables.push_back(std::string(kHowToDie) + "=" + how);
    variables.push_back(std::string(kLogPath) + "=" + log.string());
    // These pointers lead into the strings of the list above, so it must be complete before they
    // are taken: another push_back could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // The link is resolved to the running binary, so the child is this same program whatever name
    // or directory it was started with.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Should it live on, it runs no test.
    std::string noTests = "--gtest_filter=-*";
    char* argv[] = {self.data(), noTests.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "could not start " << self;
        return {};
    }
    int status = 0;
    // A signal arriving in the parent can interrupt the wait; without the retry, status would be
    // read before the child had ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildEnd end;
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    return end;
}

// A log that cannot be opened gives an empty string, so a missing file shows up as a failed check
// on the text.
std::string logText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t entryCount(const std::string& text) {
    std::size_t n = 0;
    for (auto at = text.find("--- crash "); at != std::string::npos; at = text.find("--- crash ", at + 1)) ++n;
    return n;
}

// The log's last entry must be exactly the short signal record, stamped with a UTC time inside [before, after].
void expectSignalEntryAtEnd(const std::string& text, const std::string& line, DateTime before, DateTime after) {
    // Group 1 is the time stamp and group 2 the single line after it; an empty line must follow,
    // and then the end of the text.
    static const std::regex entry(R"(--- crash (\S+) ---\n([^\n]*)\n\n$)");
    std::smatch found;
    // A failed ASSERT leaves only this helper; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(std::regex_search(text, found, entry)) << text;
    EXPECT_EQ(found[2].str(), line);
    const std::optional<DateTime> stamp = DateTime::tryParse(found[1].str());
    ASSERT_TRUE(stamp.has_value()) << found[1].str();
    // Writing the parsed time out again must give the same text, which catches a stamp that parses
    // but has another precision or zone form.
    EXPECT_EQ(stamp->toIso8601(), found[1].str()) << "written as the other entries are";
    EXPECT_GE(*stamp, before) << found[1].str();
    EXPECT_LE(*stamp, after) << found[1].str();
}

TEST(FatalSignalLog, EachFatalSignalLeavesAShortEntryAndStillEndsTheProcessWithIt) {
    struct Case {
        const char* how;
        int signal;
        const char* line;
    };
    // A raised signal has no faulting address, so its line names none; only the real bad store
    // does. The numbers are those of Linux on x86 and ARM, where SIGBUS is 7.
    const std::vector<Case> cases = {
        {"SIGSEGV", SIGSEGV, "Fatal signal SIGSEGV (11): the program stopped."},
        {"SIGABRT", SIGABRT, "Fatal signal SIGABRT (6): the program stopped."},
        {"SIGFPE", SIGFPE, "Fatal signal SIGFPE (8): the program stopped."},
        {"SIGILL", SIGILL, "Fatal signal SIGILL (4): the program stopped."},
        {"SIGBUS", SIGBUS, "Fatal signal SIGBUS (7): the program stopped."},
        {"bad address", SIGSEGV, "Fatal signal SIGSEGV (11) at address 0x10: the program stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        test::TempDir dir;
        // The support folder does not exist yet: the hooks make it when they are installed.
        const std::filesystem::path log = dir / "support" / "crash_log.txt";
        const DateTime before = DateTime::nowUtc();
        const ChildEnd end = runChildThatDies(c.how, log);
        const DateTime after = DateTime::nowUtc();
        // The handler must not swallow the signal: the child has to end by it, not by an exit
        // code.
        EXPECT_EQ(end.signal, c.signal) << "exit code " << end.exitCode;
        const std::string text = logText(log);
        EXPECT_EQ(entryCount(text), 1u) << text;
        // Searching backwards from position 0 can only match at the start, so this checks that
        // nothing precedes the entry.
        EXPECT_EQ(text.rfind("--- crash ", 0), 0u) << text;
        expectSignalEntryAtEnd(text, c.line, before, after);
    }
}

TEST(FatalSignalLog, AnErrorThatWroteItsOwnEntryAddsNoneForTheAbortThatFollows) {
    struct Case {
        const char* how;
        const char* written;
    };
    // Both deaths end in abort(), so SIGABRT arrives after the error has written its entry. A
    // second entry would mean that the signal handler did not know of the first.
    const std::vector<Case> cases = {
        {"uncaught error", "Uncaught error: cash drawer jammed"},
        {"fatal Qt message", "paint device lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        test::TempDir dir;
        const std::filesystem::path log = dir / "crash_log.txt";
        const ChildEnd end = runChildThatDies(c.how, log);
        EXPECT_EQ(end.signal, SIGABRT) << "exit code " << end.exitCode;
        const std::string text = logText(log);
        EXPECT_EQ(entryCount(text), 1u) << text;
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        EXPECT_EQ(text.find("Fatal signal"), std::string::npos) << text;
        EXPECT_EQ(text.find("abc123secret"), std::string::npos) << text;
    }
}

TEST(FatalSignalLog, AnEarlierLogIsAppendedToUntilItPassesTheSizeLimitThenMovedAside) {
    // 524,288 bytes is 512 * 1024, the largest size that is still appended to; one byte more must
    // move the log aside.
    for (const std::uintmax_t size : {std::uintmax_t{524'288}, std::uintmax_t{524'289}}) {
        SCOPED_TRACE(size);
        test::TempDir dir;
        const std::filesystem::path log = dir / "crash_log.txt";
        const std::filesystem::path old = dir / "crash_log.txt.old";
        const std::string earlier = "--- crash 2026-01-05T08:00:00.000Z ---\nearlier trouble\n\n";
        {
            // The filler brings the file to exactly the wanted size, heading included. The closing
            // brace flushes and closes the log, so the child finds it at full length.
            std::ofstream out(log, std::ios::binary);
            out << earlier << std::string(size - earlier.size(), 'x');
            std::ofstream(old, std::ios::binary) << "older generation";
        }
        const DateTime before = DateTime::nowUtc();
        const ChildEnd end = runChildThatDies("SIGSEGV", log);
        const DateTime after = DateTime::nowUtc();
        EXPECT_EQ(end.signal, SIGSEGV);
        const std::string text = logText(log);
        expectSignalEntryAtEnd(text, "Fatal signal SIGSEGV (11): the program stopped.", before, after);
        if (size <= 524'288) {
            EXPECT_EQ(text.rfind(earlier, 0), 0u) << "appended, nothing rewritten";
            // Below the limit the old generation stays as it was; above it, the full log replaces
            // it.
            EXPECT_EQ(logText(old), "older generation");
        } else {
            EXPECT_EQ(entryCount(text), 1u) << "a fresh log";
            EXPECT_EQ(logText(old).rfind(earlier, 0), 0u) << "the full log became the one old generation";
        }
    }
}

TEST(FatalSignalLog, UninstallingPutsBackTheHandlersThatWereThere) {
    test::TempDir dir;
    // A null new action makes sigaction() only report the current one, so the handler is read
    // without being changed.
    struct sigaction before {};
    ::sigaction(SIGSEGV, nullptr, &before);
    CrashHooks::install((dir / "crash_log.txt").string());
    struct sigaction during {};
    ::sigaction(SIGSEGV, nullptr, &during);
    EXPECT_TRUE(fatal_signal_log::isInstalled());
    // On Linux sa_sigaction and sa_handler share storage, so this comparison also works when the
    // earlier handler was the default action.
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    // No ASSERT stands between install and uninstall, so a failed check cannot leave the hooks in
    // place for later tests.
    CrashHooks::uninstall();
    struct sigaction after {};
    ::sigaction(SIGSEGV, nullptr, &after);
    EXPECT_FALSE(fatal_signal_log::isInstalled());
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    EXPECT_EQ(after.sa_flags, before.sa_flags);
}

}  // namespace
}  // namespace pos

#include "config/fatal_signal_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "core_domain/services/crash_log_handler.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time.h"

namespace pos::fatal_signal_log {

namespace {

constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};
constexpr char kOldSuffix[] = ".old";

// Everything the handler reads, prepared before a signal can arrive.
struct Prepared {
    char path[4096] = {};
    char oldPath[4096 + sizeof(kOldSuffix)] = {};
    std::array<struct sigaction, kSignals.size()> previous{};
    bool installed = false;
};

Prepared g_prepared;
volatile sig_atomic_t g_entryWritten = 0;
volatile sig_atomic_t g_handling = 0;
// The handler's own stack, so that a stack overflow can still be written down.
alignas(16) char g_alternateStack[64 * 1024];

// Text built in a fixed buffer: no allocation, no locale, nothing a signal handler may not do.
class FixedText {
public:
    void add(char c) {
        if (_size < sizeof(_buffer)) _buffer[_size++] = c;
    }
    void add(const char* text) {
        while (*text != '\0') add(*text++);
    }
    void addNumber(std::uint64_t value, int width = 1) {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count < width && count < 20) digits[count++] = '0';
        while (count > 0) add(digits[--count]);
    }
    void addHex(std::uintptr_t value) {
        add("0x");
        char digits[16];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (count > 0) add(digits[--count]);
    }
    const char* data() const { return _buffer; }
    std::size_t size() const { return _size; }

private:
    char _buffer[256];
    std::size_t _size = 0;
};

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGBUS:
            return "SIGBUS";
        default:
            return "signal";
    }
}

// The entries' time stamp, as DateTime writes it: milliseconds, three more digits when the microseconds are not
// zero, and "Z". DateTime's own text form allocates, so only its arithmetic is used here.
void addUtcNow(FixedText& text) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const DateTime::Fields f =
        DateTime::fromMicros(static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000).fields();
    const struct {
        char before;
        int value;
        int width;
    } parts[] = {{'\0', f.year, 4},  {'-', f.month, 2},  {'-', f.day, 2},        {'T', f.hour, 2},
                 {':', f.minute, 2}, {':', f.second, 2}, {'.', f.millisecond, 3}};
    for (const auto& part : parts) {
        if (part.before != '\0') text.add(part.before);
        text.addNumber(static_cast<std::uint64_t>(part.value), part.width);
    }
    if (f.microsecond != 0) text.addNumber(static_cast<std::uint64_t>(f.microsecond), 3);
    text.add('Z');
}

void entryFor(FixedText& entry, int signal, const siginfo_t* info) {
    entry.add("--- crash ");
    addUtcNow(entry);
    entry.add(" ---\nFatal signal ");
    entry.add(signalName(signal));
    entry.add(" (");
    entry.addNumber(static_cast<std::uint64_t>(signal));
    entry.add(")");
    // The kernel names the faulting address; a signal sent by a process (raise, kill) has none.
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
    if (fault && info != nullptr && info->si_code > 0) {
        entry.add(" at address ");
        entry.addHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    entry.add(": the program stopped.\n\n");
}

int openLog() { return ::open(g_prepared.path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }

void appendEntry(int signal, const siginfo_t* info) {
    if (g_prepared.path[0] == '\0') return;
    FixedText entry;
    entryFor(entry, signal, info);
    int fd = openLog();
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > static_cast<off_t>(kCrashLogRotateBytes)) {
        ::close(fd);
        ::unlink(g_prepared.oldPath);
        ::rename(g_prepared.path, g_prepared.oldPath);
        fd = openLog();
        if (fd < 0) return;
    }
    const char* data = entry.data();
    std::size_t left = entry.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::fsync(fd);
    ::close(fd);
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // A second fatal signal while writing (or one in another thread) writes nothing more.
    if (g_handling == 0) {
        g_handling = 1;
        if (g_entryWritten == 0) appendEntry(signal, info);
    }
    // The default action, and the signal once more: the process ends (and dumps core) as it would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    errno = savedErrno;
    ::raise(signal);
}

// A text too long for its buffer leaves it empty, never cut.
void copyText(char* target, std::size_t capacity, const std::string& text) {
    if (text.size() >= capacity) {
        target[0] = '\0';
        return;
    }
    text.copy(target, text.size());
    target[text.size()] = '\0';
}

void ensureAlternateStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t ours{};
    ours.ss_sp = g_alternateStack;
    ours.ss_size = sizeof(g_alternateStack);
    ::sigaltstack(&ours, nullptr);
}

}  // namespace

void install(const std::string& crashLogPath) {
    Prepared& p = g_prepared;
    // Like the other entries: a blank path writes nothing.
    copyText(p.path, sizeof(p.path), text::isBlank(crashLogPath) ? std::string() : crashLogPath);
    copyText(p.oldPath, sizeof(p.oldPath), p.path[0] != '\0' ? crashLogPath + kOldSuffix : std::string());
    // The handler only opens files: the folder is made now.
    const std::filesystem::path parent = std::filesystem::path(crashLogPath).parent_path();
    std::error_code ignored;
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    if (p.installed) return;
    ensureAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) ::sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &p.previous[i]);
    g_entryWritten = 0;
    g_handling = 0;
    p.installed = true;
}

void uninstall() {
    Prepared& p = g_prepared;
    if (!p.installed) return;
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &p.previous[i], nullptr);
    p = Prepared{};
}

bool isInstalled() { return g_prepared.installed; }

void markEntryWritten() { g_entryWritten = 1; }

}  // namespace pos::fatal_signal_log

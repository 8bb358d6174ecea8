// The child process of a conversion and the parent's wait for it.
#include "viewer/main_convert.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <new>

namespace {

// ---- the child

bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = write(fd, at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        size -= (size_t)written;
    }
    return true;
}

void PutU32(std::string* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back((char)(value >> shift));
}

void PutU64(std::string* out, uint64_t value) {
    PutU32(out, (uint32_t)value);
    PutU32(out, (uint32_t)(value >> 32));
}

void ReportToPipe(void* context, uint64_t done, uint64_t total) {
    std::string record = "P";
    PutU64(&record, done);
    PutU64(&record, total);
    WriteAll(*static_cast<int*>(context), record.data(), record.size());
}

// An allocation that fails under the budget ends the child at once: no
// code after it could be trusted to run without memory.
void OutOfBudget() {
    _exit(CONVERSION_EXIT_OVER_BUDGET);
}

bool WriteResult(int fd, bool ok, const ImportedBook& book, const std::string& error) {
    std::string head(1, ok ? 'B' : 'E');
    if (ok) {
        head.push_back(book.truncated ? 1 : 0);
        PutU32(&head, (uint32_t)book.title.size());
        PutU32(&head, (uint32_t)book.text.size());
        return WriteAll(fd, head.data(), head.size()) &&
               WriteAll(fd, book.title.data(), book.title.size()) &&
               WriteAll(fd, book.text.data(), book.text.size());
    }
    PutU32(&head, (uint32_t)error.size());
    return WriteAll(fd, head.data(), head.size()) && WriteAll(fd, error.data(), error.size());
}

// Never returns: the child must not run the parent's exit handlers nor
// flush its buffers, and touches nothing of the window.
[[noreturn]] void RunChild(int fd, const char* path, BookConverter convert,
                           const ConversionBudget& budget) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    ImportedBook book;
    std::string error;
    bool ok = ApplyConversionBudget(budget, &error);
    // A child that waits rather than works is stopped by the clock.
    alarm((unsigned)budget.cpuSeconds * CONVERSION_WAIT_FACTOR);
    if (ok) {
        std::set_new_handler(OutOfBudget);
        ImportProgress progress = {ReportToPipe, &fd};
        ok = convert(path, IMPORT_NONE, &book, &error, &progress);
        if (!ok && ConversionBudgetNearlySpent()) _exit(CONVERSION_EXIT_OVER_BUDGET);
    }
    _exit(WriteResult(fd, ok, book, error) ? 0 : 1);
}

// ---- the parent

long long NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = value << 8 | (uint8_t)bytes[at + i];
    return value;
}

uint64_t U64At(const std::string& bytes, size_t at) {
    return U32At(bytes, at) | (uint64_t)U32At(bytes, at + 4) << 32;
}

// What the parent has read from the pipe: the progress records are taken
// as they come; the result record is kept whole until the pipe ends.
struct ChildReport {
    std::string pending;  // bytes not yet taken
    int percent = 0;
    bool malformed = false;  // a record no child of ours writes
    char result = 0;         // 'B' or 'E' once the result is whole
    size_t resultSize = 0;   // bytes of the result record, header included
};

// The size of the record at the front of pending, or 0 while its header is
// incomplete.
size_t RecordSize(ChildReport* report) {
    const std::string& p = report->pending;
    if (p.empty()) return 0;
    switch (p[0]) {
        case 'P':
            return 17;
        case 'B': {
            if (p.size() < 10) return 0;
            uint64_t size = 10 + (uint64_t)U32At(p, 2) + U32At(p, 6);
            if (size > CONVERSION_RECORD_MAX) report->malformed = true;
            return (size_t)size;
        }
        case 'E': {
            if (p.size() < 5) return 0;
            uint64_t size = 5 + (uint64_t)U32At(p, 1);
            if (size > CONVERSION_RECORD_MAX) report->malformed = true;
            return (size_t)size;
        }
        default:
            report->malformed = true;
            return 0;
    }
}

// Takes the whole progress records at the front of pending.
void TakeRecords(ChildReport* report) {
    while (!report->malformed && report->result == 0) {
        size_t size = RecordSize(report);
        if (size == 0 || report->malformed || report->pending.size() < size) {
            if (report->pending.size() > CONVERSION_RECORD_MAX) report->malformed = true;
            return;
        }
        if (report->pending[0] != 'P') {
            report->result = report->pending[0];
            report->resultSize = size;
            return;
        }
        uint64_t done = U64At(report->pending, 1);
        uint64_t total = U64At(report->pending, 9);
        if (total > 0 && done <= total) report->percent = (int)(done * 100 / total);
        report->pending.erase(0, size);
    }
}

// Reads what the child has written so far; false once the pipe has ended.
bool ReadPipe(int fd, ChildReport* report) {
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    report->pending.append(buffer, (size_t)got);
    if (report->pending.size() > CONVERSION_RECORD_MAX) report->malformed = true;
    TakeRecords(report);
    return !report->malformed;
}

void StopChild(pid_t child) {
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the pipe to end, showing the progress and asking the watcher
// between reads. WATCH_GO_ON once the pipe has ended (or went wrong).
WatchAnswer WatchChild(int fd, const ConversionWatch& watch, ChildReport* report) {
    int shown = 0;
    long long start = NowMs();
    long long lastShown = start;
    watch.show(watch.context, 0);
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        int count = poll(&ready, 1, CONVERSION_POLL_MS);
        if (count < 0 && errno != EINTR) return WATCH_GO_ON;
        if (count > 0 && !ReadPipe(fd, report)) return WATCH_GO_ON;
        long long now = NowMs();
        if (now - start >= CONVERSION_FIRST_ASK_MS) {
            WatchAnswer answer = watch.ask(watch.context);
            if (answer != WATCH_GO_ON) return answer;
        }
        if (report->percent > shown && now - lastShown >= CONVERSION_REDRAW_MS) {
            shown = report->percent;
            lastShown = now;
            watch.show(watch.context, shown);
        }
    }
}

// The end told by the child's status and what it wrote.
ConversionEnd Outcome(int status, ChildReport* report, ImportedBook* book, std::string* error) {
    if (WIFSIGNALED(status)) {
        // SIGXCPU at the soft processor limit, SIGKILL at the hard one (or
        // from the kernel when memory ran out), SIGALRM at the clock's.
        int signal = WTERMSIG(status);
        bool budget = signal == SIGXCPU || signal == SIGKILL || signal == SIGALRM;
        return budget ? CONVERSION_OVER_BUDGET : CONVERSION_CRASHED;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == CONVERSION_EXIT_OVER_BUDGET)
        return CONVERSION_OVER_BUDGET;
    const std::string& p = report->pending;
    bool whole = !report->malformed && report->result != 0 && p.size() == report->resultSize;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !whole) return CONVERSION_CRASHED;
    if (report->result == 'E') {
        error->assign(p, 5, std::string::npos);
        return CONVERSION_REFUSED;
    }
    uint32_t titleSize = U32At(p, 2);
    book->truncated = p[1] != 0;
    book->title.assign(p, 10, titleSize);
    book->text.assign(p, 10 + titleSize, std::string::npos);
    return CONVERSION_DONE;
}

}  // namespace

ConversionEnd ConvertInChild(const char* path, BookConverter convert,
                             const ConversionBudget& budget, const ConversionWatch& watch,
                             ImportedBook* book, std::string* error) {
    *book = ImportedBook();
    error->clear();
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("cannot start the conversion: ") + strerror(errno);
        return CONVERSION_REFUSED;
    }
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        *error = std::string("cannot start the conversion: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return CONVERSION_REFUSED;
    }
    if (child == 0) {
        close(fds[0]);
        RunChild(fds[1], path, convert, budget);
    }
    close(fds[1]);
    ChildReport report;
    WatchAnswer answer = WatchChild(fds[0], watch, &report);
    close(fds[0]);
    if (answer != WATCH_GO_ON) {
        StopChild(child);
        return answer == WATCH_QUIT ? CONVERSION_QUIT : CONVERSION_CANCELLED;
    }
    // A pipe that went wrong while the child still runs: it is ended.
    if (report.malformed) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return CONVERSION_CRASHED;
    }
    if (report.malformed) return CONVERSION_CRASHED;
    return Outcome(status, &report, book, error);
}

// The child process of a conversion and the parent's wait for it.
#include "viewer/main_convert.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "import/conversion_record.h"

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

void ReportToPipe(void* context, uint64_t done, uint64_t total) {
    std::string record = ProgressRecord(done, total);
    WriteAll(*static_cast<int*>(context), record.data(), record.size());
}

// An allocation that fails under the budget ends the child at once: no
// code after it could be trusted to run without memory.
void OutOfBudget() {
    _exit(CONVERSION_EXIT_OVER_BUDGET);
}

bool WriteResult(int fd, bool ok, const ImportedBook& book, const std::string& error) {
    std::string author = ok ? AuthorRecord(book) : "";
    if (!WriteAll(fd, author.data(), author.size())) return false;
    std::string contents = ok ? ContentsRecord(book) : "";
    if (!WriteAll(fd, contents.data(), contents.size())) return false;
    if (ok) {
        std::string pictures = PicturesRecord(book);
        if (!WriteAll(fd, pictures.data(), pictures.size())) return false;
    }
    std::string start = ResultRecordStart(ok, book, error);
    if (!WriteAll(fd, start.data(), start.size())) return false;
    return !ok || (WriteAll(fd, book.title.data(), book.title.size()) &&
                   WriteAll(fd, book.text.data(), book.text.size()));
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

// Reads what the child has written so far; false once the pipe has ended
// or holds what no child of ours writes.
bool ReadPipe(int fd, std::vector<char>* buffer, ConversionRecordReader* reader, bool* malformed) {
    ssize_t got = read(fd, buffer->data(), buffer->size());
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    *malformed = !reader->Take(buffer->data(), (size_t)got);
    return !*malformed;
}

void StopChild(pid_t child) {
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the pipe to end, showing the progress and asking the watcher
// between reads. WATCH_GO_ON once the pipe has ended (or went wrong).
WatchAnswer WatchChild(int fd, const ConversionWatch& watch, ConversionRecordReader* reader,
                       bool* malformed) {
    std::vector<char> buffer(CONVERSION_PIPE_BYTES);
    int shown = 0;
    long long start = NowMs();
    long long lastShown = start;
    watch.show(watch.context, 0);
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        int count = poll(&ready, 1, CONVERSION_POLL_MS);
        if (count < 0 && errno != EINTR) return WATCH_GO_ON;
        if (count > 0 && !ReadPipe(fd, &buffer, reader, malformed)) return WATCH_GO_ON;
        long long now = NowMs();
        if (now - start >= CONVERSION_FIRST_ASK_MS) {
            WatchAnswer answer = watch.ask(watch.context);
            if (answer != WATCH_GO_ON) return answer;
        }
        if (reader->Percent() > shown && now - lastShown >= CONVERSION_REDRAW_MS) {
            shown = reader->Percent();
            lastShown = now;
            watch.show(watch.context, shown);
        }
    }
}

// The end told by the child's status and what it wrote.
ConversionEnd Outcome(int status, const ConversionRecordReader& reader, ImportedBook* book,
                      std::string* error) {
    if (WIFSIGNALED(status)) {
        // SIGXCPU at the soft processor limit, SIGKILL at the hard one (or
        // from the kernel when memory ran out), SIGALRM at the clock's.
        int signal = WTERMSIG(status);
        bool budget = signal == SIGXCPU || signal == SIGKILL || signal == SIGALRM;
        return budget ? CONVERSION_OVER_BUDGET : CONVERSION_CRASHED;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == CONVERSION_EXIT_OVER_BUDGET)
        return CONVERSION_OVER_BUDGET;
    bool ok = false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !reader.Finish(&ok, book, error))
        return CONVERSION_CRASHED;
    return ok ? CONVERSION_DONE : CONVERSION_REFUSED;
}

}  // namespace

bool ImportHyphenated(const char* path, ImportFormat format, ImportedBook* book,
                      std::string* error, const ImportProgress* progress) {
    return ImportBookFile(path, format, ImportOptions(), book, error, progress);
}

bool ImportUnhyphenated(const char* path, ImportFormat format, ImportedBook* book,
                        std::string* error, const ImportProgress* progress) {
    ImportOptions options;
    options.hyphenate = false;
    return ImportBookFile(path, format, options, book, error, progress);
}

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
    // A larger pipe than the default 64 KiB takes a book's text in fewer
    // turns between the two processes; where it cannot grow it works as it is.
    fcntl(fds[0], F_SETPIPE_SZ, CONVERSION_PIPE_BYTES);
    ConversionRecordReader reader;
    bool malformed = false;
    WatchAnswer answer = WatchChild(fds[0], watch, &reader, &malformed);
    close(fds[0]);
    if (answer != WATCH_GO_ON) {
        StopChild(child);
        return answer == WATCH_QUIT ? CONVERSION_QUIT : CONVERSION_CANCELLED;
    }
    // A pipe that went wrong while the child still runs: it is ended.
    if (malformed) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return CONVERSION_CRASHED;
    }
    if (malformed) return CONVERSION_CRASHED;
    return Outcome(status, reader, book, error);
}

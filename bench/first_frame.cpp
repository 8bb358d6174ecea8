// quillo-first-frame: the time from a process's start to the first frame
// on screen that equals the one it settles on, and the process's peak
// resident memory, for any X program. It starts the command, reads a region
// of the root window (one XShmGetImage where the server has it; keep the
// region small, a column through the page, or the reading slows the server
// that the program draws through) about every millisecond, notes the moment
// of every change of its pixels and, once they have not changed for the
// settle time, looks back for the first moment they were what they are now. The
// same method measures every viewer, whatever it draws before its page
// (status lines, a blank window). Peak memory is the process's VmHWM, read
// just before it is ended by SIGTERM (SIGKILL after a second).
//
//   quillo-first-frame [--region X,Y,W,H] [--settle MS] [--timeout MS] -- COMMAND [ARG]...
//
// Prints "first_frame_ms=T peak_rss_kb=K changes=N"; exits 1 when the
// command ended before it settled or nothing changed before the timeout.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace {

struct WatchOptions {
    int x = 0, y = 0, width = 600, height = 680;
    double settleMs = 1500;
    double timeoutMs = 20000;
    char** command = nullptr;
};

struct Change {
    double ms;
    uint64_t hash;
};

double NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool ParseOptions(int argc, char** argv, WatchOptions* options) {
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--")) {
            if (i + 1 >= argc) return false;
            options->command = argv + i + 1;
            return true;
        }
        if (i + 1 >= argc) return false;
        if (!strcmp(argv[i], "--region")) {
            if (sscanf(argv[++i], "%d,%d,%d,%d", &options->x, &options->y, &options->width,
                       &options->height) != 4) {
                return false;
            }
            if (options->width <= 0 || options->height <= 0) return false;
        } else if (!strcmp(argv[i], "--settle")) {
            options->settleMs = atof(argv[++i]);
        } else if (!strcmp(argv[i], "--timeout")) {
            options->timeoutMs = atof(argv[++i]);
        } else {
            return false;
        }
    }
    return false;
}

// Reads the region through shared memory when the server offers it, so
// that watching costs the server a copy, not a megabyte sent over a socket.
struct RegionReader {
    Display* display = nullptr;
    Window root = 0;
    XImage* image = nullptr;
    XShmSegmentInfo shm = {};
    bool shared = false;

    bool Open(Display* d, const WatchOptions& o) {
        display = d;
        root = DefaultRootWindow(d);
        if (!XShmQueryExtension(d)) return true;
        int screen = DefaultScreen(d);
        image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                                nullptr, &shm, o.width, o.height);
        if (!image) return true;
        shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * o.height,
                           IPC_CREAT | 0600);
        if (shm.shmid < 0) return true;
        shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        shm.readOnly = False;
        shared = shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &shm);
        return true;
    }

    // The region's pixels, row by row without the padding; hashed (FNV-1a
    // over 64-bit words) only when they differ from the last reading.
    std::vector<uint64_t> pixels, last;
    uint64_t lastHash = 0;

    uint64_t Hash(const WatchOptions& o) {
        XImage* read = image;
        if (shared) {
            if (!XShmGetImage(display, root, image, o.x, o.y, AllPlanes)) return 0;
        } else {
            read = XGetImage(display, root, o.x, o.y, o.width, o.height, AllPlanes, ZPixmap);
            if (!read) return 0;
        }
        size_t rowBytes = static_cast<size_t>(o.width) * read->bits_per_pixel / 8;
        size_t rowWords = (rowBytes + 7) / 8;
        pixels.assign(rowWords * o.height, 0);
        for (int row = 0; row < o.height; row++) {
            memcpy(pixels.data() + row * rowWords,
                   read->data + static_cast<size_t>(row) * read->bytes_per_line, rowBytes);
        }
        if (!shared) XDestroyImage(read);
        if (pixels == last) return lastHash;
        uint64_t hash = 1469598103934665603ull;
        for (uint64_t word : pixels)
            hash = (hash ^ word) * 1099511628211ull;
        last.swap(pixels);
        lastHash = hash;
        return hash;
    }
};

long PeakRssKb(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* file = fopen(path, "r");
    if (!file) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, file)) {
        if (sscanf(line, "VmHWM: %ld", &kb) == 1) break;
    }
    fclose(file);
    return kb;
}

void EndProcess(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    WatchOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        fputs(
            "usage: quillo-first-frame [--region X,Y,W,H] [--settle MS]\n"
            "                          [--timeout MS] -- COMMAND [ARG]...\n",
            stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fputs("quillo-first-frame: cannot open the display\n", stderr);
        return 1;
    }
    RegionReader reader;
    reader.Open(display, options);
    std::vector<Change> changes;
    changes.push_back({0, reader.Hash(options)});

    double start = NowMs();
    if (getenv("QUILLO_FIRST_FRAME_TRACE")) fprintf(stderr, "start %.2f\n", start);
    pid_t pid = fork();
    if (pid == 0) {
        // The command's own output goes nowhere: it is not what is measured.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(options.command[0], options.command);
        _exit(127);
    }
    if (pid < 0) return 1;
    bool ended = false;
    for (;;) {
        usleep(1000);
        uint64_t hash = reader.Hash(options);
        double now = NowMs() - start;
        if (hash != changes.back().hash) changes.push_back({now, hash});
        if (changes.size() > 1 && now - changes.back().ms >= options.settleMs) break;
        if (now >= options.timeoutMs) break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            ended = true;
            break;
        }
    }
    long rss = ended ? -1 : PeakRssKb(pid);
    if (!ended) EndProcess(pid);
    XCloseDisplay(display);
    if (ended || changes.size() < 2) {
        fprintf(stderr, "quillo-first-frame: %s\n",
                ended ? "the command ended before its frame settled" : "nothing was drawn");
        return 1;
    }
    uint64_t last = changes.back().hash;
    size_t first = 1;
    while (changes[first].hash != last)
        first++;
    if (getenv("QUILLO_FIRST_FRAME_TRACE")) {
        for (const Change& change : changes)
            fprintf(stderr, "change at %.1f ms\n", change.ms);
    }
    printf("first_frame_ms=%.1f peak_rss_kb=%ld changes=%zu\n", changes[first].ms, rss,
           changes.size() - 1);
    return 0;
}

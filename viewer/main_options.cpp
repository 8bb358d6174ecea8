// The command line and what has to hold before the window opens: the book
// named on it, the working directory, a display to draw on.
#include "viewer/main_options.h"

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "book/book.h"
#include "display/display.h"
#include "import/import.h"
#include "viewer/main.h"

namespace {

const char USAGE[] =
    "Usage: quillo [OPTION]... [FILE]\n"
    "Show a book page by page: plain text (.txt), PalmDoc (.pdb), Quillo container\n"
    "books, EPUB, FB2 (.fb2, .fbz, .fb2.zip), HTML (.html, .htm, .xhtml), MOBI, AZW\n"
    "and AZW3.\n"
    "\n"
    "With FILE, open that book at once; F1 then shows the menu of BOOK_DIR.\n"
    "Without FILE, start with the menu of BOOK_DIR.\n"
    "Settings (quillo.cfg), page indexes (*.ind) and converted books (cache/) are\n"
    "kept in the working directory.\n"
    "\n"
    "  -C, --directory=DIR  work in DIR instead of the current directory\n"
    "      --library        work in $XDG_DATA_HOME/quillo (~/.local/share/quillo);\n"
    "                       made on first use, with a quillo.cfg that names the\n"
    "                       installed fonts, BOOK_DIR books/ and LIBRARY_VIEW=1\n"
    "                       (the library view: titles and progress, the book\n"
    "                       last read first; s sorts, / filters, Tab the menu)\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Keys: Right/Space next page, Left/Backspace previous page, Page Down/Page Up\n"
    "next and previous page, Down/Up next and previous chapter, Home/End first and\n"
    "last page, r rotate, +/= larger text, - smaller text, t colours (day, sepia,\n"
    "night), b bookmark the page (at most 1000 a book), B list the bookmarks, c\n"
    "contents, F1 menu, / search, n/N next and previous match, g go to a page or a\n"
    "share (40%), Escape/q quit.\n"
    "A display is needed: without DISPLAY, run under xvfb-run or set SDL_VIDEODRIVER.\n";

enum { OPTION_LIBRARY = 256, OPTION_VERSION };

const option LONG_OPTIONS[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"library", no_argument, nullptr, OPTION_LIBRARY},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

int UsageError(FILE* err, const char* message) {
    if (message) fprintf(err, "%s: %s\n", VIEWER_NAME, message);
    fputs(USAGE, err);
    return EXIT_USAGE;
}

// The path from the root, so that it still names the file after a change
// of working directory.
std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p; the directories of the data home that did not exist yet are
// made private (0700): they hold the reader's settings, page indexes and
// converted books.
bool MakeDirectories(const std::string& dir, std::string* error) {
    for (size_t at = 1; at <= dir.size(); at++) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot make " + part + ": " + strerror(errno);
            return false;
        }
    }
    if (!IsDirectory(dir)) {
        *error = dir + " is not a directory";
        return false;
    }
    return true;
}

// Opening without blocking, so that a FIFO named as the book cannot hold
// the start-up; only a regular file passes.
bool CheckBookFile(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    struct stat info = {};
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    if (!regular) {
        *error = S_ISDIR(info.st_mode) ? strerror(EISDIR) : "not a regular file";
        return false;
    }
    // A name the viewer opens as a container book must be one, or opening
    // it would end the program with the book assertion; books of other
    // formats are read, and their faults told, when they are opened.
    if (ImportFormatForName(path.c_str()) != IMPORT_NONE) return true;
    Book book(path.c_str());
    bool ok = book.Ok();
    if (!ok) *error = "not a book the viewer can open";
    return ok;
}

bool ChooseDriver() {
    const char* driver = getenv("SDL_VIDEODRIVER");
    return driver && *driver;
}

}  // namespace

int ParseViewerOptions(int argc, char** argv, ViewerOptions* options, FILE* out, FILE* err) {
    optind = 0;  // glibc: start afresh, also for a second parse in one process
    opterr = 1;
    int option;
    while ((option = getopt_long(argc, argv, "C:h", LONG_OPTIONS, nullptr)) != -1) {
        switch (option) {
            case 'C':
                options->directory = optarg;
                break;
            case OPTION_LIBRARY:
                options->library = true;
                break;
            case 'h':
                fputs(USAGE, out);
                return 0;
            case OPTION_VERSION:
                fprintf(out, "%s %s\n", VIEWER_NAME, QUILLO_VERSION);
                return 0;
            default:  // getopt has said what is wrong
                return UsageError(err, nullptr);
        }
    }
    if (options->library && !options->directory.empty()) {
        return UsageError(err, "--library and --directory exclude each other");
    }
    if (argc - optind > 1) return UsageError(err, "one FILE at most");
    if (optind < argc) options->book = argv[optind];
    return OPTIONS_CONTINUE;
}

std::string LibraryDirectory() {
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/quillo";
    const char* home = getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || !*home) return "";
    return std::string(home) + "/.local/share/quillo";
}

std::string InstalledFontDirectory() {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return "";
    std::string bin(exe, length);
    bin.resize(bin.rfind('/'));
    size_t up = bin.rfind('/');
    std::string prefix = up == std::string::npos ? "" : bin.substr(0, up);
    for (const std::string& dir : {prefix + "/share/quillo/fonts", bin + "/demo/fonts"}) {
        if (IsDirectory(dir)) return dir + "/";
    }
    return "";
}

bool PrepareLibrary(const std::string& dir, const std::string& fontDir, std::string* error) {
    if (!MakeDirectories(dir, error)) return false;
    std::string books = dir + "/books";
    if (mkdir(books.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot make " + books + ": " + strerror(errno);
        return false;
    }
    std::string config = dir + "/quillo.cfg";
    if (access(config.c_str(), F_OK) == 0) return true;
    FILE* file = fopen(config.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + config + ": " + strerror(errno);
        return false;
    }
    if (!fontDir.empty()) fprintf(file, "FONT_DIR=%s\n", fontDir.c_str());
    fputs("BOOK_DIR=books/\n", file);
    fputs("LIBRARY_VIEW=1\n", file);
    if (fclose(file) != 0) {
        *error = "cannot write " + config + ": " + strerror(errno);
        return false;
    }
    return true;
}

int PrepareViewer(ViewerOptions* options) {
    std::string error;
    if (!options->book.empty()) {
        if (!CheckBookFile(options->book, &error)) {
            fprintf(stderr, "%s: %s: %s\n", VIEWER_NAME, options->book.c_str(), error.c_str());
            return 1;
        }
        options->book = AbsolutePath(options->book);
    }
    // Debian's SDL would otherwise draw into the terminal through libcaca.
    // Checked before the library is made: a run that cannot show anything
    // leaves nothing behind.
    if (!ChooseDriver() && !XDisplayReachable()) {
        fprintf(stderr, "no display: set DISPLAY, or run under xvfb-run\n");
        return 1;
    }
    std::string dir = options->directory;
    if (options->library) {
        dir = LibraryDirectory();
        if (dir.empty()) error = "no home directory to keep the library in";
        if (dir.empty() || !PrepareLibrary(dir, InstalledFontDirectory(), &error)) {
            fprintf(stderr, "%s: %s\n", VIEWER_NAME, error.c_str());
            return 1;
        }
    }
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        fprintf(stderr, "%s: cannot change to %s: %s\n", VIEWER_NAME, dir.c_str(), strerror(errno));
        return 1;
    }
    return 0;
}

int ViewerMain(int argc, char** argv) {
    ViewerOptions options;
    int status = ParseViewerOptions(argc, argv, &options, stdout, stderr);
    if (status != OPTIONS_CONTINUE) return status;
    status = PrepareViewer(&options);
    if (status != 0) return status;
    return RunViewer(options.book.empty() ? nullptr : options.book.c_str());
}

// quillo-book: turns a text into a container book or a PalmDoc database,
// gives back the text of any book as the viewer reads it, and describes
// books and page index files, saying what is wrong with a damaged one.
#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "base/atomic_file.h"
#include "base/codes.h"
#include "book/book.h"
#include "book/book_pack.h"
#include "book/book_contents.h"
#include "book/book_pictures.h"
#include "layout/index_inspect.h"
#include "import/conversion_budget.h"
#include "tools/book/import_module.h"
#include "layout/textrenderer.h"
#include "base/utf8.h"
#include "type/font_chain.h"
#include "type/type.h"
#include <vector>

namespace {

const char USAGE[] =
    "usage: quillo-book pack [options] IN OUT       OUT ending in .pdb: a PalmDoc database,\n"
    "                                             any other name: a container book;\n"
    "                                             IN: plain text, EPUB, FB2 (.fb2, .fbz,\n"
    "                                             .fb2.zip), HTML, XHTML, MOBI, AZW, AZW3\n"
    "       quillo-book unpack BOOK [OUT.txt]       the text as the viewer reads it\n"
    "                                             (standard output without OUT.txt)\n"
    "       quillo-book info BOOK|INDEX.ind         what the file holds, and what is wrong\n"
    "       quillo-book --help | --version\n"
    "\n"
    "pack options:\n"
    "  --title TEXT          the book's title (default: the book's own title, else\n"
    "                        OUT's name without extension)\n"
    "  --stored              a PalmDoc database without compression\n"
    "  --encoding ENC        convert from cp1252, latin1, utf8 (checked) or auto to UTF-8\n"
    "  --crlf                CR LF line ends become LF\n"
    "  --chapters REGEX      mark every line that the POSIX extended regular expression\n"
    "                        matches as a chapter start (e.g. '^Chapter [0-9]+$')\n"
    "  --center-chapters     centre the marked headings\n"
    "  --no-hyphenation      a converted book gets no break points in its words (by\n"
    "                        default words break by the book's language's patterns)\n"
    "  --verbose             show the book sources' trace on standard error\n"
    "  (--encoding, --crlf and --chapters apply to plain text only)\n";

// The viewer's page table holds 24-bit page starts.
const size_t TEXT_MAX = PAGE_OFFSET_MASK;
const size_t FILE_READ_MAX = (size_t)1 << 30;
// Seconds from the Palm epoch (1904) to the Unix epoch (1970).
const uint32_t PALM_EPOCH_OFFSET = 2082844800u;

bool g_verbose = false;

// The book sources write a trace (files opened, PalmDoc records) to
// standard error; the tool keeps it out of its own output unless asked.
class QuietTrace {
public:
    QuietTrace() : m_saved(-1) {
        if (g_verbose) return;
        fflush(stderr);
        int null = open("/dev/null", O_WRONLY);
        if (null < 0) return;
        m_saved = dup(2);
        dup2(null, 2);
        close(null);
    }
    ~QuietTrace() {
        if (m_saved < 0) return;
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
    }

private:
    int m_saved;
};

// ---- the conversion budget (import/conversion_budget.h)

// The line said when a conversion passes its budget, made before it
// starts: the signal handler and the allocation handler may only write.
char g_overBudgetLine[PATH_MAX + 64] = "";

[[noreturn]] void OverBudget() {
    ssize_t ignored = write(2, g_overBudgetLine, strlen(g_overBudgetLine));
    (void)ignored;
    _exit(1);
}

void OverBudgetSignal(int) {
    OverBudget();
}

const ImportModule* ImportConverter(std::string* error);

// The converter whose budget is in force, once one is.
const ImportModule* g_budgeted = nullptr;

// Books of other formats are converted under the viewer's budget; the
// processor limit's SIGXCPU and a failed allocation end the tool with one
// line and status 1. The converter module sets the limits, since the
// budget also reaches into its libraries' allocations.
void LimitConversion(const std::string& path) {
    snprintf(g_overBudgetLine, sizeof g_overBudgetLine, "quillo-book: %s: %s\n", path.c_str(),
             CONVERSION_OVER_BUDGET_TEXT);
    signal(SIGXCPU, OverBudgetSignal);
    std::set_new_handler(OverBudget);
    std::string error;
    const ImportModule* module = ImportConverter(&error);
    if (!module) return;  // the conversion itself then fails with the reason
    if (!module->applyBudget(module->currentBudget(), &error))
        fprintf(stderr, "quillo-book: %s\n", error.c_str());
    g_budgeted = module;
}

// A failure close to the memory budget is the budget's: a library's
// allocation came back empty and it gave up with a reason of its own.
int Fail(const std::string& message) {
    if (g_budgeted && g_budgeted->budgetNearlySpent()) OverBudget();
    fprintf(stderr, "quillo-book: %s\n", message.c_str());
    return 1;
}

int Usage(const char* message) {
    if (message) fprintf(stderr, "quillo-book: %s\n", message);
    fputs(USAGE, stderr);
    return 2;
}

bool EndsWith(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// After a failed open or read: why, in the words BookFileFault gives for
// what is not a regular file.
std::string CannotRead(const char* path) {
    int why = errno;
    const char* fault = IsNotRegularFile(path) ? BookFileFault(path) : nullptr;
    return std::string("cannot read ") + path + ": " + (fault ? fault : strerror(why));
}

// At most max bytes of the file, and never more than its size as fstat
// gives it when it is opened, so that a file that grows while it is read
// (or claims a size it does not have) costs no more than that size. Only a
// regular file is opened (OpenBookFile). With whole set, a file larger than
// max is refused instead.
bool ReadFileUpTo(const char* path, size_t max, bool whole, std::string* bytes,
                  std::string* error) {
    long long size = 0;
    FILE* f = OpenBookFile(path, &size);
    if (!f) {
        *error = CannotRead(path);
        return false;
    }
    if (whole && (unsigned long long)size > max) {
        fclose(f);
        *error = std::string(path) + " is larger than 1 GiB; no book is that large";
        return false;
    }
    size_t want = size < 0 ? 0 : (unsigned long long)size < max ? (size_t)size : max;
    bytes->resize(want);
    size_t got = want > 0 ? fread(&(*bytes)[0], 1, want, f) : 0;
    bool ok = !ferror(f);
    fclose(f);
    bytes->resize(got);
    if (!ok) *error = CannotRead(path);
    return ok;
}

bool ReadWholeFile(const char* path, std::string* bytes, std::string* error) {
    return ReadFileUpTo(path, FILE_READ_MAX, true, bytes, error);
}

std::string Stem(const char* path) {
    char buf[BOOK_TITLE_MAX];
    FileStem(path, buf, sizeof buf);
    return buf;
}

uint32_t PalmTimeNow() {
    const char* fixed = getenv("SOURCE_DATE_EPOCH");
    long long seconds = fixed ? atoll(fixed) : (long long)time(nullptr);
    return (uint32_t)(seconds + PALM_EPOCH_OFFSET);
}

// ---- pack

struct PackOptions {
    std::string in, out, title;
    bool titleSet = false;
    bool stored = false;
    bool crlf = false;
    bool centre = false;
    bool hyphenate = true;  // break points in a converted book's words
    const char* chapters = nullptr;
    TextEncoding encoding = ENCODING_NONE;
};

enum OptionId {
    OPT_TITLE = 1000,
    OPT_STORED,
    OPT_ENCODING,
    OPT_CRLF,
    OPT_CHAPTERS,
    OPT_CENTRE,
    OPT_NO_HYPHENATION,
    OPT_VERBOSE,
    OPT_VERSION,
};

const option LONG_OPTIONS[] = {
    {"title", required_argument, nullptr, OPT_TITLE},
    {"stored", no_argument, nullptr, OPT_STORED},
    {"encoding", required_argument, nullptr, OPT_ENCODING},
    {"crlf", no_argument, nullptr, OPT_CRLF},
    {"chapters", required_argument, nullptr, OPT_CHAPTERS},
    {"center-chapters", no_argument, nullptr, OPT_CENTRE},
    {"no-hyphenation", no_argument, nullptr, OPT_NO_HYPHENATION},
    {"verbose", no_argument, nullptr, OPT_VERBOSE},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// The options and names after a command word, read with getopt_long: long
// options take "=VALUE" or the next word, "--" ends them, and getopt
// itself reports an unknown option or a missing value. Options only pack
// knows are refused by the other commands. Returns -1 to go on, else the
// exit status.
struct CommandLine {
    PackOptions pack;
    std::vector<std::string> names;
};

int ParseCommandLine(int argc, char** argv, bool packOptions, CommandLine* line) {
    std::vector<char*> args;
    static char programName[] = "quillo-book";
    args.push_back(programName);
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    optind = 0;  // a fresh scan, with GNU's reordering of names and options
    int count = (int)args.size() - 1;
    int id;
    PackOptions* o = &line->pack;
    while ((id = getopt_long(count, args.data(), "h", LONG_OPTIONS, nullptr)) != -1) {
        if (id == 'h') {
            fputs(USAGE, stdout);
            return 0;
        }
        if (id == OPT_VERSION) {
            printf("quillo-book %s\n", QUILLO_VERSION);
            return 0;
        }
        if (id == OPT_VERBOSE) {
            g_verbose = true;
            continue;
        }
        if (id == '?') return Usage(nullptr);
        if (!packOptions) return Usage("this option belongs to pack");
        switch (id) {
            case OPT_TITLE:
                o->title = optarg, o->titleSet = true;
                break;
            case OPT_STORED:
                o->stored = true;
                break;
            case OPT_ENCODING:
                if (!ParseEncoding(optarg, &o->encoding)) return Usage("unknown encoding");
                break;
            case OPT_CRLF:
                o->crlf = true;
                break;
            case OPT_CHAPTERS:
                o->chapters = optarg;
                break;
            case OPT_CENTRE:
                o->centre = true;
                break;
            case OPT_NO_HYPHENATION:
                o->hyphenate = false;
                break;
        }
    }
    for (int i = optind; i < count; ++i) line->names.push_back(args[(size_t)i]);
    return -1;
}

// Returns -1 to go on, or the exit status.
int ParsePack(int argc, char** argv, PackOptions* o) {
    CommandLine line;
    int status = ParseCommandLine(argc, argv, true, &line);
    if (status >= 0) return status;
    *o = line.pack;
    if (line.names.size() != 2) return Usage("pack takes one input and one output");
    if (o->centre && !o->chapters) return Usage("--center-chapters needs --chapters");
    o->in = line.names[0];
    o->out = line.names[1];
    if (EndsWith(o->out, ".txt")) {
        return Usage(
            "the viewer reads a file ending in .txt as plain text: name the book "
            "otherwise");
    }
    return -1;
}

// ---- books of other formats

// The converter module, loaded the first time a command needs it: beside
// the tool (the build directory), else in ../lib/quillo from it (installed).
// Null with the reason in error when it cannot be loaded.
const ImportModule* ImportConverter(std::string* error) {
    static const ImportModule* s_module = nullptr;
    if (s_module) return s_module;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, (size_t)n) : std::string();
    dir = dir.substr(0, dir.rfind('/') + 1);
    std::string reason = "no path to the tool";
    for (const char* where : {"", "../lib/quillo/"}) {
        if (dir.empty()) break;
        std::string path = dir + where + QUILLO_IMPORT_MODULE_NAME;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            if (*where == 0) reason = dlerror();
            continue;
        }
        auto entry = (const ImportModule* (*)())dlsym(handle, QUILLO_IMPORT_MODULE_ENTRY);
        if (entry) return s_module = entry();
        reason = path + " holds no " QUILLO_IMPORT_MODULE_ENTRY;
    }
    *error = "cannot load the converter of other formats (" + reason + ")";
    return nullptr;
}

// The book read from path as bytes, an HTML book's pictures from its
// folder; with break points in words unless pack is told otherwise: unpack
// and info show the text as the viewer, hyphenating by default, reads it.
bool ConvertBook(const std::string& path, const std::string& bytes, ImportFormat format,
                 ImportedBook* book, std::string* error, bool hyphenate = true) {
    const ImportModule* module = ImportConverter(error);
    ImportOptions options;
    options.hyphenate = hyphenate;
    return module && module->bookDataFrom(path.c_str(), (const uint8_t*)bytes.data(),
                                          bytes.size(), format, options, book, error);
}

enum FileKind {
    FILE_PLAIN_TEXT,
    FILE_PALMDOC,
    FILE_CONTAINER,
    FILE_PAGE_INDEX,
    FILE_IMPORTED,  // a book of another format, converted on reading
};

struct KindOfFile {
    FileKind kind;
    ImportFormat format;  // of FILE_IMPORTED
};

// The kind of a file for every command, decided by its content first: a
// name ending in .txt is plain text whatever it holds, as in the viewer;
// otherwise the bytes show a Palm database of text or a container, a
// format of another kind, or else text (no NUL in its first bytes); only
// then does the name decide (.ind a page index, the endings of other
// formats, and the viewer's own rule: .pdb PalmDoc, any other name a
// container). head holds the file's first bytes (a ZIP archive needs it
// whole to show its kind). The viewer's own kinds are told without the
// converter; false when it is needed and cannot be loaded.
bool KindOf(const std::string& path, const std::string& head, KindOfFile* kind,
            std::string* error) {
    *kind = {FILE_PLAIN_TEXT, IMPORT_NONE};
    if (EndsWith(path, ".txt")) return true;
    const uint8_t* bytes = (const uint8_t*)head.data();
    // A Palm database of type TEXt is never a MOBI book (BOOKMOBI), and a
    // container starts with BOOK, as no format of another kind does.
    BookKind book = BookKindForContent(bytes, head.size());
    if (book == KIND_PALMDOC || book == KIND_CONTAINER) {
        kind->kind = book == KIND_PALMDOC ? FILE_PALMDOC : FILE_CONTAINER;
        return true;
    }
    const ImportModule* module = ImportConverter(error);
    if (!module) return false;
    kind->format = module->formatForContent(bytes, head.size());
    if (kind->format != IMPORT_NONE) {
        kind->kind = FILE_IMPORTED;
    } else if (!head.empty() && !memchr(head.data(), 0, head.size())) {
        kind->kind = FILE_PLAIN_TEXT;
    } else if (EndsWith(path, ".ind")) {
        kind->kind = FILE_PAGE_INDEX;
    } else if ((kind->format = module->formatForName(path.c_str())) != IMPORT_NONE) {
        kind->kind = FILE_IMPORTED;
    } else {
        kind->kind = EndsWith(path, ".pdb") ? FILE_PALMDOC : FILE_CONTAINER;
    }
    return true;
}

// Enough of a file to tell its kind: its first bytes, or all of a ZIP
// archive, whose kind lies in its entries.
const size_t HEAD_BYTES = 64 * 1024;

bool ReadHead(const char* path, std::string* head, std::string* error) {
    if (!ReadFileUpTo(path, HEAD_BYTES, false, head, error)) return false;
    if (head->size() < HEAD_BYTES || head->compare(0, 4, "PK\x03\x04", 4) != 0) return true;
    return ReadWholeFile(path, head, error);
}

BookKind BookKindOf(FileKind kind) {
    return kind == FILE_PALMDOC ? KIND_PALMDOC : kind == FILE_PLAIN_TEXT ? KIND_PLAIN_TEXT
                                                                        : KIND_CONTAINER;
}

// Applies the conversions in their order: encoding, line ends, chapters.
bool PrepareText(const PackOptions& o, std::string* text, std::string* error) {
    if (o.encoding != ENCODING_NONE) {
        std::string converted;
        TextEncoding used;
        if (!ConvertToUtf8(*text, o.encoding, &converted, &used, error)) return false;
        if (o.encoding == ENCODING_AUTO) {
            fprintf(stderr, "quillo-book: %s read as %s\n", o.in.c_str(), EncodingName(used));
        }
        text->swap(converted);
    }
    if (o.crlf) CrlfToLf(text);
    if (o.chapters) {
        std::string marked;
        long count = 0;
        if (!MarkChapters(*text, o.chapters, o.centre, &marked, &count, error)) return false;
        if (count == 0) fprintf(stderr, "quillo-book: no line matches the chapter pattern\n");
        if (count > CHAPTER_MAX) {
            fprintf(stderr,
                    "quillo-book: %ld chapters; the viewer's chapter list holds the first %d\n",
                    count, CHAPTER_MAX);
        }
        text->swap(marked);
    }
    if (text->size() > TEXT_MAX) {
        *error = std::to_string(text->size()) +
                 " bytes of text; the viewer's page table reaches 16,777,215";
        return false;
    }
    return true;
}

struct ContainerJob {
    const std::string* title;
    const std::string* text;
    const ContainerExtras* extras;
};

bool WriteContainerJob(const char* tempPath, const void* context, std::string* error) {
    const ContainerJob* job = (const ContainerJob*)context;
    QuietTrace quiet;
    return WriteContainerBook(tempPath, *job->title, *job->text, error, job->extras);
}

// ---- the viewer's own kinds

// Every line the stream returns, with the byte count taken from its
// positions so that NUL bytes inside a line survive; false when the stream
// stops making progress or the text passes max bytes.
// room: what may be reserved at once; the length a book claims is only
// reserved within it.
bool ReadStream(ITextStream* stream, size_t max, size_t room, std::string* text) {
    QuietTrace quiet;
    stream->Seek(0);
    size_t length = stream->Length() > 0 ? (size_t)stream->Length() : 0;
    text->reserve(std::min(length, std::min(max, room)));
    for (;;) {
        int before = stream->Tell();
        char* line = stream->ReadLine(nullptr, -1);
        if (!line) return true;
        int count = stream->Tell() - before;
        if (count <= 0 || count >= LINE_BUFFER_SIZE || text->size() + count > max) return false;
        text->append(line, count);
    }
}

// The text of a PalmDoc database or a container book as the viewer shows
// it, at most max bytes, and the book's own title (a container's, from its
// INFO chunk). Returns 0, or the exit status after the message.
int ReadOwnBook(const char* path, FileKind kind, size_t max, std::string* text,
                std::string* title) {
    std::unique_ptr<Book> book;
    std::unique_ptr<ITextStream> stream;
    {
        QuietTrace quiet;
        book.reset(new Book(path, BookKindOf(kind)));
        if (book->Ok()) stream.reset(book->OpenStream());
    }
    if (!book->Ok()) return Fail(std::string(path) + ": not a book the viewer can open");
    if (!stream) return Fail(std::string(path) + ": out of memory");
    text->clear();
    // A claimed length is reserved only within what the file's records
    // can hold: a PalmDoc record of n stored bytes decodes to at most 5n.
    struct stat info;
    size_t room = stat(path, &info) == 0 ? (size_t)info.st_size * 5 : 0;
    if (!ReadStream(stream.get(), max, room, text)) {
        return Fail(std::string(path) + ": the book's stream stopped making progress, or its "
                    "text passes " + std::to_string(max) + " bytes");
    }
    if (kind == FILE_CONTAINER) *title = book->m_title;
    QuietTrace quiet;
    stream.reset();
    book.reset();
    return 0;
}

int Pack(int argc, char** argv) {
    PackOptions o;
    int status = ParsePack(argc, argv, &o);
    if (status >= 0) return status;
    std::string text, error;
    if (!ReadWholeFile(o.in.c_str(), &text, &error)) return Fail(error);
    std::string bookTitle;
    BookContents contents;
    BookPictures pictures;
    ContainerExtras extras;
    extras.contents = &contents;
    extras.pictures = &pictures;
    KindOfFile kind;
    if (!KindOf(o.in, text, &kind, &error)) return Fail(error);
    if (kind.kind != FILE_PLAIN_TEXT && (o.encoding != ENCODING_NONE || o.crlf || o.chapters)) {
        return Usage("--encoding, --crlf and --chapters apply to plain text only");
    }
    if (kind.kind == FILE_IMPORTED) {
        LimitConversion(o.in);
        ImportedBook book;
        if (!ConvertBook(o.in, text, kind.format, &book, &error, o.hyphenate))
            return Fail(o.in + ": " + error);
        if (book.truncated) {
            fprintf(stderr, "quillo-book: %s: the text is cut at %zu bytes, the most the "
                    "viewer's page table reaches\n", o.in.c_str(), TEXT_MAX);
        }
        contents = ContentsFromLabels(book.contents, book.text);
        text.swap(book.text);
        bookTitle = book.title;
        extras.textCodes = TEXT_CODES_CONVERTED;
        extras.author = book.author;
        pictures = std::move(book.pictures);
    } else if (kind.kind == FILE_PALMDOC || kind.kind == FILE_CONTAINER) {
        // A book of the viewer's own kinds is packed from the text it shows.
        status = ReadOwnBook(o.in.c_str(), kind.kind, TEXT_MAX, &text, &bookTitle);
        if (status != 0) return status;
        std::string fault;
        if (kind.kind == FILE_CONTAINER) {
            ReadBookContents(o.in.c_str(), &contents, &fault);
            // A converted book packed again keeps what its text carries.
            QuietTrace quiet;
            Book source(o.in.c_str(), KIND_CONTAINER);
            extras.textCodes = source.m_textCodes;
            extras.author = source.m_author;
            if (ReadBookPictures(o.in.c_str(), &pictures, &fault) == PICTURES_DAMAGED)
                fprintf(stderr, "quillo-book: %s: %s; packed without them\n", o.in.c_str(),
                        fault.c_str());
        }
    } else if (kind.kind == FILE_PAGE_INDEX) {
        return Fail(o.in + ": a page index, not a book");
    } else if (!PrepareText(o, &text, &error)) {
        return Fail(o.in + ": " + error);
    }
    std::string title = o.titleSet ? o.title : !bookTitle.empty() ? bookTitle : Stem(o.out.c_str());
    if (EndsWith(o.out, ".pdb")) {
        PalmDocOptions palm;
        palm.name = title;
        palm.compress = !o.stored;
        palm.palmTime = PalmTimeNow();
        std::string db;
        if (!BuildPalmDoc(text, palm, &db, &error)) return Fail(o.in + ": " + error);
        if (!WriteBytesAtomic(o.out.c_str(), db.data(), db.size(), FILE_MODE_NEW, &error)) {
            return Fail(error);
        }
        printf("%s: PalmDoc database, %s, %zu bytes of text, %zu bytes\n", o.out.c_str(),
               o.stored ? "stored" : "compressed", text.size(), db.size());
    } else {
        ContainerJob job = {&title, &text, &extras};
        if (!WriteFileAtomicByPath(o.out.c_str(), FILE_MODE_NEW, WriteContainerJob, &job,
                                   &error)) {
            return Fail(error);
        }
        printf("%s: container book, %zu bytes of text", o.out.c_str(), text.size());
        if (!pictures.pictures.empty()) printf(", %zu pictures", pictures.pictures.size());
        printf("\n");
    }
    return 0;
}

// ---- unpack

// The text to standard output, or to the file out (replacing it whole).
int WriteText(const std::string& text, const char* out) {
    if (!out) {
        if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
            return Fail(std::string("cannot write the text: ") + strerror(errno));
        }
        return 0;
    }
    std::string error;
    if (!WriteBytesAtomic(out, text.data(), text.size(), FILE_MODE_NEW, &error)) {
        return Fail(error);
    }
    return 0;
}

int Unpack(int argc, char** argv) {
    CommandLine line;
    int status = ParseCommandLine(argc, argv, false, &line);
    if (status >= 0) return status;
    if (line.names.empty()) return Usage("unpack needs a book");
    if (line.names.size() > 2) return Usage("unpack takes a book and at most one output");
    const char* path = line.names[0].c_str();
    const char* out = line.names.size() > 1 ? line.names[1].c_str() : nullptr;
    std::string bytes, error;
    if (!ReadHead(path, &bytes, &error)) return Fail(error);
    KindOfFile kind;
    if (!KindOf(path, bytes, &kind, &error)) return Fail(error);
    if (kind.kind == FILE_PAGE_INDEX) return Fail(std::string(path) + ": a page index, not a book");
    // The head holds the whole file unless it filled its room.
    bool whole = bytes.size() < HEAD_BYTES;
    if (kind.kind == FILE_IMPORTED || kind.kind == FILE_PLAIN_TEXT) {
        if (!whole && !ReadWholeFile(path, &bytes, &error)) return Fail(error);
        if (kind.kind == FILE_PLAIN_TEXT) return WriteText(bytes, out);
        LimitConversion(path);
        ImportedBook book;
        if (!ConvertBook(path, bytes, kind.format, &book, &error)) {
            return Fail(std::string(path) + ": " + error);
        }
        return WriteText(book.text, out);
    }
    std::string text, title;
    // A PalmDoc text is at most some five times its file; the bound is
    // that of any file the tool reads.
    status = ReadOwnBook(path, kind.kind, FILE_READ_MAX, &text, &title);
    if (status != 0) return status;
    return WriteText(text, out);
}

// ---- info

// The characters of a book that no font of the default body font's chain
// (arial14 and FONT_FALLBACK_DEFAULT) has, which the viewer draws as the
// missing-glyph box. The fonts are read from QUILLO_FONT_DIR when it is set,
// else from the installed fonts.
const char DEFAULT_BODY_FONT[] = "arial14";  // FONT0_NORM of the default settings
const int MISSING_SHOWN_MAX = 8;             // code points named after the count

void PrintLabel(const char* field, const std::string& label);

// Loading a font writes its path to standard output and its layout to
// standard error, which info keeps out of its own output.
class QuietFonts {
public:
    QuietFonts() : m_saved(-1) {
        fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        if (null < 0) return;
        m_saved = dup(1);
        dup2(null, 1);
        close(null);
    }
    ~QuietFonts() {
        if (m_saved < 0) return;
        fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }

private:
    QuietTrace m_trace;
    int m_saved;
};

class MissingCounter {
public:
    MissingCounter() {
        const char* dir = getenv("QUILLO_FONT_DIR");
        m_dir = dir && *dir ? dir : QUILLO_INSTALLED_FONT_DIR;
        if (!m_dir.empty() && m_dir.back() != '/') m_dir += '/';
        QuietFonts quiet;
        m_font = LoadFont(DEFAULT_BODY_FONT, m_dir.c_str());
        if (m_font && !SetFontChain(m_font, DEFAULT_BODY_FONT, FONT_FALLBACK_DEFAULT,
                                    m_dir.c_str()))
            m_font = nullptr;
    }
    // Counts the characters of a NUL-terminated piece of text.
    void Add(const char* text) {
        if (!m_font) return;
        QuietFonts quiet;
        const uint8_t* p = (const uint8_t*)text;
        while (*p) {
            uint32_t code = *p++;
            if (code >= 0x80 && !Utf8DecodeLenient((uint8_t)code, &p, &code)) continue;
            if (code < 0x20 || code == 0x7F) continue;
            // Characters invisible by nature measure 0; a missing one
            // measures the box.
            if (FontChainCovers(m_font, code) || ChainGlyph(0, -1, m_font, code) == 0) continue;
            m_count++;
            if (std::find(m_shown.begin(), m_shown.end(), code) != m_shown.end()) continue;
            if ((int)m_shown.size() < MISSING_SHOWN_MAX) {
                m_shown.push_back(code);
            } else {
                m_more = true;  // a character not named
            }
        }
    }
    void Add(const std::string& text) {
        size_t at = 0;
        while (at < text.size()) {  // a NUL in the text ends a piece
            Add(text.c_str() + at);
            at += strlen(text.c_str() + at) + 1;
        }
    }
    // "missing characters: 3 (U+1F600 ...)"
    std::string Line() const {
        if (!m_font) return "missing characters: not counted (no fonts in " + m_dir + ")";
        std::string line = "missing characters: " + std::to_string(m_count);
        if (m_count == 0) return line;
        char code[16];
        for (size_t i = 0; i < m_shown.size(); ++i) {
            snprintf(code, sizeof code, "%sU+%04X", i ? " " : " (", (unsigned)m_shown[i]);
            line += code;
        }
        return line + (m_more ? " ...)" : ")");
    }
    void Print() const { PrintLabel("", Line()); }
    bool Ready() const { return m_font != nullptr; }

private:
    std::string m_dir;
    Font* m_font = nullptr;
    long m_count = 0;
    std::vector<uint32_t> m_shown;  // the first distinct ones, in order
    bool m_more = false;
};

// The missing characters of a PalmDoc database or container book, read
// line by line as the viewer reads it.
std::string MissingInBook(const char* path, BookKind kind) {
    MissingCounter counter;
    if (counter.Ready()) {
        QuietTrace quiet;
        Book book(path, kind);
        std::unique_ptr<ITextStream> stream(book.Ok() ? book.OpenStream() : nullptr);
        if (stream) {
            stream->Seek(0);
            static char line[LINE_BUFFER_SIZE];
            int before = stream->Tell();
            while (stream->ReadLine(line, sizeof line)) {
                counter.Add(line);
                int now = stream->Tell();
                if (now <= before) break;  // a stream that does not move on
                before = now;
            }
        }
    }
    return counter.Line();
}

void DescribePlainText(const std::string& bytes, Inspection* r) {
    long lines = 0, crlf = 0, marks = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        ++lines;
        if (i > 0 && bytes[i - 1] == '\r') ++crlf;
    }
    if (!bytes.empty() && bytes.back() != '\n') ++lines;
    for (size_t at = 0; at < bytes.size();) {
        if (bytes.compare(at, 2, CHAPTER_MARK, 2) == 0) ++marks;
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    long bad = FindInvalidUtf8(bytes);
    r->lines.push_back("lines: " + std::to_string(lines));
    r->lines.push_back("chapter marks: " + std::to_string(marks));
    r->lines.push_back("CR LF line ends: " + std::to_string(crlf));
    r->lines.push_back(bad < 0 ? std::string("encoding: UTF-8")
                               : "encoding: not UTF-8 (first invalid byte at " +
                                     std::to_string(bad) + ")");
}

const char* KindName(BookKind kind) {
    switch (kind) {
        case KIND_PLAIN_TEXT:
            return "plain text";
        case KIND_PALMDOC:
            return "PalmDoc database";
        case KIND_CONTAINER:
            return "container book";
        default:
            return "unknown";
    }
}

int Report(const char* path, const Inspection& r, bool ok) {
    for (const std::string& line : r.lines)
        printf("%s\n", line.c_str());
    for (const std::string& note : r.notes)
        printf("note: %s\n", note.c_str());
    for (const std::string& fault : r.faults)
        printf("fault: %s\n", fault.c_str());
    fflush(stdout);
    if (!r.faults.empty()) {
        fprintf(stderr, "quillo-book: %s is malformed: %s\n", path, r.faults[0].c_str());
        return 1;
    }
    if (!ok) {
        fprintf(stderr, "quillo-book: %s is not a book the viewer can open\n", path);
        return 1;
    }
    return 0;
}

const char* FormatName(ImportFormat format) {
    switch (format) {
        case IMPORT_EPUB:
            return "EPUB book";
        case IMPORT_FB2:
            return "FB2 book";
        case IMPORT_FB2_ZIP:
            return "zipped FB2 book";
        case IMPORT_HTML:
            return "HTML document";
        case IMPORT_MOBI:
            return "MOBI book";
        default:
            return "unknown";
    }
}

// Text from a book printed on a terminal: valid UTF-8 stays as it is, but
// nothing that a terminal acts on passes. C0 and C1 control characters
// (U+0080 to U+009F include the 8-bit CSI and OSC), DEL, the bidirectional
// embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069),
// which reorder the text around them, and every byte that is not part of a
// sound UTF-8 sequence become U+FFFD.
std::string TerminalLabel(const std::string& label) {
    std::string out;
    out.reserve(label.size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(label.data());
    for (size_t at = 0; at < label.size();) {
        uint32_t code = Utf8DecodeReplacing(p, label.size(), &at);
        bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        bool bidi = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
        Utf8Append(control || bidi ? UTF8_REPLACEMENT : code, &out);
    }
    return out;
}

void PrintLabel(const char* field, const std::string& label) {
    printf("%s%s\n", field, TerminalLabel(label).c_str());
}

// A book of another kind: what the conversion found and made of it.
int InfoImported(const char* path, const std::string& bytes, ImportFormat format) {
    LimitConversion(path);
    ImportedBook book;
    std::string error;
    PrintLabel("file: ", path);
    printf("kind: %s\n", FormatName(format));
    if (!ConvertBook(path, bytes, format, &book, &error)) {
        fflush(stdout);
        return Fail(std::string(path) + ": " + error);
    }
    long lines = 0, marks = 0;
    for (size_t at = 0; at < book.text.size();) {
        lines++;
        if (book.text.compare(at, 2, CHAPTER_MARK, 2) == 0) marks++;
        size_t end = book.text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    PrintLabel("title: ", book.title);
    PrintLabel("author: ", book.author);
    if (!book.annotation.empty()) PrintLabel("annotation: ", book.annotation);
    printf("text length: %zu\n", book.text.size());
    printf("lines: %ld\n", lines);
    printf("chapter marks: %ld\n", marks);
    printf("parts: %zu\n", book.parts.size());
    for (const std::string& part : book.parts) PrintLabel("  ", part);
    printf("contents: %zu\n", book.contents.size());
    for (const std::string& entry : book.contents) PrintLabel("  ", entry);
    for (const std::string& line : DescribePictures(book.pictures)) printf("%s\n", line.c_str());
    for (const std::string& dropped : book.dropped) PrintLabel("dropped: ", dropped);
    if (book.truncated) printf("note: the text is cut at the most the viewer's page table reaches\n");
    MissingCounter missing;
    missing.Add(book.text);
    missing.Print();
    return 0;
}

int Info(int argc, char** argv) {
    CommandLine line;
    int status = ParseCommandLine(argc, argv, false, &line);
    if (status >= 0) return status;
    if (line.names.empty()) return Usage("info needs a file");
    if (line.names.size() > 1) return Usage("info takes one file");
    const char* path = line.names[0].c_str();
    std::string bytes, error;
    if (!ReadWholeFile(path, &bytes, &error)) return Fail(error);
    KindOfFile kind;
    if (!KindOf(path, bytes, &kind, &error)) return Fail(error);
    if (kind.kind == FILE_IMPORTED) return InfoImported(path, bytes, kind.format);
    Inspection r;
    PrintLabel("file: ", path);
    if (kind.kind == FILE_PAGE_INDEX) {
        printf("kind: page index\n");
        InspectPageIndex(bytes, &r);
        return Report(path, r, true);
    }
    bool ok;
    {
        QuietTrace quiet;
        Book book(path, BookKindOf(kind.kind));
        ok = book.Ok();
        printf("kind: %s\n", KindName(book.m_kind));
        PrintLabel("title: ", book.m_title);
        if (book.m_author[0]) PrintLabel("author: ", book.m_author);
    }
    printf("Ok: %s\n", ok ? "yes" : "no");
    if (kind.kind == FILE_PLAIN_TEXT) {
        printf("text length: %zu\n", bytes.size());
        DescribePlainText(bytes, &r);
        MissingCounter missing;
        missing.Add(bytes);
        r.lines.push_back(missing.Line());
    } else if (kind.kind == FILE_PALMDOC) {
        InspectPalmDoc(bytes, &r);
        if (ok) r.lines.push_back(MissingInBook(path, KIND_PALMDOC));
    } else {
        InspectContainer(bytes, &r);
        if (ok) r.lines.push_back(MissingInBook(path, KIND_CONTAINER));
    }
    return Report(path, r, ok);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(nullptr);
    const char* command = argv[1];
    if (strcmp(command, "pack") == 0) return Pack(argc, argv);
    if (strcmp(command, "unpack") == 0) return Unpack(argc, argv);
    if (strcmp(command, "info") == 0) return Info(argc, argv);
    if (strcmp(command, "help") == 0 || strcmp(command, "--help") == 0 ||
        strcmp(command, "-h") == 0) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (strcmp(command, "--version") == 0) {
        printf("quillo-book %s\n", QUILLO_VERSION);
        return 0;
    }
    return Usage((std::string("unknown command ") + command).c_str());
}

// quillo-book: turns a text into a container book or a PalmDoc database,
// gives back the text of any book as the viewer reads it, and describes
// books and page index files, saying what is wrong with a damaged one.
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "base/atomic_file.h"
#include "book/book.h"
#include "book/book_pack.h"
#include "layout/index_inspect.h"
#include "import/conversion_budget.h"
#include "import/import.h"
#include "layout/textrenderer.h"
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

// Books of other formats are converted under the viewer's budget; the
// processor limit's SIGXCPU and a failed allocation end the tool with one
// line and status 1.
void LimitConversion(const std::string& path) {
    snprintf(g_overBudgetLine, sizeof g_overBudgetLine, "quillo-book: %s: %s\n", path.c_str(),
             CONVERSION_OVER_BUDGET_TEXT);
    signal(SIGXCPU, OverBudgetSignal);
    std::set_new_handler(OverBudget);
    std::string error;
    if (!ApplyConversionBudget(CurrentConversionBudget(), &error))
        fprintf(stderr, "quillo-book: %s\n", error.c_str());
}

// A failure close to the memory budget is the budget's: a library's
// allocation came back empty and it gave up with a reason of its own.
int Fail(const std::string& message) {
    if (ConversionBudgetNearlySpent()) OverBudget();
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

bool ReadWholeFile(const char* path, std::string* bytes, std::string* error) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot read ") + path + ": " + strerror(errno);
        return false;
    }
    bytes->clear();
    // Room for the whole file at once, so that the text is not copied as it grows.
    struct stat info;
    if (fstat(fileno(f), &info) == 0 && info.st_size > 0 && (size_t)info.st_size <= FILE_READ_MAX)
        bytes->reserve((size_t)info.st_size);
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        bytes->append(buf, n);
        if (bytes->size() > FILE_READ_MAX) {
            fclose(f);
            *error = std::string(path) + " is larger than 1 GiB; no book is that large";
            return false;
        }
    }
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) *error = std::string("cannot read ") + path + ": " + strerror(errno);
    return ok;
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

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The kind of book IN is for pack: a name ending in .txt is plain text as
// it always was; otherwise what the bytes show, then what the name claims.
ImportFormat PackFormat(const std::string& path, const std::string& bytes) {
    if (EndsWithNoCase(path, ".txt")) return IMPORT_NONE;
    ImportFormat format = ImportFormatForContent((const uint8_t*)bytes.data(), bytes.size());
    return format != IMPORT_NONE ? format : ImportFormatForName(path.c_str());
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
};

bool WriteContainerJob(const char* tempPath, const void* context, std::string* error) {
    const ContainerJob* job = (const ContainerJob*)context;
    QuietTrace quiet;
    return WriteContainerBook(tempPath, *job->title, *job->text, error);
}

int Pack(int argc, char** argv) {
    PackOptions o;
    int status = ParsePack(argc, argv, &o);
    if (status >= 0) return status;
    std::string text, error;
    if (!ReadWholeFile(o.in.c_str(), &text, &error)) return Fail(error);
    std::string bookTitle;
    ImportFormat format = PackFormat(o.in, text);
    if (format != IMPORT_NONE) {
        LimitConversion(o.in);
        if (o.encoding != ENCODING_NONE || o.crlf || o.chapters) {
            return Usage("--encoding, --crlf and --chapters apply to plain text only");
        }
        ImportedBook book;
        if (!ImportBookData((const uint8_t*)text.data(), text.size(), format, &book, &error)) {
            return Fail(o.in + ": " + error);
        }
        if (book.truncated) {
            fprintf(stderr, "quillo-book: %s: the text is cut at %zu bytes, the most the "
                    "viewer's page table reaches\n", o.in.c_str(), TEXT_MAX);
        }
        text.swap(book.text);
        bookTitle = book.title;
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
        ContainerJob job = {&title, &text};
        if (!WriteFileAtomicByPath(o.out.c_str(), FILE_MODE_NEW, WriteContainerJob, &job,
                                   &error)) {
            return Fail(error);
        }
        printf("%s: container book, %zu bytes of text\n", o.out.c_str(), text.size());
    }
    return 0;
}

// ---- unpack

// A book the viewer would open, with its stream; the chunk file of a
// container book is closed and released with it.
class OpenBook {
public:
    explicit OpenBook(const char* path) : m_book(nullptr), m_stream(nullptr) {
        QuietTrace quiet;
        m_book = new Book(path);
        if (m_book->Ok()) m_stream = m_book->OpenStream();
    }
    ~OpenBook() {
        QuietTrace quiet;
        delete m_stream;
        if (m_book->m_chunks) {
            m_book->m_chunks->Close();
            delete m_book->m_chunks;
        }
        delete m_book;
    }
    Book* book() { return m_book; }
    ITextStream* stream() { return m_stream; }

private:
    Book* m_book;
    ITextStream* m_stream;
};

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

// Every line the stream returns, with the byte count taken from its
// positions so that NUL bytes inside a line survive.
bool ReadStream(ITextStream* stream, std::string* text) {
    QuietTrace quiet;
    stream->Seek(0);
    for (;;) {
        int before = stream->Tell();
        char* line = stream->ReadLine(nullptr, -1);
        if (!line) return true;
        int count = stream->Tell() - before;
        if (count <= 0 || count >= LINE_BUFFER_SIZE) return false;
        text->append(line, count);
    }
}

// The kind of book unpack and info read: what the name claims, as in the
// viewer's menu.
ImportFormat BookFormat(const char* path) { return ImportFormatForName(path); }

int Unpack(int argc, char** argv) {
    CommandLine line;
    int status = ParseCommandLine(argc, argv, false, &line);
    if (status >= 0) return status;
    if (line.names.empty()) return Usage("unpack needs a book");
    if (line.names.size() > 2) return Usage("unpack takes a book and at most one output");
    const char* path = line.names[0].c_str();
    const char* names[2] = {path, line.names.size() > 1 ? line.names[1].c_str() : nullptr};
    ImportFormat format = BookFormat(path);
    if (format != IMPORT_NONE) {
        LimitConversion(path);
        ImportedBook book;
        std::string error;
        if (!ImportBookFile(path, format, &book, &error)) return Fail(std::string(path) + ": " + error);
        return WriteText(book.text, names[1]);
    }
    std::string error;
    FILE* f = fopen(path, "rb");
    if (!f) return Fail(std::string("cannot read ") + path + ": " + strerror(errno));
    fclose(f);
    OpenBook open(path);
    if (!open.book()->Ok()) return Fail(std::string(path) + ": not a book the viewer can open");
    if (!open.stream()) return Fail(std::string(path) + ": out of memory");
    std::string text;
    if (!ReadStream(open.stream(), &text)) {
        return Fail(std::string(path) + ": the book's stream stopped making progress");
    }
    return WriteText(text, names[1]);
}

// ---- info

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

// A book of another kind: what the conversion found and made of it.
int InfoImported(const char* path, ImportFormat format) {
    LimitConversion(path);
    ImportedBook book;
    std::string error;
    printf("file: %s\n", path);
    printf("kind: %s\n", FormatName(format));
    if (!ImportBookFile(path, format, &book, &error)) {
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
    printf("title: %s\n", book.title.c_str());
    printf("author: %s\n", book.author.c_str());
    printf("text length: %zu\n", book.text.size());
    printf("lines: %ld\n", lines);
    printf("chapter marks: %ld\n", marks);
    printf("parts: %zu\n", book.parts.size());
    for (const std::string& part : book.parts) printf("  %s\n", part.c_str());
    printf("contents: %zu\n", book.contents.size());
    for (const std::string& entry : book.contents) printf("  %s\n", entry.c_str());
    for (const std::string& dropped : book.dropped) printf("dropped: %s\n", dropped.c_str());
    if (book.truncated) printf("note: the text is cut at the most the viewer's page table reaches\n");
    return 0;
}

int Info(int argc, char** argv) {
    CommandLine line;
    int status = ParseCommandLine(argc, argv, false, &line);
    if (status >= 0) return status;
    if (line.names.empty()) return Usage("info needs a file");
    if (line.names.size() > 1) return Usage("info takes one file");
    const char* path = line.names[0].c_str();
    ImportFormat format = BookFormat(path);
    if (format != IMPORT_NONE) return InfoImported(path, format);
    std::string bytes, error;
    if (!ReadWholeFile(path, &bytes, &error)) return Fail(error);
    Inspection r;
    printf("file: %s\n", path);
    if (EndsWith(path, ".ind")) {
        printf("kind: page index\n");
        InspectPageIndex(bytes, &r);
        return Report(path, r, true);
    }
    Book* book;
    {
        QuietTrace quiet;
        book = new Book(path);
    }
    BookKind kind = book->m_kind;
    if (book->m_chunks) kind = KIND_CONTAINER;
    printf("kind: %s\n", KindName(kind));
    printf("title: %s\n", book->m_title);
    printf("Ok: %s\n", book->Ok() ? "yes" : "no");
    bool ok = book->Ok();
    if (book->m_chunks) {
        QuietTrace quiet;
        book->m_chunks->Close();
        delete book->m_chunks;
    }
    delete book;
    if (kind == KIND_PLAIN_TEXT) {
        printf("text length: %zu\n", bytes.size());
        DescribePlainText(bytes, &r);
    } else if (kind == KIND_PALMDOC) {
        InspectPalmDoc(bytes, &r);
    } else {
        InspectContainer(bytes, &r);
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

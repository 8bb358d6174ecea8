// The quillo-book command: packing into both book kinds, unpacking,
// inspecting, and working with Debian's txt2pdbdoc in both directions.
// Runs the binary from the build directory, so the quillo-book target must
// be built first (a full build makes every target before ctest runs).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "book/book.h"
#include "book_fixtures.h"
#include "book/book_pack.h"
#include "test_support.h"
#include "tools/book/import_module.h"
#include "layout/textrenderer.h"
#include "textrenderer_fixture.h"

namespace {

const std::string TOOL = std::string(QUILLO_BINARY_DIR) + "/quillo-book";

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Result Shell(const TempDir& dir, const std::string& command) {
    std::string out = dir.File("stdout"), err = dir.File("stderr");
    int rc = system((command + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadFileOr(out);
    r.err = ReadFileOr(err);
    return r;
}

Result Tool(const TempDir& dir, const std::string& args) {
    return Shell(dir, Quote(TOOL) + " " + args);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string RandomWords(size_t size, unsigned seed) {
    static const char* const WORDS[] = {"It",    "was",     "the",  "best",       "of",
                                        "times", "worst",   "age",  "wisdom",     "foolishness,",
                                        "and",   "we",      "had",  "everything", "before",
                                        "us",    "nothing", "élan", "déjà",       "vu"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        s += WORDS[rng() % (sizeof WORDS / sizeof WORDS[0])];
        s += rng() % 15 == 0 ? "\n" : " ";
    }
    s.resize(size);
    return s;
}

std::string AllBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = (char)(rng() % 256);
    return s;
}

class BookTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Exists(TOOL)) << TOOL << " is missing: build the quillo-book target first";
    }
    TempDir m_dir;
};

// txt2pdbdoc is an independent PalmDoc writer and reader. A machine without
// it skips the tests that need it, except on CI, where that is a failure.
class WithTxt2pdbdoc : public BookTool {
protected:
    void SetUp() override {
        BookTool::SetUp();
        if (system("command -v txt2pdbdoc >/dev/null 2>&1") == 0) return;
        if (getenv("CI")) FAIL() << "txt2pdbdoc is missing: apt-get install txt2pdbdoc";
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    }
};

struct Text {
    const char* what;
    std::string bytes;
};

std::vector<Text> SampleTexts() {
    return {
        {"words over many records", RandomWords(150000, 1)},
        {"one long line over three records", std::string(10000, 'w') + "\nend\n"},
        {"every byte value", AllBytes(9000, 2)},
        {"exactly one record", RandomWords(4096, 3)},
    };
}

TEST_F(WithTxt2pdbdoc, OurDatabasesDecodeIdenticallyEverywhere) {
    for (const Text& t : SampleTexts()) {
        for (const char* mode : {"", "--stored"}) {
            std::string in = m_dir.File("in.txt"), pdb = m_dir.File("book.pdb");
            ASSERT_TRUE(WriteFile(in, t.bytes));
            Result r =
                Tool(m_dir, std::string("pack ") + mode + " " + Quote(in) + " " + Quote(pdb));
            ASSERT_EQ(r.status, 0) << r.err;

            std::string theirs = m_dir.File("theirs.txt");
            Result d = Shell(m_dir, "txt2pdbdoc -d " + Quote(pdb) + " " + Quote(theirs));
            ASSERT_EQ(d.status, 0) << d.err;
            EXPECT_EQ(ReadFileOr(theirs), t.bytes) << t.what << " " << mode << ": txt2pdbdoc -d";

            PalmText stream(pdb.c_str());
            EXPECT_EQ(bookfix::Joined(bookfix::ReadAll(&stream, PALM_LINE_BUFFER_SIZE)), t.bytes)
                << t.what << " " << mode << ": PalmText";

            Result u = Tool(m_dir, "unpack " + Quote(pdb));
            ASSERT_EQ(u.status, 0) << u.err;
            EXPECT_EQ(u.out, t.bytes) << t.what << " " << mode << ": unpack";
        }
    }
}

TEST_F(WithTxt2pdbdoc, TheirDatabasesUnpackIdentically) {
    for (const Text& t : SampleTexts()) {
        for (const char* mode : {"-b", "-b -c"}) {
            std::string in = m_dir.File("in.txt"), pdb = m_dir.File("theirs.pdb");
            ASSERT_TRUE(WriteFile(in, t.bytes));
            Result e = Shell(m_dir, std::string("txt2pdbdoc ") + mode + " Sample " + Quote(in) +
                                        " " + Quote(pdb));
            ASSERT_EQ(e.status, 0) << e.err;
            std::string decoded = m_dir.File("decoded.txt"), unpacked = m_dir.File("unpacked.txt");
            ASSERT_EQ(Shell(m_dir, "txt2pdbdoc -d " + Quote(pdb) + " " + Quote(decoded)).status, 0);
            Result u = Tool(m_dir, "unpack " + Quote(pdb) + " " + Quote(unpacked));
            ASSERT_EQ(u.status, 0) << u.err;
            EXPECT_EQ(ReadFileOr(unpacked), ReadFileOr(decoded)) << t.what << " " << mode;
            EXPECT_EQ(ReadFileOr(unpacked), t.bytes) << t.what << " " << mode;
            EXPECT_EQ(Tool(m_dir, "info " + Quote(pdb)).status, 0) << t.what << " " << mode;
        }
    }
}

TEST_F(WithTxt2pdbdoc, CompressesAtLeastAsWellAsTxt2pdbdoc) {
    Result cat = Shell(m_dir, "cat /usr/share/common-licenses/*");
    std::vector<Text> texts = {{"words", RandomWords(300000, 4)}, {"licenses", cat.out}};
    for (const Text& t : texts) {
        ASSERT_GT(t.bytes.size(), 100000u) << t.what;
        std::string in = m_dir.File("in.txt");
        std::string ours = m_dir.File("ours.pdb"), theirs = m_dir.File("theirs.pdb");
        ASSERT_TRUE(WriteFile(in, t.bytes));
        ASSERT_EQ(Tool(m_dir, "pack --title Sample " + Quote(in) + " " + Quote(ours)).status, 0);
        ASSERT_EQ(Shell(m_dir, "txt2pdbdoc -b Sample " + Quote(in) + " " + Quote(theirs)).status,
                  0);
        EXPECT_LE(ReadFileOr(ours).size(), ReadFileOr(theirs).size()) << t.what;
    }
}

TEST_F(BookTool, ContainerBookOpensWithItsTitleAndTheSourceLines) {
    std::string text = RandomWords(40000, 5) + "\nno final line feed";
    std::string in = m_dir.File("source.txt"), out = m_dir.File("novel.qbk");
    ASSERT_TRUE(WriteFile(in, text));
    Result r = Tool(m_dir, "pack --title 'A Tale of Two Cities' " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(r.status, 0) << r.err;

    Book book(out.c_str());
    ASSERT_TRUE(book.Ok());
    EXPECT_STREQ(book.m_title, "A Tale of Two Cities");
    ITextStream* stream = book.OpenStream();
    NormalText source(in.c_str());
    // The renderer sees the same lines at the same positions, so the book
    // paginates as its source does.
    std::vector<bookfix::Line> packed = bookfix::ReadAll(stream), plain = bookfix::ReadAll(&source);
    ASSERT_EQ(packed.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(packed[i].pos, plain[i].pos) << "line " << i;
        EXPECT_EQ(packed[i].bytes, plain[i].bytes) << "line " << i;
    }
    delete stream;

    Result u = Tool(m_dir, "unpack " + Quote(out));
    EXPECT_EQ(u.out, text);
    Result untitled =
        Tool(m_dir, "pack " + Quote(in) + " " + Quote(m_dir.File("Bleak House.book")));
    ASSERT_EQ(untitled.status, 0) << untitled.err;
    EXPECT_NE(Tool(m_dir, "info " + Quote(m_dir.File("Bleak House.book")))
                  .out.find("title: Bleak House\n"),
              std::string::npos);
}

// A renderer over a book's stream with fonts of 5-pixel glyphs and 10-pixel
// lines on a page of 200 x 100 pixels: ten lines of 40 glyphs.
struct PagedBook {
    Canvas display;
    TextRenderer r;

    // Fonts are never released, so one set serves every renderer.
    static FontSlots* Fonts() {
        static TestSlots fonts{TestFontSpec()};
        return &fonts.slots;
    }

    explicit PagedBook(ITextStream* stream)
        : display(MakeCanvas(200, 100)), r(Fonts(), &display, stream) {
        r.SetLineSpace(0);
        RecordDrawing();
    }

    std::vector<uint32_t> Pages() {
        for (int calls = 0; !r.Complete() && calls < 100000; ++calls)
            r.PaginateNext();
        return PageEntries(r);
    }
};

std::string Novel() {
    std::string text = "Preface words here.\n";
    for (int c = 1; c <= 3; ++c) {
        text += "Chapter " + std::to_string(c) + "\n" + RandomWords(900 + 300 * c, c) + "\n";
    }
    return text;
}

TEST_F(BookTool, PackedBooksPaginateAsTheirSource) {
    std::string in = m_dir.File("novel.txt");
    ASSERT_TRUE(WriteFile(in, Novel()));
    NormalText source(in.c_str());
    std::vector<uint32_t> expected = PagedBook(&source).Pages();
    ASSERT_GT(expected.size(), 5u);
    for (const char* name : {"novel.qbk", "novel.pdb"}) {
        std::string out = m_dir.File(name);
        ASSERT_EQ(Tool(m_dir, "pack " + Quote(in) + " " + Quote(out)).status, 0);
        Book book(out.c_str());
        ITextStream* stream = book.OpenStream();
        EXPECT_EQ(PagedBook(stream).Pages(), expected) << name;
        delete stream;
    }
}

// Each marked heading begins a page of its own, centred on it, and the
// chapter list holds those pages.
TEST_F(BookTool, MarkedChaptersStartCentredPages) {
    std::string in = m_dir.File("novel.txt"), out = m_dir.File("novel.qbk");
    ASSERT_TRUE(WriteFile(in, Novel()));
    Result r = Tool(m_dir, "pack --chapters '^Chapter [0-9]+$' --center-chapters " + Quote(in) +
                               " " + Quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    Book book(out.c_str());
    ITextStream* stream = book.OpenStream();
    PagedBook paged(stream);
    paged.Pages();
    ASSERT_EQ(paged.r.ChapterCount(), 3);
    for (int c = 0; c < 3; ++c) {
        int page = paged.r.ChapterPage(c + 1);
        Hits().clear();
        paged.r.RenderPage(page, true);
        std::vector<DrawnLine> lines = DrawnLines();
        ASSERT_GE(lines.size(), 2u) << "page " << page;
        EXPECT_EQ(lines[0].text, "Chapter" + std::to_string(c + 1)) << "page " << page;
        int left = lines[0].xs.front(), right = 200 - (lines[0].xs.back() + 5);
        EXPECT_LE(std::abs(left - right), 1) << "heading at " << left << ", " << right;
        EXPECT_EQ(lines[1].xs.front(), 0) << "the text after the heading is left-aligned";
    }
    delete stream;
}

TEST_F(BookTool, PackConvertsEncodingLineEndsAndMarksChapters) {
    std::string in = m_dir.File("win.txt");
    ASSERT_TRUE(WriteFile(in,
                          "Chapter 1\r\n\x93"
                          "Caf\xE9\x94\r\nChapter 2\r\nEnd\r\n"));
    const std::string M = CHAPTER_MARK, C = CENTRE_CODE;
    struct Case {
        const char* options;
        std::string text;
    } cases[] = {
        {"",
         "Chapter 1\r\n\x93"
         "Caf\xE9\x94\r\nChapter 2\r\nEnd\r\n"},
        {"--encoding cp1252 --crlf",
         "Chapter 1\n\xE2\x80\x9C"
         "Caf\xC3\xA9\xE2\x80\x9D\nChapter 2\nEnd\n"},
        {"--encoding=auto --crlf --chapters '^Chapter [0-9]+$' --center-chapters",
         M + C +
             "Chapter 1\n\xE2\x80\x9C"
             "Caf\xC3\xA9\xE2\x80\x9D\n" +
             M + C + "Chapter 2\nEnd\n"},
        {"--chapters=^Chapter", M +
                                    "Chapter 1\r\n\x93"
                                    "Caf\xE9\x94\r\n" +
                                    M + "Chapter 2\r\nEnd\r\n"},
    };
    for (const Case& c : cases) {
        for (const char* name : {"out.pdb", "out.qbk"}) {
            std::string out = m_dir.File(name);
            Result r =
                Tool(m_dir, std::string("pack ") + c.options + " " + Quote(in) + " " + Quote(out));
            ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
            Result u = Tool(m_dir, "unpack " + Quote(out));
            EXPECT_EQ(u.out, c.text) << c.options << " " << name;
        }
    }
}

TEST_F(BookTool, FailuresSayWhatAndLeaveNothingBehind) {
    std::string in = m_dir.File("in.txt"), out = m_dir.File("out.pdb");
    ASSERT_TRUE(WriteFile(in, "caf\xC3(\n"));
    ASSERT_TRUE(WriteFile(out, "previous book"));
    std::string big = m_dir.File("big.txt");
    ASSERT_TRUE(WriteFile(big, std::string(PAGE_OFFSET_MASK + 1, 'x')));
    struct Case {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"pack " + Quote(m_dir.File("missing.txt")) + " " + Quote(out), 1, "cannot read"},
        {"pack " + Quote(in) + " /nonexistent-dir/out.pdb", 1, "/nonexistent-dir"},
        {"pack " + Quote(in) + " /nonexistent-dir/out.qbk", 1, "/nonexistent-dir"},
        {"pack --encoding utf8 " + Quote(in) + " " + Quote(out), 1, "invalid UTF-8 at byte 3"},
        {"pack --chapters '(' " + Quote(in) + " " + Quote(out), 1, "bad chapter pattern"},
        {"pack " + Quote(big) + " " + Quote(out), 1, "16,777,215"},
        {"pack --encoding ebcdic " + Quote(in) + " " + Quote(out), 2, "unknown encoding"},
        {"pack --center-chapters " + Quote(in) + " " + Quote(out), 2, "needs --chapters"},
        {"pack " + Quote(in), 2, "one input and one output"},
        {"pack " + Quote(in) + " " + Quote(m_dir.File("book.txt")), 2, "as plain text"},
        {"pack --title", 2, "requires an argument"},
        {"unpack " + Quote(m_dir.File("missing.pdb")), 1, "cannot read"},
        {"info " + Quote(m_dir.File("missing.ind")), 1, "cannot read"},
        {"frobnicate", 2, "unknown command"},
        {"", 2, "usage"},
    };
    for (const Case& c : cases) {
        Result r = Tool(m_dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_EQ(ReadFileOr(out), "previous book");
    Result listing = Shell(m_dir, "ls -A " + Quote(m_dir.path()));
    EXPECT_EQ(listing.out.find(".tmp"), std::string::npos) << listing.out;
}

// ---- info

std::string WithBe16(std::string s, size_t at, int v) {
    s[at] = (char)(v >> 8);
    s[at + 1] = (char)v;
    return s;
}

std::string WithBe32(std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = (char)(v >> (24 - 8 * i));
    return s;
}

std::string Le32(uint32_t v) {
    std::string s;
    bookfix::PutLe32(&s, v);
    return s;
}

std::string Nested(int depth) {
    std::string s = bookfix::Chunk("TEXT", "x");
    for (int i = 0; i < depth; ++i)
        s = bookfix::Chunk("BOOK", s);
    return s;
}

// A page index with no fonts, one page per entry of deltas, and whatever
// tail the case needs.
std::string Index(int version, const std::string& names, std::vector<int> values,
                  const std::string& tail) {
    std::string s = Le32((uint32_t)version) + names;
    for (int v : values)
        s += Le32((uint32_t)v);
    return s + tail;
}

struct Malformed {
    const char* name;
    std::string bytes;
    const char* fault;
};

std::vector<Malformed> MalformedFiles() {
    using namespace bookfix;
    std::string text = RandomWords(9000, 6);
    std::string good = PalmBook(text, PALM_ENCODED);
    std::string twelve(12, '\0');
    std::string huge = "a";  // 4,001 stored bytes that decode to 20,001
    for (int i = 0; i < 2000; ++i)
        huge += "\x80\x0F";
    uint32_t record0 = (uint8_t)good[78] << 24 | (uint8_t)good[79] << 16 | (uint8_t)good[80] << 8 |
                       (uint8_t)good[81];
    std::vector<Malformed> m = {
        {"short.pdb", good.substr(0, 40), "less than the 78-byte database header"},
        {"norecords.pdb", WithBe16(good, 76, 0), "the database has no records"},
        {"longlist.pdb", WithBe16(good, 76, 60000), "record list of 60000 entries runs"},
        {"beyond.pdb", WithBe32(good, 78 + 8, 0x00FFFFFF), "record 1 starts at 16777215, outside"},
        {"decreasing.pdb", WithBe32(good, 78 + 16, record0 + 4), "before record 1"},
        {"bigrecord.pdb", PalmDatabase({std::string(PALM_RAW_MAX + 1, 'x')}, 1, PALM_RAW_MAX + 1),
         "stores 8193 bytes; the viewer reads at most 8192"},
        {"huge.pdb", PalmDatabase({huge}, 2, 20001), "decodes to more than 12287"},
        {"distance0.pdb", PalmDatabase({"ab\x80\x01"}, 2, 3), "reaches 0 bytes back"},
        {"before.pdb", PalmDatabase({"ab\x80\x28"}, 2, 5), "reaches 5 bytes back, with 2"},
        {"cutrun.pdb", PalmDatabase({"ab\x05xy"}, 2, 7), "literal run of 5 at byte 2 is cut short"},
        {"cutpair.pdb", PalmDatabase({"abc\x80"}, 2, 4), "back-reference at byte 3 is cut short"},
        {"textlength.pdb", PalmDatabase({"abc"}, 1, 3000), "records hold only 3"},
        {"record0.pdb", PalmDatabase({}, 1, 0).substr(0, 78 + 8 + 2 + 6), "record 0 holds 6 bytes"},
        {"compression.pdb", PalmDatabase({"abc"}, 17480, 3), "compression 17480"},
        {"empty.qbk", "", "the file is empty"},
        {"negative.qbk", "BOOK" + Le32(0xFFFFFFF0u) + Magic(), "negative length (-16)"},
        {"past.qbk", "BOOK" + Le32(5000) + Magic(), "run past the end of the file"},
        {"inner.qbk", Chunk("BOOK", Magic() + "TEXT" + Le32(100) + "abc"), "of chunk 'BOOK'"},
        {"cuthead.qbk", Chunk("BOOK", Magic() + Chunk("TEXT", "t")) + "BOO", "too few for a chunk"},
        {"nobook.qbk", Chunk("KOOB", Magic()), "no BOOK chunk"},
        {"nomagic.qbk", Chunk("BOOK", Chunk("TEXT", "t")), "BOOK holds no MAGI chunk"},
        {"shortmagic.qbk", Chunk("BOOK", Chunk("MAGI", "\x0C\xB0") + Chunk("TEXT", "t")),
         "holds 2 bytes, less than 4"},
        {"byteorder.qbk", Chunk("BOOK", Magic(0x0CB00EDA) + Chunk("TEXT", "t")),
         "MAGI holds DA 0E B0 0C"},
        {"infonul.qbk",
         Chunk("BOOK", Magic() + Chunk("HEAD", Chunk("INFO", "Title")) + Chunk("TEXT", "t")),
         "no terminating NUL"},
        {"longtitle.qbk",
         Chunk("BOOK", Magic() + Chunk("HEAD", Chunk("INFO", std::string(80, 'T') + '\0')) +
                           Chunk("TEXT", "t")),
         "the INFO title is 80 bytes; the viewer holds 79"},
        {"notext.qbk", Chunk("BOOK", Magic() + Chunk("HEAD", Chunk("INFO", std::string("T\0", 2)))),
         "BOOK holds no TEXT chunk"},
        {"textfirst.qbk", Chunk("BOOK", Chunk("TEXT", "t") + Magic()),
         "stands before MAGI or HEAD"},
        {"deep.qbk", Nested(40), "nest deeper than 31"},
        {"version.ind", Index(3, twelve, {}, ""), "version 3; the viewer reads version 2"},
        {"shortnames.ind",
         Index(2,
               "\x05"
               "ab",
               {}, ""),
         "ends inside font name 1"},
        {"longname.ind",
         Index(2, "\x20" + std::string(32, 'n') + std::string(11, '\0'), {1, 2, 3, 4, 1, 1, 0}, ""),
         "font name 1 is 32 bytes"},
        {"nopages.ind", Index(2, twelve, {576, 628, 1, 20, 1, 0, 0}, ""),
         "page count 0 is below 1"},
        {"chapters.ind", Index(2, twelve, {576, 628, 1, 20, 1, 1, 201}, ""), "chapter count 201"},
        {"cutchapters.ind", Index(2, twelve, {576, 628, 1, 20, 1, 1, 3, 2}, ""),
         "ends inside the chapter pages"},
        {"cuttable.ind", Index(2, twelve, {576, 628, 1, 20, 1, 3, 0}, std::string("\x10\x00", 2)),
         "ends inside the page table, at page 3 of 3"},
        {"geometry.ind", Index(2, twelve, {576, 628}, ""), "ends inside the geometry"},
        {"tail.ind", Index(2, twelve, {576, 628, 1, 20, 1, 1, 0}, "xyz"),
         "3 bytes follow the page table"},
        {"styles.ind",
         Index(2, twelve, {576, 628, 1, 20, 1, 2, 0}, std::string("\x01\xFF\x02\xFF", 4)),
         "two style words in a row"},
    };
    return m;
}

TEST_F(BookTool, InfoNamesTheFaultOfEachMalformedFile) {
    for (const Malformed& m : MalformedFiles()) {
        std::string path = m_dir.File(m.name);
        ASSERT_TRUE(WriteFile(path, m.bytes));
        Result r = Tool(m_dir, "info " + Quote(path));
        EXPECT_EQ(r.status, 1) << m.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("fault: "), std::string::npos) << m.name << "\n" << r.out;
        EXPECT_NE(r.out.find(m.fault), std::string::npos) << m.name << "\n" << r.out;
        EXPECT_NE(r.err.find("is malformed"), std::string::npos) << m.name << "\n" << r.err;
    }
}

TEST_F(BookTool, InfoDescribesWellFormedFiles) {
    std::string in = m_dir.File("story.txt");
    ASSERT_TRUE(WriteFile(in, std::string(CHAPTER_MARK) + "One\r\nline two\n"));
    ASSERT_EQ(Tool(m_dir, "pack --title Story " + Quote(in) + " " + Quote(m_dir.File("story.pdb")))
                  .status,
              0);
    ASSERT_EQ(Tool(m_dir, "pack --title Story " + Quote(in) + " " + Quote(m_dir.File("story.qbk")))
                  .status,
              0);
    std::string index = Index(2,
                              "\x04"
                              "Sans" +
                                  std::string(11, '\0'),
                              {576, 628, 1, 20, 2, 2, 1, 2}, "\x40\x06");
    ASSERT_TRUE(WriteFile(m_dir.File("story.ind"), index));
    struct Case {
        const char* name;
        std::vector<const char*> lines;
    } cases[] = {
        {"story.txt",
         {"kind: plain text\n", "title: story\n", "Ok: yes\n", "text length: 16\n", "lines: 2\n",
          "chapter marks: 1\n", "CR LF line ends: 1\n"}},
        {"story.pdb",
         {"kind: PalmDoc database\n", "title: story\n", "database name: Story\n", "records: 2\n",
          "compression: 2 (PalmDoc)\n", "text length: 16\n", "record 1: offset 112, "}},
        {"story.qbk",
         {"kind: container book\n", "title: Story\n", "Ok: yes\n",
          "  BOOK at 0: ", "    MAGI at 8: 4 bytes: 0C B0 0E DA\n",
          "      INFO at 28: 6 bytes: \"Story\"\n", "text length: 16\n"}},
        {"story.ind",
         {"kind: page index\n", "version: 2\n", "font set 0 normal: Sans\n",
          "font set 2 fixed: (empty)\n",
          "text width 576, text height 628, line space 1, indent factor 20\n", "current page: 2\n",
          "pages: 2\n", "chapters: 1 (pages 2)\n",
          "page 2: offset 1600, set 0, left, font 0, indent 0\n"}},
    };
    for (const Case& c : cases) {
        Result r = Tool(m_dir, "info " + Quote(m_dir.File(c.name)));
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        for (const char* line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << c.name << " lacks " << line << "\n"
                                                           << r.out;
        EXPECT_EQ(r.out.find("fault"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST_F(BookTool, UnpackRefusesABookTheViewerCannotOpen) {
    std::string path = m_dir.File("bad.qbk");
    ASSERT_TRUE(WriteFile(path, bookfix::Chunk("BOOK", bookfix::Magic(0x0CB00EDA))));
    Result r = Tool(m_dir, "unpack " + Quote(path) + " " + Quote(m_dir.File("out.txt")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a book the viewer can open"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(m_dir.File("out.txt")));
}

// ---- command lines

// The conventions every Quillo program keeps: getopt_long's long options
// with "=" or a separate value, "--" ending them, the usage on standard
// output for help and on standard error, status 2, for a bad line.
TEST_F(BookTool, CommandLinesFollowTheGetoptConventions) {
    std::string in = m_dir.File("in.txt"), dash = m_dir.File("-dash.txt");
    ASSERT_TRUE(WriteFile(in, "A line.\n"));
    ASSERT_TRUE(WriteFile(dash, "Another line.\n"));
    const std::string version = std::string("quillo-book ") + QUILLO_VERSION + "\n";
    struct Case {
        std::string args;
        int status;
        const char* out;    // the standard output starts with this ("" must be empty)
        const char* err;    // the standard error holds this ("" must be empty)
        const char* title;  // the title of the book packed into packed.qbk
    } cases[] = {
        {"--help", 0, "usage: quillo-book pack", "", nullptr},
        {"-h", 0, "usage: quillo-book pack", "", nullptr},
        {"help", 0, "usage: quillo-book pack", "", nullptr},
        {"pack --help", 0, "usage: quillo-book pack", "", nullptr},
        {"info -h", 0, "usage: quillo-book pack", "", nullptr},
        {"--version", 0, version.c_str(), "", nullptr},
        {"unpack --version", 0, version.c_str(), "", nullptr},
        {"pack --frobnicate " + Quote(in) + " out.qbk", 2, "", "unrecognized option", nullptr},
        {"pack -x " + Quote(in) + " out.qbk", 2, "", "invalid option", nullptr},
        {"pack " + Quote(in) + " out.qbk --title", 2, "", "requires an argument", nullptr},
        {"pack --encoding", 2, "", "requires an argument", nullptr},
        {"unpack --title=T " + Quote(in), 2, "", "belongs to pack", nullptr},
        {"pack --title=Equals " + Quote(in) + " packed.qbk", 0, "packed.qbk: container", "", "Equals"},
        {"pack --title Separate " + Quote(in) + " packed.qbk", 0, "packed.qbk: container", "",
         "Separate"},
        {"pack " + Quote(in) + " packed.qbk --title After", 0, "packed.qbk: container", "", "After"},
        {"pack --title=Dash -- " + Quote(dash) + " packed.qbk", 0, "packed.qbk: container", "",
         "Dash"},
        {"pack --title=Literal -- " + Quote(in) + " --stored.qbk", 0, "--stored.qbk: container", "",
         nullptr},
    };
    for (const Case& c : cases) {
        // In the temporary directory, so that names without a path land there.
        Result r = Shell(m_dir, "cd " + Quote(m_dir.path()) + " && " + Quote(TOOL) + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        if (*c.out) {
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.args << ": " << r.out;
        } else {
            EXPECT_EQ(r.out, "") << c.args;
        }
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
            // getopt's line or ours, then the usage
            EXPECT_NE(r.err.find("\nusage: quillo-book pack"), std::string::npos) << c.args;
        } else {
            EXPECT_EQ(r.err, "") << c.args;
        }
        if (c.title) {
            Result info = Tool(m_dir, "info " + Quote(m_dir.File("packed.qbk")));
            EXPECT_NE(info.out.find(std::string("\ntitle: ") + c.title + "\n"), std::string::npos)
                << c.args << ": " << info.out;
            remove(m_dir.File("packed.qbk").c_str());
        }
    }
}

// ---- books of other formats

bool HavePandoc() { return system("pandoc --version >/dev/null 2>&1") == 0; }

// An EPUB made by pandoc from our own Markdown: pack keeps its title and
// text, unpack gives the text the viewer reads, info shows what it holds.
TEST_F(BookTool, EpubPacksUnpacksAndDescribesItself) {
    if (!HavePandoc()) GTEST_SKIP() << "pandoc is not installed";
    std::string epub = m_dir.File("almanac.epub"), book = m_dir.File("almanac.qbk");
    std::string pdb = m_dir.File("almanac.pdb"), text = m_dir.File("almanac.txt");
    ASSERT_EQ(Shell(m_dir, "pandoc -s -t epub3 -o " + Quote(epub) + " " +
                               Quote(QUILLO_SOURCE_DIR "/tests/import/fixtures/lighthouse.md"))
                  .status,
              0);
    const std::string title = "The Lighthouse Keeper\xE2\x80\x99s Almanac";

    Result unpacked = Tool(m_dir, "unpack " + Quote(epub));
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_NE(unpacked.out.find("\x0B!\x0B(\x0B\x11\x0B\x18The Storm\n"), std::string::npos);
    EXPECT_NE(unpacked.out.find("the \x02ninety-one \x01steps"), std::string::npos);
    ASSERT_EQ(Tool(m_dir, "unpack " + Quote(epub) + " " + Quote(text)).status, 0);
    EXPECT_EQ(ReadFileOr(text), unpacked.out);

    // The container keeps the whole title; a PalmDoc database the start
    // of it that fits its name.
    struct Packed {
        std::string path;
        std::string title;
    } packs[] = {{book, "\ntitle: " + title + "\n"},
                 {pdb, "\ndatabase name: The Lighthouse Keeper\\xE2\\x80\\x99s Alman"}};
    for (const Packed& p : packs) {
        Result packed = Tool(m_dir, "pack " + Quote(epub) + " " + Quote(p.path));
        ASSERT_EQ(packed.status, 0) << p.path << ": " << packed.err;
        Result info = Tool(m_dir, "info " + Quote(p.path));
        EXPECT_NE(info.out.find(p.title), std::string::npos) << info.out;
        EXPECT_EQ(Tool(m_dir, "unpack " + Quote(p.path)).out, unpacked.out) << p.path;
    }
    Result renamed = Tool(m_dir, "pack --title Other " + Quote(epub) + " " + Quote(book));
    ASSERT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_NE(Tool(m_dir, "info " + Quote(book)).out.find("\ntitle: Other\n"), std::string::npos);

    Result info = Tool(m_dir, "info " + Quote(epub));
    EXPECT_EQ(info.status, 0) << info.err;
    for (const std::string& line : std::vector<std::string>{"kind: EPUB book", "title: " + title, "author: Quillo Test Press",
          "parts: 4", "  EPUB/text/ch002.xhtml", "contents: 5", "  The Storm", "    Before",
          "dropped: 1 table flattened to a line a row"}) {
        EXPECT_NE(info.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << info.out;
    }
}

// A converted book's words get break points unless pack is told
// --no-hyphenation; the text is otherwise the same, and only pack takes
// the option.
TEST_F(BookTool, PackHyphenatesUnlessToldNot) {
    if (!HavePandoc()) GTEST_SKIP() << "pandoc is not installed";
    std::string epub = m_dir.File("almanac.epub");
    std::string broken = m_dir.File("broken.qbk"), whole = m_dir.File("whole.qbk");
    ASSERT_EQ(Shell(m_dir, "pandoc -s -t epub3 -o " + Quote(epub) + " " +
                               Quote(QUILLO_SOURCE_DIR "/tests/import/fixtures/lighthouse.md"))
                  .status,
              0);
    ASSERT_EQ(Tool(m_dir, "pack " + Quote(epub) + " " + Quote(broken)).status, 0);
    Result packed = Tool(m_dir, "pack --no-hyphenation " + Quote(epub) + " " + Quote(whole));
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::string withBreaks = Tool(m_dir, "unpack " + Quote(broken)).out;
    std::string without = Tool(m_dir, "unpack " + Quote(whole)).out;
    EXPECT_NE(withBreaks.find("be\x1F" "fore dusk"), std::string::npos) << withBreaks;
    EXPECT_EQ(without.find('\x1F'), std::string::npos);
    std::string taken = withBreaks;
    taken.erase(std::remove(taken.begin(), taken.end(), '\x1F'), taken.end());
    EXPECT_EQ(taken, without);
    EXPECT_NE(Tool(m_dir, "unpack --no-hyphenation " + Quote(broken)).status, 0);
}

// A book's pictures travel with it: pack stores them, info lists them
// (count, cover, format, pixel size, bytes) for the book and for its
// container, packing the container again keeps them, unpack gives the text.
TEST_F(BookTool, PicturesArePackedListedAndPackedAgain) {
    std::string source = QUILLO_SOURCE_DIR "/tests/import/fixtures/lamp.azw3";
    std::string book = m_dir.File("lamp.qbk"), again = m_dir.File("again.qbk");
    Result packed = Tool(m_dir, "pack " + Quote(source) + " " + Quote(book));
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.out.find(", 2 pictures\n"), std::string::npos) << packed.out;
    Result packedAgain = Tool(m_dir, "pack " + Quote(book) + " " + Quote(again));
    ASSERT_EQ(packedAgain.status, 0) << packedAgain.err;
    std::string lamp = ReadFileOr(QUILLO_SOURCE_DIR "/tests/import/fixtures/lamp/lamp.png");
    for (const std::string& path : {source, book, again}) {
        Result info = Tool(m_dir, "info " + Quote(path));
        EXPECT_EQ(info.status, 0) << info.err;
        for (const std::string& line : {std::string("pictures: 2"), std::string("cover: picture 0"),
                                        std::string("  1: png 40 x 30, ") +
                                            std::to_string(lamp.size()) + " bytes"}) {
            EXPECT_NE(info.out.find("\n" + line + "\n"), std::string::npos) << path << "\n"
                                                                             << info.out;
        }
        EXPECT_NE(info.out.find("\n  0: jpeg 60 x 90, "), std::string::npos) << info.out;
    }
    EXPECT_EQ(ReadFileOr(again), ReadFileOr(book));
    Result text = Tool(m_dir, "unpack " + Quote(book));
    EXPECT_EQ(text.out, Tool(m_dir, "unpack " + Quote(source)).out);
    EXPECT_NE(text.out.find("\x0B\x2B" "1 A lamp in a window\n"), std::string::npos);
}

// A damaged EPUB: one line naming the file and the fault, status 1, and no
// output file, whatever an earlier run left there.
// A container packed from a book that names its author keeps it, and info
// says it; a container without one says nothing of an author.
TEST_F(BookTool, PackedBookKeepsItsAuthor) {
    std::string fb2 = m_dir.File("modern.fb2"), book = m_dir.File("modern.qbk");
    ASSERT_TRUE(WriteFile(fb2,
                          "<?xml version=\"1.0\"?><FictionBook><description><title-info><author>"
                          "<first-name>Mary</first-name><last-name>Shelley</last-name></author>"
                          "<book-title>The Modern Prometheus</book-title></title-info>"
                          "</description><body><section><p>It was on a dreary night.</p>"
                          "</section></body></FictionBook>"));
    Result packed = Tool(m_dir, "pack " + Quote(fb2) + " " + Quote(book));
    ASSERT_EQ(packed.status, 0) << packed.err;
    Result info = Tool(m_dir, "info " + Quote(book));
    EXPECT_NE(info.out.find("\ntitle: The Modern Prometheus\nauthor: Mary Shelley\n"),
              std::string::npos)
        << info.out;
    std::string plain = m_dir.File("plain.txt"), bare = m_dir.File("bare.qbk");
    ASSERT_TRUE(WriteFile(plain, "No author here.\n"));
    ASSERT_EQ(Tool(m_dir, "pack " + Quote(plain) + " " + Quote(bare)).status, 0);
    EXPECT_EQ(std::string::npos, Tool(m_dir, "info " + Quote(bare)).out.find("author:"));
}

TEST_F(BookTool, DamagedEpubFailsWithOneLineAndLeavesNothing) {
    if (!HavePandoc()) GTEST_SKIP() << "pandoc is not installed";
    std::string whole = m_dir.File("whole.epub"), epub = m_dir.File("cut.epub");
    ASSERT_EQ(Shell(m_dir, "pandoc -s -t epub3 -o " + Quote(whole) + " " +
                               Quote(QUILLO_SOURCE_DIR "/tests/import/fixtures/lighthouse.md"))
                  .status,
              0);
    std::string bytes = ReadFileOr(whole);
    ASSERT_GT(bytes.size(), 2000u);
    ASSERT_TRUE(WriteFile(epub, bytes.substr(0, bytes.size() / 2)));  // no central directory
    std::string out = m_dir.File("out.qbk"), pdb = m_dir.File("out.pdb");
    std::string text = m_dir.File("out.txt");
    ASSERT_TRUE(WriteFile(pdb, "previous book"));
    struct Case {
        std::string args;
        std::string output;  // the file the command would write
        bool existed;
    } cases[] = {
        {"pack " + Quote(epub) + " " + Quote(out), out, false},
        {"pack " + Quote(epub) + " " + Quote(pdb), pdb, true},
        {"unpack " + Quote(epub) + " " + Quote(text), text, false},
        {"unpack " + Quote(epub), "", false},
        {"info " + Quote(epub), "", false},
    };
    for (const Case& c : cases) {
        Result r = Tool(m_dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "quillo-book: " + epub + ": not an EPUB book (not a ZIP archive)\n")
            << c.args;
        if (c.args.rfind("unpack", 0) == 0) {
            EXPECT_EQ(r.out, "") << c.args;
        }
        if (c.existed) {
            EXPECT_EQ(ReadFileOr(c.output), "previous book") << c.args;
        } else if (!c.output.empty()) {
            EXPECT_FALSE(Exists(c.output)) << c.args;
        }
    }
    Result listing = Shell(m_dir, "ls -A " + Quote(m_dir.path()));
    EXPECT_EQ(listing.out.find(".tmp"), std::string::npos) << listing.out;
}

}  // namespace

// ---- hostile files

// Nothing but a regular file is opened, in any command: a FIFO would hold
// the tool in its open and /dev/zero would be read for ever. Each ends at
// once with status 1 and the reason.
TEST_F(BookTool, FilesThatAreNotRegularAreRefusedInEveryCommand) {
    struct File {
        const char* name;
        const char* reason;
    } files[] = {
        {"pipe.txt", "not a regular file"},  {"pipe.pdb", "not a regular file"},
        {"pipe.epub", "not a regular file"}, {"zero.pdb", "not a regular file"},
        {"zero.txt", "not a regular file"},  {"zero.qbk", "not a regular file"},
        {"folder.qbk", "Is a directory"},    {"folder.pdb", "Is a directory"},
    };
    ASSERT_EQ(mkfifo(m_dir.File("pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(m_dir.File("pipe.pdb").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(m_dir.File("pipe.epub").c_str(), 0600), 0);
    for (const char* name : {"zero.pdb", "zero.txt", "zero.qbk"})
        ASSERT_EQ(symlink("/dev/zero", m_dir.File(name).c_str()), 0);
    ASSERT_EQ(mkdir(m_dir.File("folder.qbk").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(m_dir.File("folder.pdb").c_str(), 0700), 0);
    std::string out = m_dir.File("out.pdb");
    for (const File& f : files) {
        std::string path = Quote(m_dir.File(f.name));
        for (const std::string& args :
             {"info " + path, "unpack " + path, "unpack " + path + " " + Quote(m_dir.File("o.txt")),
              "pack " + path + " " + Quote(out)}) {
            // timeout turns a tool held by its input into status 124.
            Result r = Shell(m_dir, "timeout 20 " + Quote(TOOL) + " " + args);
            EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
            EXPECT_NE(r.err.find("cannot read"), std::string::npos) << args << "\n" << r.err;
            EXPECT_NE(r.err.find(f.reason), std::string::npos) << args << "\n" << r.err;
        }
    }
    EXPECT_FALSE(Exists(out));
    EXPECT_FALSE(Exists(m_dir.File("o.txt")));
}

// The content decides the kind before the name does, in every command: a
// text named as a database is a text, a database or a container named as
// anything else is what it holds.
TEST_F(BookTool, EveryCommandGoesByTheContentFirst) {
    std::string text = "A plain text\nnamed as a database.\n";
    ASSERT_TRUE(WriteFile(m_dir.File("text.pdb"), text));
    ASSERT_TRUE(WriteFile(m_dir.File("source.txt"), text));
    ASSERT_EQ(Tool(m_dir, "pack " + Quote(m_dir.File("source.txt")) + " " +
                              Quote(m_dir.File("real.pdb"))).status, 0);
    ASSERT_EQ(Tool(m_dir, "pack --title Named " + Quote(m_dir.File("source.txt")) + " " +
                              Quote(m_dir.File("real.qbk"))).status, 0);
    ASSERT_EQ(rename(m_dir.File("real.pdb").c_str(), m_dir.File("database.book").c_str()), 0);
    ASSERT_EQ(rename(m_dir.File("real.qbk").c_str(), m_dir.File("container.pdb").c_str()), 0);
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {
        {"text.pdb", "kind: plain text\n"},
        {"database.book", "kind: PalmDoc database\n"},
        {"container.pdb", "kind: container book\n"},
    };
    for (const Case& c : cases) {
        std::string path = Quote(m_dir.File(c.name));
        Result info = Tool(m_dir, "info " + path);
        EXPECT_EQ(info.status, 0) << c.name << "\n" << info.out << info.err;
        EXPECT_NE(info.out.find(c.kind), std::string::npos) << c.name << "\n" << info.out;
        Result unpacked = Tool(m_dir, "unpack " + path);
        EXPECT_EQ(unpacked.status, 0) << c.name << "\n" << unpacked.err;
        EXPECT_EQ(unpacked.out, text) << c.name;
        std::string repacked = m_dir.File("repacked.qbk");
        ASSERT_EQ(Tool(m_dir, "pack " + path + " " + Quote(repacked)).status, 0) << c.name;
        EXPECT_EQ(Tool(m_dir, "unpack " + Quote(repacked)).out, text) << c.name << " packed again";
    }
    EXPECT_NE(Tool(m_dir, "info " + Quote(m_dir.File("container.pdb"))).out.find("title: Named\n"),
              std::string::npos);
}

// Titles reach the terminal without anything it would act on: no C0 or C1
// control (ESC, the 8-bit CSI), no bidirectional override or isolate, no
// byte outside sound UTF-8; each becomes U+FFFD and the rest stays.
TEST_F(BookTool, InfoPrintsTitlesWithoutTerminalControls) {
    const std::string REPLACED = "\xEF\xBF\xBD";
    std::string title = "Gr\xC3\xBC\xC3\x9F" "e\xE2\x80\xAE" "fdp.exe\xC2\x9B" "2J\x1B]0;x\x07"
                        "\xE2\x81\xA6\xFF\xE2\x80\xAA\xE2\x81\xA9";
    std::string path = m_dir.File("book.qbk");
    ASSERT_TRUE(WriteFile(path, bookfix::ContainerBook("text\n", title)));
    Result r = Tool(m_dir, "info " + Quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected = "title: Gr\xC3\xBC\xC3\x9F" "e" + REPLACED + "fdp.exe" + REPLACED +
                           "2J" + REPLACED + "]0;x" + REPLACED + REPLACED + REPLACED + REPLACED +
                           REPLACED + "\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    for (const char* control : {"\xE2\x80\xAE", "\xC2\x9B", "\x1B", "\x07", "\xE2\x81\xA6",
                                "\xE2\x80\xAA", "\xE2\x81\xA9"}) {
        EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
    }
    // A converted book's title the same way.
    std::string html = m_dir.File("page.html");
    ASSERT_TRUE(WriteFile(html, "<!DOCTYPE html><html><head><title>Evil\xE2\x80\xAETitle</title>"
                                "</head><body><p>Words.</p></body></html>"));
    Result converted = Tool(m_dir, "info " + Quote(html));
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("title: Evil" + REPLACED + "Title\n"), std::string::npos)
        << converted.out;
}

// info lists an FB2 book's annotation on one line after its author, and
// says nothing of one where the book has none.
TEST_F(BookTool, InfoListsAnFb2Annotation) {
    auto fb2 = [](const std::string& titleInfo) {
        return "<?xml version='1.0' encoding='utf-8'?><FictionBook "
               "xmlns='http://www.gribuser.ru/xml/fictionbook/2.0'><description><title-info>"
               "<book-title>Fox</book-title>" + titleInfo + "</title-info></description>"
               "<body><section><p>The fox woke.</p></section></body></FictionBook>";
    };
    std::string with = m_dir.File("with.fb2"), without = m_dir.File("without.fb2");
    ASSERT_TRUE(WriteFile(with, fb2("<annotation><p>A fox\n looks for home.</p><p>For readers "
                                    "of five.</p></annotation>")));
    ASSERT_TRUE(WriteFile(without, fb2("")));
    Result r = Tool(m_dir, "info " + Quote(with));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("title: Fox\nauthor: \nannotation: A fox looks for home. For readers "
                         "of five.\n"),
              std::string::npos)
        << r.out;
    Result none = Tool(m_dir, "info " + Quote(without));
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out.find("annotation"), std::string::npos) << none.out;
}

// A file's size as stat gives it bounds what is read: a text that claims
// to be a page table's worth and more is refused before it is read.
TEST_F(BookTool, ReadsStopAtTheFilesSize) {
    std::string path = m_dir.File("sparse.txt");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), (off_t)2 << 30), 0);  // sparse: 2 GiB of nothing on disk
    fclose(f);
    Result r = Tool(m_dir, "pack " + Quote(path) + " " + Quote(m_dir.File("out.pdb")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("larger than 1 GiB"), std::string::npos) << r.err;
}

// Books of other formats go through the converter module beside the tool,
// loaded only when a command meets one: the viewer's own kinds and plain
// text are read without it, and without the module an HTML document is
// refused with the reason while those still work.
TEST_F(BookTool, ConverterModuleIsLoadedOnlyForOtherFormats) {
    std::string text = "Plain words.\n";
    ASSERT_TRUE(WriteFile(m_dir.File("in.txt"), text));
    ASSERT_TRUE(WriteFile(m_dir.File("page.html"),
                          "<!DOCTYPE html><html><body><p>Words of a page.</p></body></html>"));
    std::string pdb = Quote(m_dir.File("book.pdb"));
    ASSERT_EQ(Tool(m_dir, "pack " + Quote(m_dir.File("in.txt")) + " " + pdb).status, 0);
    auto loads = [&](const std::string& tool, const std::string& args) {
        Result r = Shell(m_dir, "LD_DEBUG=files " + Quote(tool) + " " + args);
        return r.err.find(QUILLO_IMPORT_MODULE_NAME) != std::string::npos;
    };
    EXPECT_FALSE(loads(TOOL, "unpack " + pdb));
    EXPECT_FALSE(loads(TOOL, "info " + pdb));
    EXPECT_FALSE(
        loads(TOOL, "pack " + Quote(m_dir.File("in.txt")) + " " + Quote(m_dir.File("b.qbk"))));
    EXPECT_TRUE(loads(TOOL, "unpack " + Quote(m_dir.File("page.html"))));

    std::string alone = m_dir.File("alone");
    ASSERT_EQ(mkdir(alone.c_str(), 0700), 0);
    ASSERT_EQ(Shell(m_dir, "cp " + Quote(TOOL) + " " + Quote(alone)).status, 0);
    std::string copy = alone + "/quillo-book";
    Result own = Shell(m_dir, Quote(copy) + " unpack " + pdb);
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out, text);
    Result html = Shell(m_dir, Quote(copy) + " unpack " + Quote(m_dir.File("page.html")));
    EXPECT_EQ(html.status, 1);
    EXPECT_NE(html.err.find("cannot load the converter of other formats"), std::string::npos)
        << html.err;
}

// info counts the characters that no font of the default chain has, in
// every kind of book, and names the first few; with no fonts it says so.
TEST_F(BookTool, InfoCountsCharactersNoDefaultFontHas) {
    const std::string fonts = "QUILLO_FONT_DIR=" + Quote(QUILLO_BINARY_DIR "/demo/fonts/") + " ";
    // Vietnamese, Greek, an arrow, Chinese and kana are all covered; two
    // emoji, one twice, and a private-use character are not; a line feed,
    // a tab and a combining mark are invisible, never counted.
    const std::string text =
        "Vi\xE1\xBB\x87t \xCE\xB1 \xE2\x86\x92 \xE4\xB8\xAD\xE3\x81\x8B\te\xCC\x81\n"
        "\xF0\x9F\x98\x80 \xF0\x9F\x98\x81 \xF0\x9F\x98\x80 \xEE\x80\x80\n";
    ASSERT_TRUE(WriteFile(m_dir.File("mixed.txt"), text));
    std::string many;
    for (int i = 0; i < 10; i++) many += std::string("\xEE\x80") + (char)(0x80 + i);
    ASSERT_TRUE(WriteFile(m_dir.File("many.txt"), many + "\n"));
    ASSERT_TRUE(WriteFile(m_dir.File("plain.txt"), "Only Latin, caf\xC3\xA9.\n"));
    ASSERT_TRUE(WriteFile(m_dir.File("page.html"),
                          "<html><body><p>\xE4\xB8\xAD \xF0\x9F\x98\x80</p></body></html>"));
    ASSERT_EQ(0, Tool(m_dir, "pack " + Quote(m_dir.File("mixed.txt")) + " " +
                                 Quote(m_dir.File("mixed.qbk"))).status);
    ASSERT_EQ(0, Tool(m_dir, "pack " + Quote(m_dir.File("mixed.txt")) + " " +
                                 Quote(m_dir.File("mixed.pdb"))).status);
    struct Case {
        const char* file;
        const char* line;
    } cases[] = {
        {"mixed.txt", "\nmissing characters: 4 (U+1F600 U+1F601 U+E000)\n"},
        {"mixed.qbk", "\nmissing characters: 4 (U+1F600 U+1F601 U+E000)\n"},
        {"mixed.pdb", "\nmissing characters: 4 (U+1F600 U+1F601 U+E000)\n"},
        {"plain.txt", "\nmissing characters: 0\n"},
        {"page.html", "\nmissing characters: 1 (U+1F600)\n"},
        {"many.txt", "\nmissing characters: 10 (U+E000 U+E001 U+E002 U+E003 U+E004 U+E005 "
                     "U+E006 U+E007 ...)\n"},
    };
    for (const Case& c : cases) {
        Result r = Shell(m_dir, fonts + Quote(TOOL) + " info " + Quote(m_dir.File(c.file)));
        EXPECT_EQ(0, r.status) << c.file;
        EXPECT_NE(std::string::npos, r.out.find(c.line)) << c.file << "\n" << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("FONT")) << "the loader's trace stays out";
    }
    Result none = Shell(m_dir, "QUILLO_FONT_DIR=" + Quote(m_dir.File("nowhere")) + " " +
                                   Quote(TOOL) + " info " + Quote(m_dir.File("mixed.txt")));
    EXPECT_EQ(0, none.status);
    EXPECT_NE(std::string::npos, none.out.find("missing characters: not counted (no fonts in "));
}

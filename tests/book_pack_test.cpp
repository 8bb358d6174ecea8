// The book-making library: PalmDoc compression and databases, container
// books, replacing files, encodings, line ends, chapter marks and the
// checked readers behind `info`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/codes.h"
#include "book/book.h"
#include "book_fixtures.h"
#include "book/book_pack.h"
#include "layout/index_inspect.h"
#include "test_support.h"

namespace {

std::string Compress(const std::string& text) {
    std::vector<uint8_t> out(PalmDocBound((int)text.size()) + 1);
    int n = CompressPalmDoc((const uint8_t*)text.data(), (int)text.size(), out.data());
    return std::string((const char*)out.data(), n);
}

std::string Decode(const std::string& packed) {
    std::vector<char> out(PALM_SLOT_SIZE * 6);
    int n = DecodePalmDoc((const uint8_t*)packed.data(), (int)packed.size(), out.data(),
                          (int)out.size());
    return std::string(out.data(), n > 0 ? n : 0);
}

std::string RandomWords(size_t size, unsigned seed) {
    static const char* const WORDS[] = {"the",  "quick", "brown", "fox",     "jumps", "over",
                                        "lazy", "dog",   "and",   "Quillo",  "reads", "books",
                                        "page", "of",    "a",     "chapter", "line",  "word,",
                                        "café", "naïve", "—",     "end."};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        s += WORDS[rng() % (sizeof WORDS / sizeof WORDS[0])];
        s += rng() % 12 == 0 ? "\n" : " ";
    }
    s.resize(size);
    return s;
}

std::string RandomBytes(size_t size, unsigned seed, int low, int high) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = (char)(low + rng() % (high - low + 1));
    return s;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back((char)v);
    return s;
}

uint32_t Be(const std::string& s, size_t at, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i)
        v = v << 8 | (uint8_t)s[at + i];
    return v;
}

// ---- compression

TEST(PalmDocCompress, ChoosesTheEncodingsOfEachByteClass) {
    struct Case {
        const char* what;
        std::string text;
        std::string packed;
    } cases[] = {
        {"empty", "", ""},
        {"plain bytes", "abc", "abc"},
        {"overlapping back-reference", "abcabcabc", "abc\x80\x1B"},
        {"run of ten and two left", std::string(13, 'a'),
         "a\x80\x0F"
         "aa"},
        {"blank pair", " A", "\xC1"},
        {"blank before a byte below 0x40 stays", " 1", " 1"},
        {"control byte in a run", "\x01", Bytes({1, 1})},
        {"NUL stands for itself", std::string(1, '\0'), std::string(1, '\0')},
        {"plain byte joins the run before the next", "\xC3\xA9 \xC3\xA9",
         Bytes({5, 0xC3, 0xA9, 0x20, 0xC3, 0xA9})},
        {"of equal costs the longer run: eight bytes, g, h, then two",
         "\xC3\xA9"
         "abcdefgh\xC3\xA9",
         Bytes({8, 0xC3, 0xA9, 'a', 'b', 'c', 'd', 'e', 'f'}) + "gh" + Bytes({2, 0xC3, 0xA9})},
        {"a byte by itself before a long match beats the first match found", "abc_bcdefg_abcdefg",
         "abc_bcdefg_a\x80\x43"},
        {"longest match, not the nearest", "abcdefgh_abcX_Yabcdefgh",
         "abcdefgh_\x80\x48X_Y\x80\x7D"},
        {"nine bytes in two runs", "\x80\x81\x82\x83\x84\x85\x86\x87\x88",
         "\x08\x80\x81\x82\x83\x84\x85\x86\x87\x01\x88"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compress(c.text), c.packed) << c.what;
        EXPECT_EQ(Decode(c.packed), c.text) << c.what;
    }
}

TEST(PalmDocCompress, DecodesBackToTheSameBytes) {
    std::string block = "0123456789";
    std::string filler = RandomBytes(2037, 7, 'a', 'z');
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"words", RandomWords(4096, 1)},
        {"every byte value", RandomBytes(4096, 2, 0, 255)},
        {"high bytes only", RandomBytes(4096, 3, 0x80, 0xFF)},
        {"control bytes and blanks", RandomBytes(4096, 4, 0, 0x20)},
        {"blanks and letters", RandomBytes(4096, 5, 0x3F, 0x41) + std::string(300, ' ')},
        {"repeat at 2047", block + filler + block},
        {"repeat at 2048", block + filler + "x" + block},
        {"repeat at 2049", block + filler + "xy" + block},
        {"one long run", std::string(5000, 'z')},
        {"longer than a record", RandomWords(20000, 6)},
    };
    for (const Case& c : cases) {
        std::string packed = Compress(c.text);
        EXPECT_EQ(Decode(packed), c.text) << c.what;
        int decoded = -1;
        std::string fault;
        EXPECT_TRUE(CheckPalmDocRecord((const uint8_t*)packed.data(), (int)packed.size(),
                                       (int)c.text.size(), &decoded, &fault))
            << c.what << ": " << fault;
        EXPECT_EQ(decoded, (int)c.text.size()) << c.what;
        // The cheapest encoding is never longer than a greedy one.
        if (c.text.size() <= 4096) {
            EXPECT_LE(packed.size(), bookfix::EncodePalmDoc(c.text).size()) << c.what;
        }
    }
}

TEST(PalmDocCompress, CheckerNamesEachFault) {
    struct Case {
        std::string packed;
        const char* fault;
    } cases[] = {
        {Bytes({3, 'a', 'b'}), "literal run of 3 at byte 0 is cut short"},
        {"ab" + Bytes({0x80}), "back-reference at byte 2 is cut short"},
        {"a" + Bytes({0x80, 0x02}), "reaches 0 bytes back"},
        {"a" + Bytes({0x80, 0x10}), "reaches 2 bytes back, with 1 decoded"},
        {"a" + Bytes({0x80, 0x0F, 0x80, 0x0F}), "more than 20 bytes"},
    };
    for (const Case& c : cases) {
        int decoded = 0;
        std::string fault;
        EXPECT_FALSE(CheckPalmDocRecord((const uint8_t*)c.packed.data(), (int)c.packed.size(), 20,
                                        &decoded, &fault));
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

// ---- Palm databases

TEST(PalmDocDatabase, HeaderRecordListAndRecordZero) {
    std::string text = RandomWords(10000, 8);
    PalmDocOptions options;
    options.name = "A Title";
    options.palmTime = 0x12345678;
    std::string db, error;
    ASSERT_TRUE(BuildPalmDoc(text, options, &db, &error)) << error;
    EXPECT_EQ(db.substr(0, 8), std::string("A Title\0", 8));
    EXPECT_EQ(Be(db, 36, 4), 0x12345678u);
    EXPECT_EQ(db.substr(60, 8), "TEXtREAd");
    ASSERT_EQ(Be(db, 76, 2), 4u);  // record 0 and three text records
    uint32_t rec0 = Be(db, 78, 4);
    EXPECT_EQ(rec0, 78u + 4 * 8 + 2);
    EXPECT_EQ(Be(db, rec0, 2), 2u);
    EXPECT_EQ(Be(db, rec0 + 4, 4), 10000u);
    EXPECT_EQ(Be(db, rec0 + 8, 2), 3u);
    EXPECT_EQ(Be(db, rec0 + 10, 2), 4096u);
    for (int r = 1; r < 4; ++r)
        EXPECT_GT(Be(db, 78 + 8 * r, 4), Be(db, 78 + 8 * (r - 1), 4));

    Inspection inspection;
    InspectPalmDoc(db, &inspection);
    EXPECT_TRUE(inspection.faults.empty()) << inspection.faults[0];
}

TEST(PalmDocDatabase, StoredRecordsHoldFullPages) {
    std::string text = RandomBytes(9000, 9, 0, 255);
    PalmDocOptions options;
    options.compress = false;
    std::string db, error;
    ASSERT_TRUE(BuildPalmDoc(text, options, &db, &error));
    ASSERT_EQ(Be(db, 76, 2), 4u);
    uint32_t rec1 = Be(db, 78 + 8, 4), rec2 = Be(db, 78 + 16, 4), rec3 = Be(db, 78 + 24, 4);
    EXPECT_EQ(Be(db, Be(db, 78, 4), 2), 1u);
    EXPECT_EQ(rec2 - rec1, 4096u);
    EXPECT_EQ(rec3 - rec2, 4096u);
    EXPECT_EQ(db.size() - rec3, 9000u - 8192u);
    EXPECT_EQ(db.substr(rec1), text);
}

TEST(PalmDocDatabase, NameIsCutAtACharacterBoundary) {
    PalmDocOptions options;
    options.name = std::string(30, 'x') + "\xC3\xA9" + "yz";  // é would end at byte 32
    std::string db, error;
    ASSERT_TRUE(BuildPalmDoc("text", options, &db, &error));
    EXPECT_EQ(db.substr(0, 32), std::string(30, 'x') + std::string(2, '\0'));
}

// Every kind of text reads back through the viewer's own PalmDoc stream,
// compressed and stored, and a compressed record never stores more than
// the 4,096 bytes the stream reads of it.
TEST(PalmDocDatabase, ReadsBackThroughPalmText) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"words across records", RandomWords(30000, 10)},
        {"high bytes expand past a record", RandomBytes(20000, 11, 0x80, 0xFF)},
        {"exactly two records", RandomWords(8192, 12)},
        // Records compressed on several threads, with a stretch in the
        // middle whose records take less text, so that later records start
        // off the 4,096-byte grid.
        {"many records, some shorter",
         RandomWords(90000, 13) + RandomBytes(9000, 14, 0x80, 0xFF) + RandomWords(90000, 15)},
    };
    for (const Case& c : cases) {
        for (bool compress : {true, false}) {
            PalmDocOptions options;
            options.compress = compress;
            std::string db, error;
            ASSERT_TRUE(BuildPalmDoc(c.text, options, &db, &error));
            Inspection inspection;
            InspectPalmDoc(db, &inspection);
            EXPECT_TRUE(inspection.faults.empty()) << c.what << ": " << inspection.faults[0];
            std::string path = dir.File("book.pdb");
            ASSERT_TRUE(WriteFile(path, db));
            PalmText stream(path.c_str());
            EXPECT_EQ(stream.Length(), (int)c.text.size()) << c.what;
            EXPECT_EQ(bookfix::Joined(bookfix::ReadAll(&stream, PALM_LINE_BUFFER_SIZE)), c.text)
                << c.what << (compress ? " compressed" : " stored");
        }
    }
}

// ---- container books

TEST(ContainerBook, WritesTheBookShapeByteForByte) {
    TempDir dir;
    std::string path = dir.File("tiny.qbk"), error;
    ASSERT_TRUE(WriteContainerBook(path.c_str(), "Hi", "ab\n", &error)) << error;
    std::string expected = std::string("BOOK") + Bytes({42, 0, 0, 0}) + "MAGI" +
                           Bytes({4, 0, 0, 0, 0x0C, 0xB0, 0x0E, 0xDA}) + "HEAD" +
                           Bytes({11, 0, 0, 0}) + "INFO" + Bytes({3, 0, 0, 0}) + "Hi" + Bytes({0}) +
                           "TEXT" + Bytes({3, 0, 0, 0}) + "ab\n";
    EXPECT_EQ(ReadFileOr(path), expected);
}

TEST(ContainerBook, OpensAsABookWithItsTitleAndText) {
    TempDir dir;
    struct Case {
        std::string title;
        std::string text;
        std::string shown;  // the title the book reports
    } cases[] = {
        {"War and Peace", RandomWords(50000, 13) + "\nlast line without feed", "War and Peace"},
        {"", "", "novel"},
        {std::string(78, 'x') + "\xC3\xA9", "x\n", std::string(78, 'x')},
    };
    for (const Case& c : cases) {
        std::string path = dir.File("novel.qbk"), error;
        ASSERT_TRUE(WriteContainerBook(path.c_str(), c.title, c.text, &error)) << error;
        Book book(path.c_str());
        ASSERT_TRUE(book.Ok());
        EXPECT_EQ(std::string(book.m_title), c.shown);
        ITextStream* stream = book.OpenStream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->Length(), (int)c.text.size());
        EXPECT_EQ(bookfix::Joined(bookfix::ReadAll(stream)), c.text);
        delete stream;
        Inspection inspection;
        InspectContainer(ReadFileOr(path), &inspection);
        EXPECT_TRUE(inspection.faults.empty()) << inspection.faults[0];
    }
}

// A converted book's codes and author live inside HEAD, after INFO, where
// a reader looking only for INFO and TEXT passes over them; they are read
// only from within HEAD, so a chunk of the same tag elsewhere is not taken.
TEST(ContainerBook, CarriesTextCodesAndAuthorInsideHead) {
    TempDir dir;
    std::string path = dir.File("coded.qbk"), error;
    ContainerExtras extras;
    extras.textCodes = TEXT_CODES_CONVERTED;
    extras.author = std::string(77, 'a') + "\xE2\x80\x94";  // cut before the dash
    ASSERT_TRUE(WriteContainerBook(path.c_str(), "T", "x\n", &error, &extras)) << error;
    Book book(path.c_str());
    ASSERT_TRUE(book.Ok());
    EXPECT_EQ(book.m_textCodes, TEXT_CODES_CONVERTED);
    EXPECT_EQ(std::string(book.m_author), std::string(77, 'a'));
    EXPECT_EQ(std::string(book.m_title), "T");
    ITextStream* stream = book.OpenStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(bookfix::Joined(bookfix::ReadAll(stream)), "x\n");
    delete stream;
    Inspection inspection;
    InspectContainer(ReadFileOr(path), &inspection);
    EXPECT_TRUE(inspection.faults.empty()) << inspection.faults[0];

    // CODE and AUTH chunks outside HEAD (here inside TEXT's neighbour) are
    // not the book's: a plain container keeps codes 0 and no author.
    std::string plain = dir.File("plain.qbk");
    std::string text = "CODE" + Bytes({4, 0, 0, 0, 1, 0, 0, 0});
    ASSERT_TRUE(WriteContainerBook(plain.c_str(), "P", text, &error)) << error;
    Book other(plain.c_str());
    ASSERT_TRUE(other.Ok());
    EXPECT_EQ(other.m_textCodes, 0u);
    EXPECT_EQ(std::string(other.m_author), "");
}

TEST(ContainerBook, UnwritablePathFails) {
    std::string error;
    EXPECT_FALSE(WriteContainerBook("/nonexistent-dir/x.qbk", "t", "text", &error));
    EXPECT_FALSE(error.empty());
}

// ---- replacing files

bool FailingWriter(const char* tempPath, const void*, std::string* error) {
    WriteFile(tempPath, "half a bo");
    *error = "disk full";
    return false;
}

TEST(ReplaceFile, FailureLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    std::string path = dir.File("book.pdb"), error;
    ASSERT_TRUE(WriteFile(path, "old"));
    EXPECT_FALSE(
        WriteFileAtomicByPath(path.c_str(), FILE_MODE_NEW, FailingWriter, nullptr, &error));
    EXPECT_EQ(error, "disk full");
    EXPECT_EQ(ReadFileOr(path), "old");
    EXPECT_EQ(system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0);

    ASSERT_TRUE(WriteBytesAtomic(path.c_str(), "new", 3, FILE_MODE_NEW, &error)) << error;
    EXPECT_EQ(ReadFileOr(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u) << "a new book is as readable as any new file";
}

TEST(ReplaceFile, MissingDirectoryIsReported) {
    std::string error;
    EXPECT_FALSE(WriteBytesAtomic("/nonexistent-dir/book.pdb", "x", 1, FILE_MODE_NEW, &error));
    EXPECT_NE(error.find("/nonexistent-dir"), std::string::npos) << error;
}

// ---- encodings and line ends

TEST(Encoding, ConvertsToUtf8) {
    struct Case {
        TextEncoding encoding;
        std::string in;
        std::string out;
        TextEncoding used;
    } cases[] = {
        {ENCODING_CP1252, "\x80 \x93q\x94 \x9F", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC5\xB8",
         ENCODING_CP1252},
        {ENCODING_CP1252, "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
         ENCODING_CP1252},
        {ENCODING_CP1252, "caf\xE9", "caf\xC3\xA9", ENCODING_CP1252},
        {ENCODING_LATIN1, "\x80\xE9\xFF", "\xC2\x80\xC3\xA9\xC3\xBF", ENCODING_LATIN1},
        {ENCODING_UTF8, "\xEF\xBB\xBFhi \xF0\x9F\x98\x80", "hi \xF0\x9F\x98\x80", ENCODING_UTF8},
        {ENCODING_AUTO, "caf\xC3\xA9", "caf\xC3\xA9", ENCODING_UTF8},
        {ENCODING_AUTO, "caf\xE9 \x85", "caf\xC3\xA9 \xE2\x80\xA6", ENCODING_CP1252},
        {ENCODING_AUTO, Bytes({0xFF, 0xFE, 'h', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}),
         "h\xC3\xA9\xF0\x9F\x98\x80", ENCODING_UTF16LE},
        {ENCODING_AUTO, Bytes({0xFE, 0xFF, 0, 'h', 0x20, 0xAC}), "h\xE2\x82\xAC", ENCODING_UTF16BE},
        {ENCODING_NONE, "\xE9\r\n", "\xE9\r\n", ENCODING_NONE},
    };
    for (const Case& c : cases) {
        std::string out, error;
        TextEncoding used = ENCODING_NONE;
        ASSERT_TRUE(ConvertToUtf8(c.in, c.encoding, &out, &used, &error)) << error;
        EXPECT_EQ(out, c.out) << EncodingName(c.encoding) << " " << c.in;
        EXPECT_EQ(used, c.used) << c.in;
    }
}

TEST(Encoding, InvalidInputNamesTheByte) {
    struct Case {
        TextEncoding encoding;
        std::string in;
        const char* error;
    } cases[] = {
        {ENCODING_UTF8, "ab\xC3(", "invalid UTF-8 at byte 2"},
        {ENCODING_UTF8, "\xC0\xAF", "invalid UTF-8 at byte 0"},            // overlong
        {ENCODING_UTF8, "x\xED\xA0\x80", "invalid UTF-8 at byte 1"},       // surrogate
        {ENCODING_UTF8, "xy\xF4\x90\x80\x80", "invalid UTF-8 at byte 2"},  // above U+10FFFF
        {ENCODING_UTF8, "x\xE2\x82", "invalid UTF-8 at byte 1"},           // cut short
        {ENCODING_AUTO, Bytes({0xFF, 0xFE, 0x00, 0xD8, 'a', 0}), "unpaired UTF-16 surrogate"},
        {ENCODING_AUTO, Bytes({0xFF, 0xFE, 'a', 0, 'b'}), "ends inside a character"},
    };
    for (const Case& c : cases) {
        std::string out, error;
        EXPECT_FALSE(ConvertToUtf8(c.in, c.encoding, &out, nullptr, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    TextEncoding e;
    EXPECT_TRUE(ParseEncoding("cp1252", &e));
    EXPECT_EQ(e, ENCODING_CP1252);
    EXPECT_FALSE(ParseEncoding("ebcdic", &e));
}

TEST(LineEnds, OnlyCrLfPairsChange) {
    std::string text = "a\r\nb\rc\r\r\nd\r";
    EXPECT_EQ(CrlfToLf(&text), 2);
    EXPECT_EQ(text, "a\nb\rc\r\nd\r");
}

// ---- chapter marks

TEST(Chapters, MarksEveryMatchingLine) {
    const std::string M = CHAPTER_MARK, C = CENTRE_CODE;
    struct Case {
        const char* pattern;
        bool centre;
        std::string in;
        std::string out;
        long marked;
    } cases[] = {
        {"^Chapter [0-9]+$", false, "Chapter 1\ntext\nChapter 22\nChapter 3 is near\n",
         M + "Chapter 1\ntext\n" + M + "Chapter 22\nChapter 3 is near\n", 2},
        {"^CHAPTER", true, "intro\nCHAPTER I\nbody", "intro\n" + M + C + "CHAPTER I\nbody", 1},
        {"I$", false, "PART I\r\nx\r\n", M + "PART I\r\nx\r\n", 1},
        {"^$", false, "a\n\nb", "a\n" + M + "\nb", 1},
        {"^Last", false, "x\nLast line without feed", "x\n" + M + "Last line without feed", 1},
        {"zzz", false, "nothing\n", "nothing\n", 0},
        {"^..I", false, "\x0B\x11I heading\n", M + "\x0B\x11I heading\n", 1},
    };
    for (const Case& c : cases) {
        std::string out, error;
        long marked = -1;
        ASSERT_TRUE(MarkChapters(c.in, c.pattern, c.centre, &out, &marked, &error)) << error;
        EXPECT_EQ(out, c.out) << c.pattern;
        EXPECT_EQ(marked, c.marked) << c.pattern;
    }
    std::string out, error;
    EXPECT_FALSE(MarkChapters("x", "([a-", false, &out, nullptr, &error));
    EXPECT_NE(error.find("([a-"), std::string::npos) << error;
}

// ---- checked readers on well-formed files

TEST(Inspect, IndependentPalmDatabasesAndContainersAreWellFormed) {
    std::string text = RandomWords(12000, 14);
    std::string files[] = {
        bookfix::PalmBook(text, bookfix::PALM_ENCODED),
        bookfix::PalmBook(text, bookfix::PALM_STORED),
        bookfix::PalmBook(text, bookfix::PALM_STORED, 4096, {"bookmark record"}),
    };
    for (const std::string& db : files) {
        Inspection r;
        InspectPalmDoc(db, &r);
        EXPECT_TRUE(r.faults.empty()) << r.faults[0];
    }
    Inspection r;
    InspectContainer(bookfix::ContainerBook(text, "Title"), &r);
    EXPECT_TRUE(r.faults.empty()) << r.faults[0];
    bool titled = false;
    for (const std::string& line : r.lines)
        titled |= line.find("\"Title\"") != std::string::npos;
    EXPECT_TRUE(titled);
}

TEST(Inspect, PageIndexPageStartsAreDecoded) {
    // The three-page example of the index format: pages at 0, 1,500 and
    // 3,100, the third in font set 1.
    std::string index;
    bookfix::PutLe32(&index, 2);
    for (int slot = 0; slot < 12; ++slot)
        index += slot == 0 ? std::string(
                                 "\x04"
                                 "Sans")
                           : std::string(1, '\0');
    for (int v : {576, 628, 1, 20, 2, 3, 1, 3})
        bookfix::PutLe32(&index, (uint32_t)v);
    index += Bytes({0xDC, 0x05, 0x01, 0xFF, 0x40, 0x06});
    Inspection r;
    InspectPageIndex(index, &r);
    EXPECT_TRUE(r.faults.empty()) << r.faults[0];
    std::string all;
    for (const std::string& line : r.lines)
        all += line + "\n";
    EXPECT_NE(all.find("font set 0 normal: Sans\n"), std::string::npos) << all;
    EXPECT_NE(all.find("chapters: 1 (pages 3)\n"), std::string::npos) << all;
    EXPECT_NE(all.find("page 2: offset 1500, set 0, left"), std::string::npos) << all;
    EXPECT_NE(all.find("page 3: offset 3100, set 1, left"), std::string::npos) << all;
}

}  // namespace

// MOBI and AZW3 books: what libmobi gives back from the committed fixtures
// (made once with calibre from tests/import/fixtures/lantern.md), books
// whose text is HUFF/CDIC coded made here (tests/support/mobi_huff_book.h),
// and the damaged, hostile, protected and foreign files that must fail
// with one line.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "import/import.h"
#include "import/mobi_huff.h"
#include "import/mobi_reader.h"
#include "mobi_huff_book.h"
#include "test_support.h"

namespace {

std::string Fixture(const char* name) {
    return ReadFileOr(std::string(QUILLO_SOURCE_DIR) + "/tests/import/fixtures/" + name);
}

const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

uint32_t BigEndian32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// Record 0 starts where the first entry of the record list points; its
// bytes 12..13 are the encryption type (0 none, 1 and 2 Mobipocket DRM).
std::string WithEncryption(std::string book, int type) {
    uint32_t record0 = BigEndian32(book, 78);
    book[record0 + 12] = 0;
    book[record0 + 13] = char(type);
    return book;
}

bool ReadsAs(const std::string& bytes, MobiContents* contents, std::string* error) {
    return ReadMobi(Bytes(bytes), bytes.size(), contents, error);
}

std::string AllMarkup(const MobiContents& contents) {
    std::string all;
    for (const HtmlDocument& document : contents.documents) all += document.bytes;
    return all;
}

void ExpectOneLine(const std::string& error) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST(MobiRead, OldMobiGivesOneDocumentAndTheFlatIndex) {
    std::string book = Fixture("lantern.mobi");
    ASSERT_FALSE(book.empty());
    MobiContents contents;
    std::string error;
    ASSERT_TRUE(ReadsAs(book, &contents, &error)) << error;
    EXPECT_FALSE(contents.kf8);
    EXPECT_EQ(contents.title, "The Lantern Keeper");
    EXPECT_EQ(contents.author, "Quillo Authors");
    ASSERT_EQ(contents.documents.size(), 1u);
    EXPECT_EQ(contents.documents[0].name, "part00000.html");
    EXPECT_TRUE(contents.css.empty());
    std::string markup = AllMarkup(contents);
    EXPECT_NE(markup.find("<i>hundred and twelve</i>"), std::string::npos);
    // calibre's old MOBI index is flat: every entry at the top level, each
    // naming an anchor that libmobi put into the markup.
    const char* labels[] = {"The Harbour", "The Storm", "The Log Book", "The Morning"};
    ASSERT_EQ(contents.toc.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(contents.toc[i].label, labels[i]);
        EXPECT_EQ(contents.toc[i].depth, 0);
        std::string target = contents.toc[i].target;
        ASSERT_EQ(target.compare(0, 15, "part00000.html#"), 0) << target;
        EXPECT_NE(markup.find("id=\"" + target.substr(15) + "\""), std::string::npos) << target;
    }
}

TEST(MobiRead, Azw3GivesPartsStyleSheetsAndTheNestedIndex) {
    std::string book = Fixture("lantern.azw3");
    ASSERT_FALSE(book.empty());
    MobiContents contents;
    std::string error;
    ASSERT_TRUE(ReadsAs(book, &contents, &error)) << error;
    EXPECT_TRUE(contents.kf8);
    EXPECT_EQ(contents.title, "The Lantern Keeper");
    EXPECT_EQ(contents.author, "Quillo Authors");
    ASSERT_EQ(contents.documents.size(), 5u);
    for (size_t i = 0; i < contents.documents.size(); i++) {
        char name[32];
        snprintf(name, sizeof name, "part%05zu.html", i);
        EXPECT_EQ(contents.documents[i].name, name);
    }
    EXPECT_NE(contents.documents[1].bytes.find("The Harbour"), std::string::npos);
    EXPECT_NE(contents.css.find("font-style: italic"), std::string::npos);
    struct Expected {
        const char* label;
        int depth;
        const char* target;
    };
    const Expected toc[] = {{"The Harbour", 0, "part00001.html"},
                            {"The Storm", 0, "part00002.html"},
                            {"The Log Book", 1, "part00002.html#the-log-book"},
                            {"The Morning", 0, "part00003.html"}};
    ASSERT_EQ(contents.toc.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(contents.toc[i].label, toc[i].label);
        EXPECT_EQ(contents.toc[i].depth, toc[i].depth);
        EXPECT_EQ(contents.toc[i].target, toc[i].target);
    }
}

TEST(MobiRead, EncryptedBooksAreRefusedAsDrm) {
    for (const char* name : {"lantern.mobi", "lantern.azw3"}) {
        for (int type : {1, 2}) {
            MobiContents contents;
            std::string error;
            EXPECT_FALSE(ReadsAs(WithEncryption(Fixture(name), type), &contents, &error));
            EXPECT_EQ(error, "protected by DRM") << name << " type " << type;
            EXPECT_TRUE(contents.documents.empty());
        }
    }
}

TEST(MobiRead, ForeignFilesAreNotMobi) {
    std::string palmDoc(78, '\0');
    memcpy(&palmDoc[60], "TEXtREAd", 8);
    const std::string cases[] = {"", "BOOKMOBI", std::string(200, 'x'), palmDoc,
                                 Fixture("lantern.md")};
    for (const std::string& bytes : cases) {
        MobiContents contents;
        std::string error;
        EXPECT_FALSE(ReadsAs(bytes, &contents, &error));
        EXPECT_EQ(error, "not a MOBI book");
    }
}

// Every cut of the file either reads to a book with some markup or fails
// with one line; none may crash (the ASan build watches the reads).
TEST(MobiRead, TruncatedBooksFailWithOneLineOrReadWhatIsThere) {
    for (const char* name : {"lantern.mobi", "lantern.azw3"}) {
        std::string book = Fixture(name);
        ASSERT_FALSE(book.empty());
        for (size_t cut = 78; cut < book.size(); cut += cut < 2000 ? 7 : 131) {
            MobiContents contents;
            std::string error;
            std::string part = book.substr(0, cut);
            if (ReadsAs(part, &contents, &error)) {
                EXPECT_FALSE(contents.documents.empty()) << name << " cut at " << cut;
            } else {
                ExpectOneLine(error);
                EXPECT_EQ(error.compare(0, 17, "damaged MOBI book"), 0) << error;
            }
        }
    }
}

TEST(MobiRead, GarbageAfterTheHeaderFailsWithOneLine) {
    std::string book = Fixture("lantern.mobi");
    ASSERT_GT(book.size(), 400u);
    std::mt19937 rng(7);
    for (int round = 0; round < 200; round++) {
        std::string damaged = book;
        int flips = 1 + round % 16;
        for (int i = 0; i < flips; i++) {
            size_t at = 78 + rng() % (damaged.size() - 78);
            damaged[at] = char(rng());
        }
        MobiContents contents;
        std::string error;
        if (!ReadsAs(damaged, &contents, &error)) ExpectOneLine(error);
    }
}

// An index whose header claims more entries than the book has bytes (one
// that libmobi would size a table of gigabytes by) is refused before
// libmobi reads it, for the total count of the first record and for the
// count of a data record alike.
TEST(MobiRead, AnIndexCountPastTheBookIsRefused) {
    std::string book = Fixture("lantern.azw3");
    uint32_t records = (uint32_t(uint8_t(book[76])) << 8) | uint8_t(book[77]);
    std::vector<size_t> indexes;
    for (uint32_t i = 0; i < records; i++) {
        uint32_t offset = BigEndian32(book, 78 + 8 * i);
        if (book.compare(offset, 4, "INDX") == 0) indexes.push_back(offset);
    }
    ASSERT_GE(indexes.size(), 2u);
    struct Case {
        size_t record;  // which INDX record
        size_t field;   // 24: entries of the record, 36: total of the index
        uint32_t count;
    };
    const Case cases[] = {{0, 36, 167772161u}, {0, 36, 0xFFFFFFFFu}, {1, 24, 1u << 20}};
    for (const Case& c : cases) {
        std::string damaged = book;
        for (int k = 0; k < 4; k++) {
            damaged[indexes[c.record] + c.field + k] = char(c.count >> (24 - 8 * k));
        }
        MobiContents contents;
        std::string error;
        EXPECT_FALSE(ReadsAs(damaged, &contents, &error)) << c.count;
        ExpectOneLine(error);
        EXPECT_EQ(error.compare(0, 25, "damaged MOBI book (index "), 0) << error;
    }
}

int ChapterMarks(const std::string& text) {
    int marks = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.compare(at, 2, "\x0B\x21") == 0) marks++;
        if (text.find('\n', at) == std::string::npos) break;
    }
    return marks;
}

// The whole conversion: libmobi's markup through the HTML converter, with
// a chapter at every top-level entry of the book's own index.
TEST(MobiImport, ConvertsBothKindsToTheViewersText) {
    struct Case {
        const char* name;
        int chapters;  // the old MOBI's index is flat: the section is a chapter too
        const char* storm;
    };
    const Case cases[] = {
        // The old MOBI's heading, <font size="7"><b>, is the EPUB's h1.
        {"lantern.mobi", 4, "\x0B\x21\x0B(\x0B\x11\x0B\x18\x03The Storm\x01\n"},
        {"lantern.azw3", 3, "\x0B\x21\x0B(\x0B\x11\x0B\x18\x03The Storm\x01\n"},
    };
    for (const Case& c : cases) {
        std::string bytes = Fixture(c.name);
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportMobi(Bytes(bytes), bytes.size(), &book, &error)) << c.name << error;
        EXPECT_EQ(book.title, "The Lantern Keeper") << c.name;
        EXPECT_EQ(book.author, "Quillo Authors") << c.name;
        EXPECT_EQ(ChapterMarks(book.text), c.chapters) << c.name;
        ASSERT_FALSE(book.parts.empty()) << c.name;
        EXPECT_EQ(book.parts[0], "part00000.html") << c.name;
        // The old MOBI's one document, converted chapter by chapter, is
        // still listed as the one part it is.
        if (strstr(c.name, ".mobi")) {
            EXPECT_EQ(book.parts.size(), 1u) << c.name;
        }
        const char* pieces[] = {"\x02hundred and twelve", "\x03great lamp", "\x04log --hour=21\x01",
                                "came home.[1]\n",
                                "\x0B\x02The sea keeps no promises, but the light keeps one.\n",
                                "\x0B*2. the weather,\n", c.storm,
                                // The h2 of the book: <font size="6"><b> in the old MOBI.
                                "\x0B\x11\x0B\x17\x03The Log Book\x01\n",
                                // The note without its arrow back.
                                "\x0B*1. The tower had been built by her grandfather.\n"};
        for (const char* piece : pieces) {
            EXPECT_NE(book.text.find(piece), std::string::npos) << c.name << ": " << piece;
        }
        // No markup of the container survives into the text.
        EXPECT_EQ(book.text.find("pagebreak"), std::string::npos) << c.name;
        EXPECT_EQ(book.text.find('<'), std::string::npos) << c.name;
    }
}

// The demo library's samples: three chapters after the title page.
TEST(MobiImport, DemoSamples) {
    for (const char* name : {"keys.mobi", "keys.azw3"}) {
        std::string bytes = ReadFileOr(std::string(QUILLO_SOURCE_DIR) + "/demo/samples/" + name);
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportMobi(Bytes(bytes), bytes.size(), &book, &error)) << name << error;
        EXPECT_EQ(book.title, "Keys of the Reader") << name;
        // calibre's title page (title and author) is page 1, then the chapters.
        EXPECT_NE(book.text.compare(0, 2, "\x0B\x21"), 0) << name;
        EXPECT_EQ(ChapterMarks(book.text), 3) << name;
        EXPECT_NE(book.text.find("\x04" "F1 \x01returns to the menu"), std::string::npos) << name;
    }
}

TEST(MobiImport, FailuresLeaveNoText) {
    std::string locked = WithEncryption(Fixture("lantern.azw3"), 2);
    ImportedBook book;
    std::string error;
    EXPECT_FALSE(ImportMobi(Bytes(locked), locked.size(), &book, &error));
    EXPECT_EQ(error, "protected by DRM");
    EXPECT_TRUE(book.text.empty());
    EXPECT_TRUE(book.title.empty());
}

// --- HUFF/CDIC text, made by tests/support/mobi_huff_book.h ----------------

HuffSymbol TextSymbol(const char* bytes) {
    HuffSymbol symbol;
    symbol.bytes = bytes;
    return symbol;
}

HuffSymbol CompressedSymbol(std::vector<int> symbols) {
    HuffSymbol symbol;
    symbol.text = false;
    symbol.symbols = std::move(symbols);
    return symbol;
}

bool ImportHuff(const HuffBook& huff, ImportedBook* book, std::string* error) {
    std::string bytes = huff_book::MakeHuffMobi(huff);
    return ImportMobi(Bytes(bytes), bytes.size(), book, error);
}

// A dictionary whose symbol n (1..levels) is symbol n - 1 copies times over,
// symbol 0 the given text.
HuffBook NestedBook(int levels, int copies, const char* leaf) {
    HuffBook book;
    book.dictionary.push_back(TextSymbol(leaf));
    for (int level = 1; level <= levels; level++) {
        book.dictionary.push_back(CompressedSymbol(std::vector<int>(copies, level - 1)));
    }
    book.records = {{levels}};
    return book;
}

TEST(MobiHuff, SoundBooksConvertToTheirText) {
    struct Case {
        const char* name;
        HuffBook book;
        std::string text;
    };
    HuffBook fourTimes = huff_book::SoundHuffBook();
    fourTimes.records[0] = {0, 6, 6, 6, 6};
    const Case cases[] = {
        {"two levels deep", huff_book::SoundHuffBook(), "Hello, world.\n\tHello, world.\n"},
        {"a symbol used four times", fourTimes,
         "Hello, world.\n\tHello, world.\n\tHello, world.\n\tHello, world.\n"},
        // 2 to the 8th letters, well inside a record.
        {"eight levels of two", NestedBook(8, 2, "x"), std::string(256, 'x') + "\n"},
        // As deep as libmobi follows.
        {"twenty levels of one", NestedBook(MOBI_HUFF_DEPTH_MAX, 1, "x"), "x\n"},
    };
    for (const Case& c : cases) {
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportHuff(c.book, &book, &error)) << c.name << ": " << error;
        EXPECT_EQ(book.title, "Huff Test") << c.name;
        EXPECT_EQ(book.text, c.text) << c.name;
    }
}

// A record may decode to the header's record size (4096 bytes), not one
// byte more.
TEST(MobiHuff, ARecordDecodesToAtMostTheRecordSize) {
    for (size_t letters : {size_t(4096 - 39), size_t(4096 - 38)}) {
        HuffBook huff = huff_book::SoundHuffBook();
        std::string word(letters, 'a');
        huff.dictionary.push_back(TextSymbol(word.c_str()));
        huff.records = {{0, 8, 1}};  // 25 + letters + 14 bytes
        ImportedBook book;
        std::string error;
        bool fits = letters + 39 <= 4096;
        EXPECT_EQ(ImportHuff(huff, &book, &error), fits) << letters << ": " << error;
        if (fits) {
            EXPECT_EQ(book.text.find(word), 0u);
        } else {
            EXPECT_EQ(error, "damaged MOBI book (HUFF/CDIC text longer than its record in text "
                             "record 1)");
        }
    }
}

// The decode stops at the record whose text passes the header's length:
// what lies after it is not text of the book.
TEST(MobiHuff, TextPastTheHeadersLengthIsLeftOut) {
    HuffBook huff = huff_book::SoundHuffBook();
    huff.dictionary.push_back(TextSymbol("<p>Unread words</p>"));
    huff.records = {{0, 6, 7}, {8}, {1}};  // 46 bytes, 19, 14
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(ImportHuff(huff, &book, &error)) << error;
    EXPECT_EQ(book.text, "Hello, world.\n\tUnread words\n");
    for (uint32_t length : {40u, 46u}) {
        huff.textLength = length;
        ASSERT_TRUE(ImportHuff(huff, &book, &error)) << length << ": " << error;
        EXPECT_EQ(book.text, length < 46 ? "Hello, world.\n" : "Hello, world.\n\tUnread words\n")
            << length;
    }
}

// Tables that libmobi's decoder would follow into a loop without end, a
// time without end or memory it does not own are refused before it runs,
// with one line that says what is wrong.
TEST(MobiHuff, HostileTablesAreRefusedWithOneLine) {
    struct Case {
        const char* name;
        HuffBook book;
        const char* what;
    };
    auto sound = huff_book::SoundHuffBook;
    HuffBook past32 = sound(), outside = sound(), pastRecord = sound(),
             huffCut = sound(), cdicCut = sound(), symbolCut = sound(), selfInside = sound();
    past32.lengthPast32 = true;
    outside.records[1] = {7, 1, 100};
    pastRecord.symbolPastRecord = 3;
    huffCut.huffSize = 600;
    cdicCut.cdicSize = 20;
    HuffBook claimsMore = sound();
    claimsMore.dictionaryCount = 1u << 20;  // the first record would need 256 offsets
    symbolCut.cdicSize = 16 + 16 + 10;
    selfInside.dictionary[5] = CompressedSymbol({3, 5});
    const Case cases[] = {
        {"zero-length code", huff_book::ZeroLengthLoopBook(), "zero-length code"},
        {"length past 32", past32, "code longer than 32 bits"},
        {"160-fold, twenty levels", NestedBook(20, 160, "a"),
         "text longer than its record in text record 1"},
        {"160-fold of nothing", NestedBook(20, 160, ""),
         "text longer than its record in text record 1"},
        {"twenty-one levels", NestedBook(MOBI_HUFF_DEPTH_MAX + 1, 1, "a"),
         "symbols nested too deep in text record 1"},
        {"a symbol inside itself", selfInside, "symbols nested too deep in text record 1"},
        {"a code past the dictionary", outside, "a code outside the dictionary in text record 2"},
        {"a symbol past its record", pastRecord, "symbol outside its record"},
        {"code table cut", huffCut, "tables outside their record"},
        {"dictionary cut in its offsets", cdicCut, "dictionary cut short"},
        {"a million symbols claimed", claimsMore, "dictionary cut short"},
        {"dictionary cut in its symbols", symbolCut, "symbol outside its record"},
    };
    for (const Case& c : cases) {
        std::string bytes = huff_book::MakeHuffMobi(c.book);
        std::string expected = std::string("damaged MOBI book (HUFF/CDIC ") + c.what + ")";
        ImportedBook book;
        std::string error;
        EXPECT_FALSE(ImportMobi(Bytes(bytes), bytes.size(), &book, &error)) << c.name;
        EXPECT_EQ(error, expected) << c.name;
        EXPECT_TRUE(book.text.empty()) << c.name;
        MobiContents contents;
        EXPECT_FALSE(ReadsAs(bytes, &contents, &error)) << c.name;
        EXPECT_EQ(error, expected) << c.name;
    }
}

}  // namespace

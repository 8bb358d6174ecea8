// The library view: its order, its progress text, its filter, the library
// file and its rebuilding, and passes of the library loop through it on
// the dummy video driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/book_pack.h"
#include "layout/library_file.h"
#include "layout/reading_place.h"
#include "layout/textrenderer.h"
#include "shell_fixture.h"
#include "test_keys.h"
#include "test_support.h"
#include "viewer/main_library.h"

namespace {

LibraryRow Row(const char* name, const char* label, const char* author, int64_t opened) {
    LibraryRow row;
    row.name = name;
    row.label = label;
    row.author = author;
    row.opened = opened;
    return row;
}

std::vector<std::string> NamesOf(const std::vector<LibraryRow>& rows) {
    std::vector<std::string> names;
    for (const LibraryRow& row : rows)
        names.push_back(row.name);
    return names;
}

TEST(LibraryOrder, EachSortOrder) {
    const std::vector<LibraryRow> rows = {
        Row("z.txt", "zebra", "", 0),          Row("b.epub", "Birds", "Ames", 300),
        Row("a.fb2", "apples", "carter", 100), Row("c.pdb", "Cats", "", 300),
        Row("y.txt", "apples", "", 0),
    };
    struct Case {
        LibrarySort sort;
        std::vector<std::string> names;
    } cases[] = {
        // Last opened first; a tie, and the books never opened, by title
        // in either case, then by file name.
        {SORT_RECENT, {"b.epub", "c.pdb", "a.fb2", "y.txt", "z.txt"}},
        {SORT_TITLE, {"a.fb2", "y.txt", "b.epub", "c.pdb", "z.txt"}},
        // Books without an author after those with one.
        {SORT_AUTHOR, {"b.epub", "a.fb2", "y.txt", "c.pdb", "z.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<LibraryRow> sorted = rows;
        SortLibraryRows(&sorted, c.sort);
        EXPECT_EQ(c.names, NamesOf(sorted)) << LIBRARY_SORT_NAMES[c.sort];
    }
}

TEST(LibraryOrder, ProgressText) {
    struct Case {
        bool indexed;
        int32_t page, pages;
        const char* text;
    } cases[] = {
        {false, 0, 0, "new"},      {true, 1, 410, "p. 1 of 410"}, {true, 120, 410, "p. 120 of 410"},
        {true, 410, 410, "read"},  {true, 1, 1, "read"},          {true, 0, 0, "new"},
        {true, 0, 5, "p. 1 of 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, ProgressText(c.indexed, c.page, c.pages)) << c.page << "/" << c.pages;
    }
}

TEST(LibraryOrder, FilterByWordsOfTitleOrAuthor) {
    const LibraryRow row = Row("h.epub", "The Harbour Rooms", "Ann Lee", 0);
    struct Case {
        const char* filter;
        bool matches;
    } cases[] = {
        {"", true},          {"harbour", true}, {"HARB roo", true},   {"lee", true},
        {"rooms ann", true}, {"ferry", false},  {"harbour x", false}, {"h.epub", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, RowMatchesFilter(row, c.filter)) << c.filter;
}

TEST(LibraryOrder, RowsJoinTheListingAndTheRecords) {
    LibraryFile file;
    file.records = {{"gone.txt", 50, "Gone", ""}, {"kept.epub", 70, "Kept Title", "Someone"}};
    bool changed = false;
    std::vector<LibraryRow> rows = GatherLibraryRows({"new.fb2", "kept.epub"}, &file, &changed);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("new.fb2", rows[0].label) << "a book never opened shows its file name";
    EXPECT_EQ(0, rows[0].opened);
    EXPECT_EQ("Kept Title", rows[1].label);
    EXPECT_EQ("Someone", rows[1].author);
    EXPECT_EQ(70, rows[1].opened);
    EXPECT_TRUE(changed) << "the record of a book no longer there is dropped";
    ASSERT_EQ(1u, file.records.size());
    EXPECT_EQ("kept.epub", file.records[0].name);
    rows = GatherLibraryRows({"new.fb2", "kept.epub"}, &file, &changed);
    EXPECT_FALSE(changed);
}

TEST(LibraryFileFormat, RoundTripAndCleaning) {
    LibraryFile file;
    file.sort = SORT_AUTHOR;
    file.records = {{"a.txt", 0, "", ""},
                    {"b c.epub", 1798277191, "Tab\there\nand line", "An Author"},
                    {"b c.epub", 5, "twice", ""},  // a name once only
                    {"", 5, "no name", ""},
                    {"long.fb2", 9, std::string(LIBRARY_LABEL_MAX - 1, 'x') + "\xC3\xA9", ""}};
    std::string bytes = FormatLibraryFile(file);
    EXPECT_EQ(
        0u,
        bytes.find(
            "QLIB 1 author\na.txt\t0\t\t\nb c.epub\t1798277191\tTab here and line\tAn Author\n"))
        << bytes;
    LibraryFile read;
    const char* reason = nullptr;
    ASSERT_TRUE(ParseLibraryFile(bytes, &read, &reason)) << reason;
    EXPECT_EQ(SORT_AUTHOR, read.sort);
    ASSERT_EQ(3u, read.records.size());
    EXPECT_EQ(std::string(LIBRARY_LABEL_MAX - 1, 'x'), read.records[2].title)
        << "a label is cut before a character that would not fit whole";
    EXPECT_EQ(bytes, FormatLibraryFile(read));
}

TEST(LibraryFileFormat, DamageIsRefusedWithItsReason) {
    const std::string good = "QLIB 1 recent\na.txt\t12\tTitle\tAuthor\n";
    struct Case {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"", "not a library file"},
        {"QLIB 2 recent\n", "not a library file"},
        {"QLIB 1 recent", "cut short"},
        {"QLIB 1 newest\n", "unknown sort order"},
        {good + "b.txt\t1\tTitle", "cut short"},
        {good + "b.txt\t1\tTitle\n", "a line of too few fields"},
        {good + "b.txt\t1\tT\tA\tX\n", "a line of too many fields"},
        {good + "\t1\tT\tA\n", "a name empty or too long"},
        {good + std::string(LIBRARY_NAME_MAX + 1, 'n') + "\t1\tT\tA\n", "a name empty or too long"},
        {good + "b.txt\t01\tT\tA\n", "a time that is no number"},
        {good + "b.txt\t-1\tT\tA\n", "a time that is no number"},
        {good + "b.txt\t1234567890123456789\tT\tA\n", "a time that is no number"},
        {good + "b.txt\t\tT\tA\n", "a time that is no number"},
        {good + "b.txt\t1\tT\x01\tA\n", "a control byte in a field"},
        {good + "b.txt\t1\tT\tA\r\n", "a control byte in a field"},
        {good + "b.txt\t1\t" + std::string(LIBRARY_LABEL_MAX + 1, 't') + "\tA\n",
         "a title or author too long"},
        {good + good.substr(14), "a book listed twice"},
    };
    for (const Case& c : cases) {
        LibraryFile file;
        file.sort = SORT_TITLE;
        file.records = {{"untouched", 1, "", ""}};
        const char* reason = nullptr;
        EXPECT_FALSE(ParseLibraryFile(c.bytes, &file, &reason)) << c.bytes;
        EXPECT_STREQ(c.reason, reason) << c.bytes;
        EXPECT_EQ(SORT_TITLE, file.sort);
        ASSERT_EQ(1u, file.records.size());
        EXPECT_EQ("untouched", file.records[0].name);
    }
    LibraryFile file;
    const char* reason = nullptr;
    EXPECT_TRUE(ParseLibraryFile(good, &file, &reason));
    EXPECT_TRUE(ParseLibraryFile("QLIB 1 title\n", &file, &reason)) << "an empty library";
}

// The header of a page index as the layout engine writes it.
std::string IndexHeader(int32_t current, int32_t pages, const char* font = "arial14") {
    std::string bytes;
    auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; i++)
            bytes += char(uint32_t(v) >> (8 * i));
    };
    i32(INDEX_VERSION);
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        bytes += char(strlen(font));
        bytes += font;
    }
    for (int32_t v : {560, 600, 0, 2, current, pages, 0})
        i32(v);
    return bytes;
}

TEST(LibraryFileFormat, ProgressFromTheIndexHeader) {
    int32_t page = -1, pages = -1;
    ASSERT_TRUE(ReadIndexProgress(IndexHeader(120, 410), &page, &pages));
    EXPECT_EQ(120, page);
    EXPECT_EQ(410, pages);
    ASSERT_TRUE(ReadIndexProgress(IndexHeader(999, 4), &page, &pages));
    EXPECT_EQ(4, page) << "a page past the end is the last";
    std::string full = IndexHeader(3, 9, std::string(INDEX_NAME_MAX - 1, 'f').c_str());
    EXPECT_LE(full.size(), INDEX_HEADER_MAX);
    EXPECT_TRUE(ReadIndexProgress(full, &page, &pages));
    std::string header = IndexHeader(3, 9);
    EXPECT_FALSE(ReadIndexProgress(header.substr(0, header.size() - 5), &page, &pages));
    EXPECT_FALSE(ReadIndexProgress(IndexHeader(1, 0), &page, &pages));
    header[0] = 1;  // another version
    EXPECT_FALSE(ReadIndexProgress(header, &page, &pages));
    EXPECT_FALSE(ReadIndexProgress(IndexHeader(3, 9, std::string(INDEX_NAME_MAX, 'f').c_str()),
                                   &page, &pages));
}

// A whole page index: its header, no chapters, and the page table of
// pages starting at starts (the first at 0), a style word before every
// page whose start is odd.
std::string IndexWithPages(int32_t current, const std::vector<int32_t>& starts) {
    std::string bytes = IndexHeader(current, int32_t(starts.size()));
    int32_t previous = 0;
    for (size_t i = 1; i < starts.size(); i++) {
        if (starts[i] % 2) bytes += std::string("\x01\xff", 2);
        int32_t delta = starts[i] - previous;
        bytes += char(delta & 0xFF);
        bytes += char(delta >> 8);
        previous = starts[i];
    }
    return bytes;
}

TEST(LibraryFileFormat, PageHoldingAPositionInThePageTable) {
    const std::string index = IndexWithPages(1, {0, 1500, 3101, 3200});
    struct Case {
        int32_t position, page;
    } cases[] = {{0, 1},    {1499, 1}, {1500, 2}, {2000, 2},
                 {3101, 3}, {3199, 3}, {3200, 4}, {1 << 23, 4}};
    for (const Case& c : cases) {
        int32_t page = 0, pages = 0;
        ASSERT_TRUE(IndexPageHolding(index, c.position, &page, &pages)) << c.position;
        EXPECT_EQ(c.page, page) << c.position;
        EXPECT_EQ(4, pages);
    }
    int32_t page = 0, pages = 0;
    EXPECT_TRUE(IndexPageHolding(IndexWithPages(1, {0}), 50, &page, &pages));
    EXPECT_EQ(1, page);
    // Anything but the whole index is refused: cut inside the table, bytes
    // after it, a chapter count past the engine's.
    EXPECT_FALSE(IndexPageHolding(index.substr(0, index.size() - 1), 0, &page, &pages));
    EXPECT_FALSE(IndexPageHolding(index.substr(0, index.size() - 2), 0, &page, &pages));
    EXPECT_FALSE(IndexPageHolding(index + "x", 0, &page, &pages));
    std::string chapters = IndexHeader(1, 1);
    chapters.resize(chapters.size() - 4);
    for (int i = 0; i < 4; i++)
        chapters += char(uint32_t(CHAPTER_MAX + 1) >> (8 * i));
    chapters += std::string(4 * (CHAPTER_MAX + 1), '\0');
    EXPECT_FALSE(IndexPageHolding(chapters, 0, &page, &pages));
}

class LibraryLoop : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        *m_config.Get("LIBRARY_VIEW") = "1";
        WriteFile("books/alpha.txt", "Alpha text.\n");
        WriteFile("books/beta.txt", "Beta text.\n");
    }
    bool Pass() {
        testing::internal::CaptureStderr();
        bool result = OfferLibraryView(&m_config, &m_display, &m_fonts);
        m_err = testing::internal::GetCapturedStderr();
        return result;
    }
    // Names in the order the last listing traced them.
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        size_t at = m_err.rfind("Reading DIR ");
        while ((at = m_err.find("\n>>", at)) != std::string::npos) {
            at += 3;
            names.push_back(m_err.substr(at, m_err.find('\n', at) - at));
        }
        return names;
    }
};

TEST_F(LibraryLoop, TheBookReadComesFirstAndTheFileIsRebuiltWhenDamaged) {
    EXPECT_TRUE(LibraryViewWanted(&m_config));
    ASSERT_TRUE(PushKeyDown(SDLK_END) && PushKeyDown(SDLK_RETURN) && PushKeyDown(SDLK_F1));
    ASSERT_TRUE(Pass());
    EXPECT_EQ(std::vector<std::string>({"alpha.txt", "beta.txt"}), Listed());
    std::string db = ReadFileOr(LIBRARY_FILE_NAME);
    EXPECT_EQ(0u, db.find("QLIB 1 recent\nbeta.txt\t")) << db;

    ASSERT_TRUE(PushKeyDown(SDLK_q));
    EXPECT_FALSE(Pass());
    EXPECT_EQ(std::vector<std::string>({"beta.txt", "alpha.txt"}), Listed());
    EXPECT_EQ(std::string::npos, m_err.find("damaged"));
    ShellTest::TearDown();
    ShellTest::SetUp();

    WriteFile(LIBRARY_FILE_NAME, "QLIB 1 recent\nbeta.txt\tnot a time\t\t\n");
    ASSERT_TRUE(PushKeyDown(SDLK_s) && PushKeyDown(SDLK_q));
    EXPECT_FALSE(Pass());
    EXPECT_NE(std::string::npos, m_err.find("library.db is damaged (a time that is no number); "
                                            "the library is rebuilt\n"))
        << m_err;
    EXPECT_EQ(std::vector<std::string>({"beta.txt", "alpha.txt"}), Listed())
        << "the book with a page index is known again";
    db = ReadFileOr(LIBRARY_FILE_NAME);
    EXPECT_EQ(0u, db.find("QLIB 1 title\nbeta.txt\t")) << "the sort order is remembered: " << db;
    EXPECT_NE(std::string::npos, db.find("\tbeta\t")) << "its title, the stem of a text file";
}

TEST_F(LibraryLoop, TabSwitchesToTheBookMenuAndBack) {
    ASSERT_TRUE(PushKeyDown(SDLK_TAB));
    ASSERT_TRUE(Pass());
    ASSERT_TRUE(PushKeyDown(SDLK_TAB));
    ASSERT_TRUE(Pass());
    EXPECT_NE(std::string::npos, m_err.find("Reading DIR books/\n")) << "the book menu's listing";
    ASSERT_TRUE(PushKeyDown(SDLK_q));
    EXPECT_FALSE(Pass()) << "back in the library view, q ends";
}

TEST_F(LibraryLoop, TheFilterNarrowsTheRowsAsTyped) {
    WriteFile(LIBRARY_FILE_NAME, "QLIB 1 recent\nalpha.txt\t5\tFirst Book\tAnn Lee\n");
    // "/lee", Enter, then Enter opens the one row left: alpha.txt, though
    // beta.txt is listed before it by title.
    ASSERT_TRUE(PushKeyDown(SDLK_SLASH) && PushKeyDown(SDLK_l) && PushKeyDown(SDLK_e, 2) &&
                PushKeyDown(SDLK_RETURN) && PushKeyDown(SDLK_RETURN) && PushKeyDown(SDLK_F1));
    ASSERT_TRUE(Pass());
    EXPECT_NE(std::string::npos, m_err.find("SAVENAME:alpha.ind")) << m_err;
}

}  // namespace

namespace {

class LibraryMoves : public LibraryLoop {};

// Keys that move the highlight, then Enter: the book opened tells where it
// was. Books never opened are sorted by their file names; the file is
// removed before each pass, so that the order stays that of the names.
TEST_F(LibraryMoves, UpDownPagesHomeEnd) {
    for (int i = 0; i < 60; i++) {
        char name[32];
        snprintf(name, sizeof name, "books/b%02d.txt", i);
        WriteFile(name, "text\n");
    }
    remove("books/alpha.txt");
    remove("books/beta.txt");
    struct Case {
        std::vector<int> keys;
        const char* opened;
    } cases[] = {
        {{SDLK_END, SDLK_UP}, "b58"},
        {{SDLK_HOME, SDLK_PAGEDOWN, SDLK_PAGEUP, SDLK_DOWN}, "b01"},
        {{SDLK_END, SDLK_PAGEDOWN, SDLK_DOWN}, "b59"},
        {{SDLK_HOME, SDLK_PAGEUP, SDLK_UP}, "b00"},
        {{SDLK_END, SDLK_UP, SDLK_UP}, "b57"},
        // Back from a book, the view highlights it, wherever it sorts.
        {{}, "b57"},
    };
    for (const Case& c : cases) {
        remove(LIBRARY_FILE_NAME);  // none of them read yet
        for (int key : c.keys)
            ASSERT_TRUE(PushKeyDown(key));
        ASSERT_TRUE(PushKeyDown(SDLK_RETURN) && PushKeyDown(SDLK_F1));
        ASSERT_TRUE(Pass());
        EXPECT_NE(std::string::npos, m_err.find(std::string("SAVENAME:") + c.opened + ".ind\n"))
            << c.opened;
        remove((std::string(c.opened) + ".ind").c_str());
    }
}

}  // namespace

namespace {

class LibraryProgress : public ShellTest {};

void WritePlace(const char* name, int32_t textLength, int32_t position) {
    std::string bytes = FormatReadingPlace(ReadingPlace{textLength, position});
    ASSERT_TRUE(WriteFile(name, bytes));
}

// What a row says of a book from the files kept beside it: the index
// alone, the place found in the index's page table, the place alone while
// the pages were still being counted, and files that are no such thing.
TEST_F(LibraryProgress, FromThePlaceAndThePageIndex) {
    ASSERT_TRUE(WriteFile("books/tale.txt", std::string(4000, 'x')));
    EXPECT_EQ("new", BookProgressText("books/tale.txt"));
    WritePlace("tale.pos", 4000, 1000);
    EXPECT_EQ("25 %", BookProgressText("books/tale.txt")) << "no pages counted yet";
    ASSERT_TRUE(WriteFile("tale.ind", IndexWithPages(1, {0, 1500, 3100})));
    EXPECT_EQ("p. 1 of 3", BookProgressText("books/tale.txt"));
    WritePlace("tale.pos", 4000, 3200);
    EXPECT_EQ("read", BookProgressText("books/tale.txt")) << "the place is on the last page";
    WritePlace("tale.pos", 4000, 1600);
    EXPECT_EQ("p. 2 of 3", BookProgressText("books/tale.txt"))
        << "the index is older than the place";
    ASSERT_TRUE(WriteFile("tale.pos", "QPOS damaged"));
    EXPECT_EQ("p. 1 of 3", BookProgressText("books/tale.txt")) << "the index's own page";
    ASSERT_TRUE(WriteFile("tale.ind", IndexHeader(2, 3)));
    EXPECT_EQ("p. 2 of 3", BookProgressText("books/tale.txt")) << "a header without its table";
    unlink("tale.ind");
    EXPECT_EQ("new", BookProgressText("books/tale.txt"));
}

TEST(LibraryOrder, ShareOfAPlace) {
    struct Case {
        int32_t position, length;
        const char* text;
    } cases[] = {{0, 100, "0 %"},    {12, 100, "12 %"}, {99, 100, "99 %"},
                 {100, 100, "99 %"}, {0, 0, "0 %"},     {2000000000, 2100000000, "95 %"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.text, PlaceProgressText(c.position, c.length)) << c.position << "/" << c.length;
}

// A container book that names its author: the row has it once the book is
// read, and again when a damaged library file is rebuilt.
TEST_F(LibraryLoop, TheAuthorOfABookIsKeptAndFoundAgain) {
    remove("books/alpha.txt");
    remove("books/beta.txt");
    ContainerExtras extras;
    extras.author = "Mary Shelley";
    std::string error;
    ASSERT_TRUE(WriteContainerBook("books/frank.qbk", "Frankenstein", "It was on a dreary night.\n",
                                   &error, &extras))
        << error;
    std::string title, author;
    ASSERT_TRUE(ReadBookLabels("books/frank.qbk", &title, &author));
    EXPECT_EQ("Frankenstein", title);
    EXPECT_EQ("Mary Shelley", author);
    EXPECT_FALSE(ReadBookLabels("books/none.qbk", &title, &author));

    ASSERT_TRUE(PushKeyDown(SDLK_RETURN) && PushKeyDown(SDLK_F1));
    ASSERT_TRUE(Pass());
    std::string db = ReadFileOr(LIBRARY_FILE_NAME);
    EXPECT_NE(std::string::npos, db.find("\nfrank.qbk\t")) << db;
    EXPECT_NE(std::string::npos, db.find("\tFrankenstein\tMary Shelley\n")) << db;
    WriteFile(LIBRARY_FILE_NAME, "QLIB 1 recent\nbroken\n");
    ASSERT_TRUE(PushKeyDown(SDLK_q));
    EXPECT_FALSE(Pass());
    EXPECT_NE(std::string::npos,
              ReadFileOr(LIBRARY_FILE_NAME).find("\tFrankenstein\tMary Shelley\n"))
        << "rebuilt: " << ReadFileOr(LIBRARY_FILE_NAME);
}

}  // namespace

// The contents view: its keys one by one, its rows for books with and
// without a table of contents, and whole runs of ReadBook with the view's
// keys pushed into SDL's queue (dummy video driver), observed through the
// page the index stores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_contents.h"
#include "book/book_pack.h"
#include "display/display.h"
#include "layout/reading_place.h"
#include "layout/textrenderer.h"
#include "shell_fixture.h"
#include "test_keys.h"
#include "test_support.h"
#include "viewer/main.h"
#include "viewer/main_contents.h"

namespace {

ContentsView ViewOf(int rows) {
    ContentsView view;
    view.made = true;
    for (int i = 0; i < rows; ++i)
        view.rows.push_back({0, i * 10, "row " + std::to_string(i)});
    return view;
}

TEST(ContentsKeys, MoveGoAndClose) {
    struct Case {
        int rows, selection;
        uint32_t key;
        ContentsStep step;
        int selected, top;  // visible: 10 rows
    } cases[] = {
        {30, 5, LIST_DOWN, CONTENTS_STAY, 6, 0},
        {30, 0, LIST_UP, CONTENTS_STAY, 0, 0},
        {30, 29, LIST_DOWN, CONTENTS_STAY, 29, 20},
        {30, 5, LIST_END, CONTENTS_STAY, 29, 20},
        {30, 25, LIST_HOME, CONTENTS_STAY, 0, 0},
        {30, 0, LIST_PAGE_DOWN, CONTENTS_STAY, 9, 0},
        {30, 9, LIST_PAGE_DOWN, CONTENTS_STAY, 18, 9},
        {30, 3, LIST_PAGE_UP, CONTENTS_STAY, 0, 0},
        {30, 4, LIST_RIGHT, CONTENTS_GO, 4, 0},
        {30, 4, ' ', CONTENTS_GO, 4, 0},
        {30, 4, LIST_ENTER, CONTENTS_GO, 4, 0},
        {30, 4, LIST_CLOSE, CONTENTS_CLOSE, 4, 0},
        {30, 4, 'c', CONTENTS_CLOSE, 4, 0},
        {30, 4, 'x', CONTENTS_STAY, 4, 0},
        {0, 0, LIST_ENTER, CONTENTS_STAY, 0, 0},  // nothing to go to
        {0, 0, LIST_END, CONTENTS_STAY, 0, 0},
    };
    for (const Case& c : cases) {
        ContentsView view = ViewOf(c.rows);
        view.selection = c.selection;
        EXPECT_EQ(ContentsKey(&view, c.key, 10), c.step) << c.key << " at " << c.selection;
        EXPECT_EQ(view.selection, c.selected) << c.key << " at " << c.selection;
        EXPECT_EQ(view.top, c.top) << c.key << " at " << c.selection;
    }
}

TEST(ContentsRows, LabelsAndTheRowBeingRead) {
    EXPECT_EQ(PlainLabel("\x0b!\x0b\x11  \x02"
                         "Chapter\tOne\x01\r\n"),
              "Chapter One");
    EXPECT_EQ(PlainLabel("\x0b"), "");
    std::vector<ContentsEntry> rows = {{0, 0, "a"}, {1, 0, "b"}, {0, 50, "c"}};
    EXPECT_EQ(RowHolding(rows, 0), 1);
    EXPECT_EQ(RowHolding(rows, 49), 1);
    EXPECT_EQ(RowHolding(rows, 50), 2);
    EXPECT_EQ(RowHolding({{0, 10, "late"}}, 5), -1);
}

// Pages of one short line each; pages 2, 5 and 9 begin chapters, the
// chapter's line after its mark and a line of the mark alone.
std::string MarkedPages() {
    std::string text = "Page 1.\n";
    for (int page = 2; page <= 12; page++) {
        bool chapter = page == 2 || page == 5 || page == 9;
        text += chapter ? (page == 9 ? "\x0b!\n" : "\x0b!") : "\x0b\"";
        text += "Page " + std::to_string(page) + ".\n";
    }
    return text;
}

class Contents : public ShellTest {
protected:
    // ReadBook over path with the keys, then q; the page it stored. The
    // book is paginated first, as a finished first reading leaves it, since
    // only a complete table is saved.
    int PageAfter(const char* path, const std::vector<int>& keys) {
        FileStem(path, m_stem, sizeof m_stem);
        char place[BOOK_INDEX_NAME_MAX + 16];
        EXPECT_TRUE(ReadingPlaceName((std::string(m_stem) + ".ind").c_str(), place, sizeof place));
        unlink(place);
        Book book(path);
        ITextStream* stream = book.OpenStream();
        TextRenderer* renderer = new TextRenderer(&m_fonts, &m_display, stream);
        renderer->SetMargins(PageMargins{12, 12, 20, 12});
        renderer->SetLineSpace(1);
        while (!renderer->Complete())
            renderer->PaginateNext();
        EXPECT_TRUE(renderer->SaveIndex((std::string(m_stem) + ".ind").c_str()));
        delete renderer;
        delete stream;
        for (int key : keys)
            EXPECT_TRUE(PushKeyDown(key));
        EXPECT_TRUE(PushKeyDown(SDLK_q));
        RunReader(path);
        m_display.Open();
        g_display = &m_display;
        return StoredPage(std::string(m_stem) + ".ind");
    }

    static int StoredPage(const std::string& path) {
        std::string bytes;
        if (!ReadFile(path, &bytes)) return -1;
        size_t at = 4;
        for (int i = 0; i < FONT_SLOT_COUNT && at < bytes.size(); i++)
            at += 1 + static_cast<uint8_t>(bytes[at]);
        at += 16;
        if (at + 4 > bytes.size()) return -1;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        return p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24;
    }

    char m_stem[BOOK_STEM_MAX];
};

TEST_F(Contents, ChapterMarksOfABookWithoutContents) {
    WriteFile("book.txt", MarkedPages());
    struct Case {
        std::vector<int> keys;
        int page;
    } cases[] = {
        {{SDLK_c, SDLK_DOWN, SDLK_RETURN}, 5},
        {{SDLK_c, SDLK_END, SDLK_SPACE}, 9},
        {{SDLK_c, SDLK_RETURN}, 2},
        {{SDLK_c, SDLK_PAGEDOWN, SDLK_RIGHT}, 9},
        {{SDLK_c, SDLK_END, SDLK_HOME, SDLK_KP_ENTER}, 2},
        {{SDLK_c, SDLK_END, SDLK_ESCAPE}, 1},
        {{SDLK_c, SDLK_DOWN, SDLK_c}, 1},
        // The view opens on the chapter being read.
        {{SDLK_END, SDLK_c, SDLK_UP, SDLK_RETURN}, 5},
        // Keys after the view closes are the reading loop's.
        {{SDLK_c, SDLK_DOWN, SDLK_RETURN, SDLK_RIGHT}, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageAfter("book.txt", c.keys), c.page) << c.keys.size() << " keys";
    }
    // The rows name each chapter by its first line of text.
    Book book("book.txt");
    ITextStream* stream = book.OpenStream();
    std::vector<ContentsEntry> rows;
    MakeContentsRows(&book, stream, &rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Page 2.");
    EXPECT_EQ(rows[2].label, "Page 9.");
    EXPECT_EQ(stream->Tell(), 0);
    delete stream;
}

// A converted book's own contents lead to their positions; a damaged TOC
// chunk gives the chapter marks instead, and the book opens all the same.
TEST_F(Contents, TheBooksOwnContentsAndADamagedOne) {
    std::string text = MarkedPages();
    BookContents contents;
    int32_t nine = (int32_t)text.find("\x0b!\nPage 9.") + 2;
    contents.entries = {
        {0, 0, "Opening"}, {1, (int32_t)text.find("Page 12."), "Last"}, {0, nine, "Nine"}};
    std::string error;
    ContainerExtras extras;
    extras.contents = &contents;
    ASSERT_TRUE(WriteContainerBook("books.qbk", "T", text, &error, &extras)) << error;
    EXPECT_EQ(PageAfter("books.qbk", {SDLK_c, SDLK_DOWN, SDLK_RETURN}), 12);
    EXPECT_EQ(PageAfter("books.qbk", {SDLK_c, SDLK_END, SDLK_RETURN}), 9);

    std::string bytes = ReadFileOr("books.qbk");
    bytes[bytes.find("TOC ") + CHUNK_HEADER_SIZE] = 9;  // the count
    WriteFile("broken.qbk", bytes);
    EXPECT_EQ(PageAfter("broken.qbk", {SDLK_c, SDLK_DOWN, SDLK_RETURN}), 5);
    EXPECT_NE(m_err.find("its contents are damaged"), std::string::npos) << m_err;
}

}  // namespace

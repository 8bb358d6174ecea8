// Bookmarks in the reading loop: b, the list of B and its keys, the file
// kept beside the index, its limit and a damaged file, in whole runs of
// ReadBook on a small book with keys pushed into SDL's queue (dummy video
// driver).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "display/display.h"
#include "layout/bookmark_file.h"
#include "layout/textrenderer.h"
#include "shell_fixture.h"
#include "test_support.h"
#include "viewer/main.h"
#include "viewer/main_bookmarks.h"

namespace {

std::string ChapterText(int chapters, int lines) {
    std::string text = "A short preface before the first chapter.\n";
    for (int c = 1; c <= chapters; c++) {
        text += "\x0b!Chapter " + std::to_string(c) + "\n";
        for (int i = 0; i < lines; i++) {
            text += "Line " + std::to_string(i) + " of chapter " + std::to_string(c) + ".\n";
        }
    }
    return text;
}

// A key as SDL gives it with its translation switched on.
void PushTyped(SDLKey key, uint16_t unicode = 0) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.unicode = unicode;
    ASSERT_EQ(0, SDL_PushEvent(&event));
}

void PushKeys(SDLKey key, int times) {
    for (int i = 0; i < times; i++)
        PushTyped(key);
}

void PushMark() {
    PushTyped(SDLK_b, 'b');
}
void PushList() {
    PushTyped(SDLK_b, 'B');
}

class Bookmarks : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        WriteFile("books/Tale.txt", ChapterText(2, 800));
        NormalText stream("books/Tale.txt");
        TextRenderer* r = MakeRenderer(&stream);
        while (!r->Complete())
            r->PaginateNext();
        ASSERT_TRUE(r->SaveIndex("Tale.ind"));
        m_length = stream.Length();
        m_last = r->PageCount();
        m_starts.assign(1, 0);
        for (int32_t page = 1; page <= m_last; page++)
            m_starts.push_back(r->PageStart(page));
        delete r;
        ASSERT_GT(m_last, 12);
    }

    // A new run of the book: the window and settings afresh, the book, its
    // index and the files beside it as the last run left them.
    void Rerun() { ShellTest::SetUp(); }

    TextRenderer* MakeRenderer(ITextStream* stream) {
        TextRenderer* renderer = new TextRenderer(&m_fonts, &m_display, stream);
        renderer->SetMargins(PageMargins{12, 12, 20, 12});
        renderer->SetLineSpace(1);
        return renderer;
    }

    // Runs the book on the queued keys and a final q: the page it ended on,
    // from the index.
    void Run() {
        PushTyped(SDLK_q, 'q');
        RunReader("books/Tale.txt");
        ASSERT_EQ("8\n", m_out) << "the run ended on q";
    }

    // The positions kept in Tale.bmk (none, and a failure, when unreadable).
    std::vector<int32_t> Stored() {
        std::string bytes;
        BookmarkList list;
        const char* reason = nullptr;
        if (!ReadFile("Tale.bmk", &bytes) || !ParseBookmarks(bytes, &list, &reason)) {
            ADD_FAILURE() << "Tale.bmk unreadable";
            return {};
        }
        EXPECT_EQ(m_length, list.textLength);
        return list.positions;
    }

    // The page the loop ended on, by the place kept beside the index.
    int32_t EndedOn() {
        TextRenderer* r = nullptr;
        NormalText stream("books/Tale.txt");
        r = MakeRenderer(&stream);
        FILE* index = fopen("Tale.ind", "rb");
        EXPECT_TRUE(index && r->LoadIndex(index));  // which closes it
        int32_t page = r->CurrentPage();
        delete r;
        return page;
    }

    int32_t m_length = 0;
    int32_t m_last = 0;
    std::vector<int32_t> m_starts;  // m_starts[page]
};

// b marks the page shown and b again clears it; B opens the list on the
// last bookmark at or before the page, Down and Enter go to the next one,
// Escape closes the list without leaving the book.
TEST_F(Bookmarks, ToggleListAndGo) {
    PushKeys(SDLK_RIGHT, 3);
    PushMark();  // page 4
    PushKeys(SDLK_RIGHT, 5);
    PushMark();  // page 9
    PushMark();  // and off again
    PushTyped(SDLK_END);
    PushMark();  // the last page
    PushTyped(SDLK_HOME);
    Run();
    EXPECT_EQ((std::vector<int32_t>{m_starts[4], m_starts[m_last]}), Stored());
    EXPECT_EQ(1, EndedOn());

    Rerun();
    PushList();
    PushTyped(SDLK_DOWN);
    PushTyped(SDLK_RETURN);  // the last page
    PushTyped(SDLK_LEFT);
    Run();
    EXPECT_EQ(m_last - 1, EndedOn());

    // Escape closes the list and the book goes on; keys of the list move
    // nothing in the book.
    Rerun();
    PushList();
    PushTyped(SDLK_HOME);
    PushTyped(SDLK_ESCAPE);
    PushTyped(SDLK_RIGHT);
    Run();
    EXPECT_EQ(m_last, EndedOn());

    // B closes it too; End, Page Up and Page Down stay inside the list.
    Rerun();
    PushTyped(SDLK_HOME);
    PushList();
    PushTyped(SDLK_END);
    PushTyped(SDLK_PAGEDOWN);
    PushTyped(SDLK_PAGEUP);
    PushTyped(SDLK_PAGEDOWN);
    PushTyped(SDLK_RETURN);
    Run();
    EXPECT_EQ(m_last, EndedOn());
    Rerun();
    PushTyped(SDLK_HOME);
    PushList();
    PushTyped(SDLK_END);
    PushList();  // closes
    PushTyped(SDLK_RIGHT);
    Run();
    EXPECT_EQ(2, EndedOn());
    EXPECT_EQ((std::vector<int32_t>{m_starts[4], m_starts[m_last]}), Stored())
        << "moving through the list writes nothing";
}

// Delete removes the selected bookmark and writes the file; the list
// closes with the last one.
TEST_F(Bookmarks, DeleteFromTheList) {
    BookmarkList list;
    list.textLength = m_length;
    list.positions = {m_starts[2], m_starts[5], m_starts[7]};
    ASSERT_TRUE(SaveBookmarks("Tale.bmk", list));
    PushTyped(SDLK_HOME);
    PushKeys(SDLK_RIGHT, 5);  // page 6: the list opens on page 5's bookmark
    PushList();
    PushTyped(SDLK_DELETE);
    PushTyped(SDLK_RETURN);  // now page 7's
    Run();
    EXPECT_EQ((std::vector<int32_t>{m_starts[2], m_starts[7]}), Stored());
    EXPECT_EQ(7, EndedOn());

    Rerun();
    PushList();
    PushTyped(SDLK_DELETE);
    PushTyped(SDLK_DELETE);
    PushTyped(SDLK_RIGHT);  // the list has closed: the book moves
    Run();
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(8, EndedOn());
}

// A bookmark belongs to the page that holds its position: after the text
// moves, the page holding it has it, and b there clears it.
TEST_F(Bookmarks, APageHoldsTheBookmarksInsideIt) {
    NormalText stream("books/Tale.txt");
    TextRenderer* r = MakeRenderer(&stream);
    r->SetMargins(PageMargins{60, 12, 20, 12});
    while (!r->Complete())
        r->PaginateNext();
    BookmarkSession session;
    session.list.textLength = m_length;
    session.list.positions = {m_starts[6] + 3};  // inside a page of the old layout
    int32_t page = r->PageOfOffset(session.list.positions[0]);
    EXPECT_TRUE(PageHasBookmark(session, r, page));
    EXPECT_FALSE(PageHasBookmark(session, r, page - 1));
    EXPECT_FALSE(PageHasBookmark(session, r, page + 1));
    EXPECT_EQ(nullptr, ToggleBookmark(&session, r, page));
    EXPECT_TRUE(session.list.positions.empty());
    EXPECT_EQ(nullptr, ToggleBookmark(&session, r, page));
    EXPECT_EQ(std::vector<int32_t>{r->PageStart(page)}, session.list.positions);
    // Page 1 holds the start of the text.
    session.list.positions = {0};
    EXPECT_TRUE(PageHasBookmark(session, r, 1));
    delete r;

    // While pagination runs, the last page known ends where the next one
    // will start: a bookmark further on is not its own, and b adds one.
    NormalText fresh("books/Tale.txt");
    r = MakeRenderer(&fresh);
    r->PaginateNext();
    ASSERT_FALSE(r->Complete());
    int32_t known = r->PageCount();
    session.list.positions = {m_starts[m_last]};
    EXPECT_FALSE(PageHasBookmark(session, r, known));
    EXPECT_EQ(nullptr, ToggleBookmark(&session, r, known));
    EXPECT_EQ((std::vector<int32_t>{m_starts[known], m_starts[m_last]}), session.list.positions);
    delete r;
}

// The 1,001st b says so on the prompt line and changes nothing; b on a
// marked page still clears it then.
TEST_F(Bookmarks, AtMostAThousand) {
    NormalText stream("books/Tale.txt");
    TextRenderer* r = MakeRenderer(&stream);
    while (!r->Complete())
        r->PaginateNext();
    BookmarkSession session;
    session.list.textLength = m_length;
    for (int32_t i = 0; i < BOOKMARK_MAX - 1; i++)
        session.list.positions.push_back(m_starts[5] + i);
    EXPECT_EQ(nullptr, ToggleBookmark(&session, r, 2));
    ASSERT_EQ(static_cast<size_t>(BOOKMARK_MAX), session.list.positions.size());
    EXPECT_STREQ(NOTICE_BOOKMARKS_FULL, ToggleBookmark(&session, r, 3));
    EXPECT_EQ(static_cast<size_t>(BOOKMARK_MAX), session.list.positions.size());
    EXPECT_NE(std::string::npos, std::string(NOTICE_BOOKMARKS_FULL).find("1000"));
    EXPECT_EQ(nullptr, ToggleBookmark(&session, r, 2));
    EXPECT_EQ(static_cast<size_t>(BOOKMARK_MAX - 1), session.list.positions.size());
    delete r;

    // In the book: the file of 1,000 stays as it is.
    BookmarkList full;
    full.textLength = m_length;
    for (int32_t i = 0; i < BOOKMARK_MAX; i++)
        full.positions.push_back(m_starts[5] + i);
    ASSERT_TRUE(SaveBookmarks("Tale.bmk", full));
    PushMark();
    Run();
    EXPECT_EQ(full.positions, Stored());
}

// A damaged or foreign file is ignored with one line and left as it is
// until b writes the bookmarks anew.
TEST_F(Bookmarks, DamagedOrForeignFileIsIgnoredAndKept) {
    BookmarkList foreign;
    foreign.textLength = m_length + 1;
    foreign.positions = {m_starts[3]};
    for (const std::string& bad : {std::string("QBMK damaged"), FormatBookmarks(foreign)}) {
        Rerun();
        ASSERT_TRUE(WriteFile("Tale.bmk", bad));
        PushList();  // none to list
        PushTyped(SDLK_RETURN);
        PushKeys(SDLK_RIGHT, 2);
        Run();
        EXPECT_NE(std::string::npos, m_err.find("Tale.bmk: ignored: ")) << m_err;
        EXPECT_EQ(m_err.find("Tale.bmk"), m_err.rfind("Tale.bmk")) << "one line";
        std::string bytes;
        ASSERT_TRUE(ReadFile("Tale.bmk", &bytes));
        EXPECT_EQ(bad, bytes);
        EXPECT_EQ(3, EndedOn());

        Rerun();
        PushMark();
        Run();
        EXPECT_EQ(std::vector<int32_t>{m_starts[3]}, Stored());
        unlink("Tale.bmk");
        Rerun();
        PushTyped(SDLK_HOME);
        Run();
    }
}

// In the prompt line b and B type themselves.
TEST_F(Bookmarks, KeysTypeThemselvesInThePrompt) {
    PushTyped(SDLK_SLASH, '/');
    PushMark();
    PushList();
    PushTyped(SDLK_ESCAPE, 27);
    PushTyped(SDLK_g, 'g');
    PushMark();
    PushTyped(SDLK_ESCAPE, 27);
    Run();
    struct stat info;
    EXPECT_NE(0, stat("Tale.bmk", &info)) << "no bookmark was made";
}

TEST(BookmarkWords, FirstWordsOfAPage) {
    TempDir dir(true);
    std::string text =
        "\x0b!\x0b\x11"
        "Chapter  One\n\n\x03"
        "Bold\x01 words\tand more.\n";
    text += std::string(400, 'x') + "\n";
    ASSERT_TRUE(WriteFile("words.txt", text));
    NormalText stream("words.txt");
    FontSlots fonts;
    for (Font*& font : fonts)
        font = BuiltinFontRecord();
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    Display display;
    display.Open();
    TextRenderer r(&fonts, &display, &stream);
    stream.Seek(17);
    std::string words = FirstWordsAt(&r, 0);
    EXPECT_EQ(0u, words.find("Chapter One Bold words and more. xxx"));
    EXPECT_EQ(static_cast<size_t>(BOOKMARK_WORDS_MAX), words.size());
    EXPECT_EQ(17, stream.Tell()) << "the stream's position is kept";
    EXPECT_EQ("", FirstWordsAt(&r, static_cast<int32_t>(text.size())));
    SDL_Quit();
}

TEST(BookmarkRows, RowsBelowTheTitleBar) {
    EXPECT_EQ(66, BookmarkRowCount(680, 15, 10));
    EXPECT_EQ(1, BookmarkRowCount(20, 15, 10));
    EXPECT_EQ(1, BookmarkRowCount(680, 15, 0));
}

}  // namespace

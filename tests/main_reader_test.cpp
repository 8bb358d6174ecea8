// The reading loop: the change of page for every command, and whole runs
// of ReadBook on small books with keys pushed into SDL's queue (dummy video
// driver), observed through standard output and the page index file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "book/book.h"
#include "display/display.h"
#include "viewer/main.h"
#include "settings/settings.h"
#include "shell_fixture.h"
#include "test_keys.h"
#include "test_support.h"
#include "layout/reading_place.h"
#include "layout/textrenderer.h"
#include "layout/textrenderer_probe.h"

namespace {

// Chapters of `lines` numbered lines each, every heading behind a chapter
// mark, a few words per line.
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

void PushKey(SDLKey key, int times = 1) {
    ASSERT_TRUE(PushKeyDown(key, times));
}

class Reader : public ShellTest {
protected:
    // A renderer laid out as ReadBook lays it out with the default settings.
    TextRenderer* MakeRenderer(ITextStream* stream) {
        TextRenderer* renderer = new TextRenderer(&m_fonts, &m_display, stream);
        renderer->SetMargins(PageMargins{12, 12, 20, 12});
        renderer->SetLineSpace(1);
        return renderer;
    }

    // Paginates the book completely and saves its index, as a finished
    // first reading would; returns the renderer for its page facts.
    TextRenderer* PrepareIndex(const char* path, ITextStream* stream) {
        TextRenderer* renderer = MakeRenderer(stream);
        while (!renderer->Complete())
            renderer->PaginateNext();
        EXPECT_TRUE(renderer->SaveIndex(path));
        return renderer;
    }

    // Runs ReadBook on the queued keys; returns its standard output.
    std::string Read(const char* path, bool* menu = nullptr) {
        bool result = RunReader(path);
        if (menu) *menu = result;
        return m_out;
    }

    // Paginates completely and draws page, which makes it the current one.
    void ShowPage(TextRenderer* r, int32_t page) {
        while (!r->Complete())
            r->PaginateNext();
        m_display.BeginFrame();
        r->RenderPage(page, true);
        m_display.EndFrame();
    }
};

// The page stored in an index file: version, twelve length-prefixed font
// names, then text width, text height, line space, indent factor and the
// current page.
int StoredPage(const std::string& path) {
    std::string bytes;
    if (!ReadFile(path, &bytes)) return -1;
    size_t at = 4;
    for (int i = 0; i < FONT_SLOT_COUNT && at < bytes.size(); i++) {
        at += 1 + static_cast<uint8_t>(bytes[at]);
    }
    at += 16;
    if (at + 4 > bytes.size()) return -1;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24;
}

// Pages of one short line each, every one after the first behind a mark:
// a chapter mark before each page in chapters, a secondary mark before the
// others.
std::string MarkedPages(int pages, const std::vector<int>& chapters) {
    std::string text = "Page 1.\n";
    for (int page = 2; page <= pages; page++) {
        bool chapter = std::find(chapters.begin(), chapters.end(), page) != chapters.end();
        text += chapter ? "\x0b!" : "\x0b\"";
        text += "Page " + std::to_string(page) + ".\n";
    }
    return text;
}

TEST_F(Reader, PageChangesOfEveryCommand) {
    WriteFile("book.txt", MarkedPages(12, {2, 5, 9}));
    NormalText stream("book.txt");
    TextRenderer* r = MakeRenderer(&stream);
    ShowPage(r, 1);
    ASSERT_EQ(12, r->PageCount());
    ASSERT_EQ((std::vector<int32_t>{2, 5, 9}), ChapterList(*r));
    struct Case {
        int command, page, expected;
    } cases[] = {
        {CMD_PREV_PAGE, 3, 2},      {CMD_PREV_PAGE, 1, 0},  // the clamp follows
        {CMD_NEXT_PAGE, 3, 4},      {CMD_NEXT_PAGE, 12, 13},
        {CMD_FIRST_PAGE, 7, 1},     {CMD_LAST_PAGE, 3, 12},
        {CMD_PREV_CHAPTER, 7, 5},  // inside chapter 2: its first page
        {CMD_PREV_CHAPTER, 5, 2},  // on its first page: the chapter before
        {CMD_PREV_CHAPTER, 2, 2},  // first page of chapter 1: nothing
        {CMD_PREV_CHAPTER, 1, 1},  // before the first chapter: nothing
        {CMD_PREV_CHAPTER, 12, 9},  {CMD_PREV_CHAPTER, 9, 5},
        {CMD_NEXT_CHAPTER, 1, 2},  // before the first chapter: chapter 1
        {CMD_NEXT_CHAPTER, 2, 5},   {CMD_NEXT_CHAPTER, 4, 5},
        {CMD_NEXT_CHAPTER, 9, 9},  // in the last chapter: nothing
        {CMD_NEXT_CHAPTER, 11, 11}, {6, 4, 4},
        {CMD_NONE, 4, 4},
    };
    for (const Case& c : cases) {
        ShowPage(r, c.page);  // the page drawn last is the one shown
        EXPECT_EQ(c.expected, PageAfterCommand(r, c.command, c.page))
            << "command " << c.command << " on page " << c.page;
    }
    delete r;
    // No chapters: Up and Down only redraw.
    WriteFile("plain.txt", MarkedPages(6, {}));
    NormalText plain("plain.txt");
    r = MakeRenderer(&plain);
    ShowPage(r, 4);
    ASSERT_EQ(0, r->ChapterCount());
    EXPECT_EQ(4, PageAfterCommand(r, CMD_PREV_CHAPTER, 4));
    EXPECT_EQ(4, PageAfterCommand(r, CMD_NEXT_CHAPTER, 4));
    delete r;
}

// A relayout keeps the reading place: the new layout shows the page that
// holds the first character of the page shown before. Pagination runs on
// the spot only as far as that page is known, and goes on while idle.
TEST_F(Reader, RelayoutKeepsTheReadingPlace) {
    WriteFile("book.txt", ChapterText(3, 400));
    NormalText stream("book.txt");
    TextRenderer* r = MakeRenderer(&stream);
    while (!r->Complete())
        r->PaginateNext();
    ASSERT_GT(r->PageCount(), 12);
    ASSERT_EQ(3, r->ChapterCount());
    struct Case {
        int orientation, page;
    } cases[] = {{1, 12}, {0, 1}, {1, 2}, {0, 7}, {1, 1000}};
    for (const Case& c : cases) {
        while (!r->Complete())
            r->PaginateNext();
        int32_t shown = c.page < r->PageCount() ? c.page : r->PageCount();
        m_display.BeginFrame();
        r->RenderPage(shown, true);
        m_display.EndFrame();
        int32_t place = r->PageStart(shown);
        m_display.SetOrientation(c.orientation);
        int32_t page = PageAfterCommand(r, CMD_RELAYOUT, shown);
        EXPECT_EQ(c.orientation ? 680 : 600, r->Width()) << "the turned page, taken up";
        ASSERT_GE(page, 1);
        ASSERT_LE(page, r->PageCount());
        EXPECT_LE(r->PageStart(page), place) << "page " << c.page;
        ASSERT_TRUE(r->Complete() || page < r->PageCount()) << "the page after it is known";
        if (page < r->PageCount()) {
            EXPECT_GT(r->PageStart(page + 1), place) << "page " << c.page;
        }
        if (!r->Complete()) {
            EXPECT_EQ(page + 1, r->PageCount()) << "laid out no further";
        }
    }
    // The chapter list holds only what was met on the way.
    m_display.SetOrientation(0);
    EXPECT_EQ(1, PageAfterCommand(r, CMD_RELAYOUT, 1));
    EXPECT_EQ(1, r->ChapterCount());
    EXPECT_EQ(2, r->ChapterPage(1));
    EXPECT_EQ(0, r->SecondaryMarkCount());
    delete r;
}

TEST_F(Reader, QuitAndMenuEndTheLoop) {
    WriteFile("books/Tale.txt", "One page only.\n");
    PushKey(SDLK_RIGHT);
    PushKey(SDLK_ESCAPE);
    bool menu = true;
    EXPECT_EQ("8\n", Read("books/Tale.txt", &menu));
    EXPECT_FALSE(menu);
    EXPECT_NE(std::string::npos, m_err.find("SAVENAME:Tale.ind\n"));
    // One page is complete after the first step, so the closing save writes
    // the index, in the working directory.
    EXPECT_EQ(1, StoredPage("Tale.ind"));
    EXPECT_EQ(-1, StoredPage("books/Tale.ind"));

    SetUp();
    PushKey(SDLK_F1);
    EXPECT_EQ("9\n", Read("books/Tale.txt", &menu));
    EXPECT_TRUE(menu);
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_VIDEO));  // the menu may draw again
}

// The stem is cut to 79 characters, so the index name (stem and ".ind")
// always fits its buffer; a dotted directory does not end the stem early.
TEST_F(Reader, IndexNameOfALongStem) {
    std::string stem(100, 's');
    mkdir("books/v1.0", 0755);
    std::string path = "books/v1.0/" + stem + ".txt";
    ASSERT_LT(path.size(), static_cast<size_t>(BOOK_PATH_MAX));
    WriteFile(path, "One page.\n");
    PushKey(SDLK_ESCAPE);
    Read(path.c_str());
    std::string cut = stem.substr(0, BOOK_STEM_MAX - 1) + ".ind";
    EXPECT_NE(std::string::npos, m_err.find("SAVENAME:" + cut + "\n"));
    EXPECT_EQ(1, StoredPage(cut));
}

// With a complete index in place the loop knows every page and chapter at
// once; the closing save stores the page shown last.
TEST_F(Reader, KeysMoveThroughAnIndexedBook) {
    WriteFile("books/Tale.txt", ChapterText(4, 150));
    NormalText stream("books/Tale.txt");
    TextRenderer* facts = PrepareIndex("Tale.ind", &stream);
    int last = facts->PageCount();
    ASSERT_GT(last, 8);
    ASSERT_EQ(4, facts->ChapterCount());
    std::vector<int> ch = ChapterList(*facts);
    delete facts;

    struct Case {
        std::vector<SDLKey> keys;
        int expected;
    } cases[] = {
        {{}, 1},
        {{SDLK_END}, last},
        {{SDLK_END, SDLK_RIGHT, SDLK_SPACE}, last},
        {{SDLK_END, SDLK_HOME}, 1},
        {{SDLK_LEFT, SDLK_BACKSPACE}, 1},
        {{SDLK_RIGHT, SDLK_SPACE, SDLK_LEFT}, 2},
        {{SDLK_DOWN}, ch[0]},
        {{SDLK_DOWN, SDLK_DOWN, SDLK_DOWN}, ch[2]},
        {{SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT, SDLK_UP}, ch[1]},
        {{SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT, SDLK_UP, SDLK_UP}, ch[0]},
        {{SDLK_DOWN, SDLK_UP}, ch[0]},
        {{SDLK_END, SDLK_DOWN}, last},
        {{SDLK_END, SDLK_UP}, ch[3] == last ? ch[2] : ch[3]},
        {{SDLK_PAGEDOWN, SDLK_KP3, SDLK_PAGEDOWN, SDLK_PAGEUP}, 3},
        {{SDLK_PAGEDOWN, SDLK_KP9}, 1},
        {{SDLK_KP6, SDLK_F2, SDLK_a}, 1},  // keys outside the table
    };
    for (const Case& c : cases) {
        std::string trace;
        for (SDLKey key : c.keys) {
            PushKey(key);
            trace += std::to_string(key) + " ";
        }
        PushKey(SDLK_q);
        EXPECT_EQ("8\n", Read("books/Tale.txt")) << trace;
        EXPECT_EQ(c.expected, StoredPage("Tale.ind")) << trace;
        // The next reading opens where this one ended: go back to page 1.
        SetUp();
        PushKey(SDLK_HOME);
        PushKey(SDLK_ESCAPE);
        Read("books/Tale.txt");
        SetUp();
    }
}

TEST_F(Reader, ReopeningResumesOnThePageShownLast) {
    WriteFile("books/Tale.txt", ChapterText(2, 300));
    NormalText stream("books/Tale.txt");
    delete PrepareIndex("Tale.ind", &stream);
    PushKey(SDLK_RIGHT, 3);
    PushKey(SDLK_ESCAPE);
    Read("books/Tale.txt");
    ASSERT_EQ(4, StoredPage("Tale.ind"));

    SetUp();
    PushKey(SDLK_RIGHT);  // from the resumed page 4
    PushKey(SDLK_ESCAPE);
    Read("books/Tale.txt");
    EXPECT_EQ(5, StoredPage("Tale.ind"));
}

// The position kept in a place file, or -1.
int32_t StoredPlace(const char* path) {
    std::string bytes;
    ReadingPlace place;
    const char* reason = nullptr;
    if (!ReadFile(path, &bytes) || !ParseReadingPlace(bytes, &place, &reason)) return -1;
    return place.position;
}

// The place kept beside the index outlives an index set aside for another
// geometry: the book opens on the page holding it, and Right from there
// keeps the start of the page after it.
TEST_F(Reader, PlaceOutlivesAnIndexOfAnotherGeometry) {
    WriteFile("books/Tale.txt", ChapterText(2, 300));
    NormalText stream("books/Tale.txt");
    TextRenderer* facts = PrepareIndex("Tale.ind", &stream);
    int32_t place = facts->PageStart(6);
    delete facts;
    PushKey(SDLK_RIGHT, 5);
    PushKey(SDLK_ESCAPE);
    Read("books/Tale.txt");
    ASSERT_EQ(place, StoredPlace("Tale.pos"));

    const char** margin = m_config.Get("MARGIN_LEFT");
    *margin = "40";
    NormalText wide("books/Tale.txt");
    TextRenderer* widened = MakeRenderer(&wide);
    widened->SetMargins(PageMargins{40, 12, 20, 12});
    while (!widened->Complete())
        widened->PaginateNext();
    int32_t page = widened->PageOfOffset(place);
    ASSERT_GT(page, 2);
    int32_t next = widened->PageStart(page + 1);
    delete widened;
    SetUp();
    PushKey(SDLK_RIGHT);
    PushKey(SDLK_ESCAPE);
    Read("books/Tale.txt");
    EXPECT_EQ(next, StoredPlace("Tale.pos"));
    *margin = "12";
}

// A damaged place file is ignored with one line; the index's page stands
// and the file is left as it is while the page does not move.
TEST_F(Reader, DamagedPlaceIsIgnoredAndKept) {
    WriteFile("books/Tale.txt", ChapterText(2, 300));
    NormalText stream("books/Tale.txt");
    delete PrepareIndex("Tale.ind", &stream);
    WriteFile("Tale.pos", "QPOS damaged");
    PushKey(SDLK_ESCAPE);
    Read("books/Tale.txt");
    EXPECT_NE(std::string::npos, m_err.find("Tale.pos: ignored: "));
    EXPECT_EQ(m_err.find("Tale.pos"), m_err.rfind("Tale.pos")) << "one line";
    EXPECT_EQ(1, StoredPage("Tale.ind"));
    std::string bytes;
    ASSERT_TRUE(ReadFile("Tale.pos", &bytes));
    EXPECT_EQ("QPOS damaged", bytes);
}

TEST_F(Reader, IndexOfAnotherGeometryIsNotTakenOver) {
    WriteFile("books/Tale.txt", ChapterText(2, 300));
    NormalText stream("books/Tale.txt");
    delete PrepareIndex("Tale.ind", &stream);
    const char** margin = m_config.Get("MARGIN_LEFT");
    *margin = "40";
    PushKey(SDLK_END);
    PushKey(SDLK_ESCAPE);
    Read("books/Tale.txt");
    // Only the one page known before pagination went further; the old index
    // stays as it was, since an incomplete pagination is never saved.
    EXPECT_EQ(1, StoredPage("Tale.ind"));
    *margin = "12";
}

TEST_F(Reader, BookThatIsNotOkAsserts) {
    WriteFile("books/broken.qbk", "not a container");
    PushKey(SDLK_SPACE);
    EXPECT_EXIT(ReadBook("books/broken.qbk", &m_config, &m_display, &m_fonts),
                testing::ExitedWithCode(0), "Opening books/broken.qbk");
    // Without a display the message itself reaches standard error.
    g_display = nullptr;
    EXPECT_EXIT(ReadBook("books/broken.qbk", &m_config, &m_display, &m_fonts),
                testing::ExitedWithCode(0),
                "\\*\\*ASSERT: 'book->Ok\\(\\)' failed in \\.\\\\src\\\\main\\(125\\)$");
    g_display = &m_display;
}

// Margins with the -1 rules, and the alignment compared exactly.
TEST_F(Reader, SettingsReachTheRenderer) {
    const struct {
        const char *left, *right, *top, *bottom, *align;
        int32_t l, r, t, b, mode;
    } cases[] = {
        {"30", "-1", "20", "-1", "justified", 30, 30, 20, 20, ALIGN_JUSTIFIED},
        {"30", "-2", "20", "-3", "Justified", 30, -2, 20, -3, 0},
        {"12", "12", "20", "12", "justified ", 12, 12, 20, 12, 0},
        {"x", "-1", " 7", "-1", "", 0, 0, 7, 7, 0},
        {"-1", "-1", "-1", "-1", "justified\t", -1, -1, -1, -1, 0},
        {"2000000000", "-2000000000", "0", "0", "justified", SETTING_NUMBER_LIMIT,
         -SETTING_NUMBER_LIMIT, 0, 0, ALIGN_JUSTIFIED},
    };
    NormalText stream("books/none.txt");
    for (const auto& c : cases) {
        *m_config.Get("MARGIN_LEFT") = c.left;
        *m_config.Get("MARGIN_RIGHT") = c.right;
        *m_config.Get("MARGIN_TOP") = c.top;
        *m_config.Get("MARGIN_BOTTOM") = c.bottom;
        *m_config.Get("ALIGN") = c.align;
        TextRenderer renderer(&m_fonts, &m_display, &stream);
        ApplySettings(&renderer, &m_config);
        EXPECT_EQ(c.l, renderer.Margins().left) << c.left;
        EXPECT_EQ(c.r, renderer.Margins().right) << c.right;
        EXPECT_EQ(c.t, renderer.Margins().top) << c.top;
        EXPECT_EQ(c.b, renderer.Margins().bottom) << c.bottom;
        EXPECT_EQ(c.mode, renderer.AlignMode()) << c.align;
    }
}

}  // namespace

// A book chosen from the menu that is not a regular file is refused with a
// notice before anything opens it (a FIFO would hold the viewer in its
// open); any key leads back to the menu.
TEST_F(Reader, ChoiceThatIsNotARegularFileShowsANoticeThenTheMenu) {
    ASSERT_EQ(mkfifo("books/pipe.txt", 0600), 0);
    ASSERT_EQ(mkfifo("books/pipe.pdb", 0600), 0);
    ASSERT_EQ(mkfifo("books/pipe.qbk", 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", "books/zero.pdb"), 0);
    ASSERT_EQ(mkdir("books/folder.txt", 0700), 0);
    const struct {
        const char* path;
        const char* notice;
    } cases[] = {
        {"books/pipe.txt", "Cannot open books/pipe.txt: not a regular file\n"},
        {"books/pipe.pdb", "Cannot open books/pipe.pdb: not a regular file\n"},
        {"books/pipe.qbk", "Cannot open books/pipe.qbk: not a regular file\n"},
        {"books/zero.pdb", "Cannot open books/zero.pdb: not a regular file\n"},
        {"books/folder.txt", "Cannot open books/folder.txt: Is a directory\n"},
    };
    for (const auto& c : cases) {
        PushKey(SDLK_SPACE);
        bool menu = false;
        EXPECT_EQ(Read(c.path, &menu), "") << c.path << ": no closing command line";
        EXPECT_TRUE(menu) << c.path;
        EXPECT_NE(m_err.find(c.notice), std::string::npos) << m_err;
        EXPECT_EQ(m_err.find("SAVENAME:"), std::string::npos) << c.path << ": no book was opened";
    }
}

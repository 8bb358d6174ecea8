// Search and go-to in the reading loop: the prompt's keys, the page a
// match or a target lands on, pagination on the spot, and whole runs of
// ReadBook with typed keys on the dummy video driver.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "book/book.h"
#include "display/display.h"
#include "viewer/main.h"
#include "viewer/main_find.h"
#include "settings/settings.h"
#include "shell_fixture.h"
#include "test_support.h"
#include "layout/textrenderer.h"

namespace {

// Numbered lines, with "needle" on the lines given.
std::string NumberedText(int lines, std::initializer_list<int> needles) {
    std::string text;
    for (int i = 0; i < lines; i++) {
        text += "Line " + std::to_string(i) + " of the text";
        for (int n : needles) {
            if (n == i) text += " with a Needle in it";
        }
        text += ".\n";
    }
    return text;
}

void PushTyped(SDLKey key, uint16_t unicode) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.unicode = unicode;
    ASSERT_EQ(0, SDL_PushEvent(&event));
}

void PushText(const char* text) {
    for (const char* p = text; *p; p++)
        PushTyped(static_cast<SDLKey>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p), *p);
}

class Find : public ShellTest {
protected:
    TextRenderer* MakeRenderer(ITextStream* stream) {
        TextRenderer* renderer = new TextRenderer(&m_fonts, &m_display, stream);
        renderer->SetMargins(PageMargins{0, 0, 20, 0});
        renderer->SetLineSpace(1);
        renderer->PaginateNext();
        return renderer;
    }

    std::string Read(const char* path) {
        RunReader(path);
        return m_out;
    }

    int32_t PageOfText(TextRenderer* r, const std::string& text, const char* what) {
        size_t at = text.find(what);
        EXPECT_NE(std::string::npos, at) << what;
        return PageHolding(r, static_cast<int32_t>(at));
    }
};

// A position beyond the pages known is reached by paginating on, as far as
// the page after it and no further.
TEST_F(Find, PageHoldingPaginatesOnUntilThePageIsKnown) {
    const std::string text = NumberedText(2000, {});
    WriteFile("book.txt", text);
    NormalText stream("book.txt");
    TextRenderer* r = MakeRenderer(&stream);
    ASSERT_EQ(2, r->PageCount());
    int32_t middle = static_cast<int32_t>(text.size() / 2);
    int32_t page = PageHolding(r, middle);
    EXPECT_FALSE(r->Complete());
    EXPECT_EQ(page + 1, r->PageCount());
    EXPECT_LE(static_cast<int32_t>(r->PageEntryAt(page) & PAGE_OFFSET_MASK), middle);
    EXPECT_GT(static_cast<int32_t>(r->PageEntryAt(page + 1) & PAGE_OFFSET_MASK), middle);
    EXPECT_EQ(1, PageHolding(r, 0));
    int32_t last = PageHolding(r, static_cast<int32_t>(text.size()) - 1);
    EXPECT_TRUE(r->Complete());
    EXPECT_EQ(r->PageCount(), last);
    delete r;
}

TEST_F(Find, GotoTargets) {
    const std::string text = NumberedText(2000, {});
    WriteFile("book.txt", text);
    NormalText stream("book.txt");
    TextRenderer* r = MakeRenderer(&stream);
    int32_t half = PageHolding(r, static_cast<int32_t>(text.size() / 2));
    int32_t quarter = PageHolding(r, static_cast<int32_t>(text.size() / 8));
    while (!r->Complete())
        r->PaginateNext();
    int32_t pages = r->PageCount();
    ASSERT_GT(pages, 20);
    struct Case {
        const char* text;
        int32_t page;  // -1: not a target
    } cases[] = {
        {"3", 3},         {" 7 ", 7},         {"0", 1},    {"99999", pages}, {"99999999999", pages},
        {"50%", half},    {"12.5%", quarter}, {"0%", 1},   {"100%", pages},  {"250%", pages},
        {"  50% ", half}, {"50 %", -1},       {"", -1},    {"%", -1},        {"x", -1},
        {"5x", -1},       {"-3", -1},         {"2.5", -1}, {"1e3", -1},      {"50%%", -1},
    };
    for (const Case& c : cases) {
        int32_t page = -7;
        bool ok = GotoTarget(r, c.text, &page);
        EXPECT_EQ(c.page >= 0, ok) << '"' << c.text << '"';
        EXPECT_EQ(c.page >= 0 ? c.page : -7, page) << '"' << c.text << '"';
    }
    delete r;
}

// Not found keeps the prompt open with its text; Backspace takes whole
// characters; Escape closes it and leaves the page; n and N at the ends say
// so and stay.
TEST_F(Find, PromptAndNotices) {
    const std::string text = NumberedText(600, {5, 300});
    WriteFile("book.txt", text);
    NormalText stream("book.txt");
    TextRenderer* r = MakeRenderer(&stream);
    FindSession find;
    int32_t page = 1;
    FindAgain(&find, r, true, &page);
    EXPECT_NE(nullptr, find.notice);
    EXPECT_EQ(1, page);

    OpenPrompt(&find, PROMPT_SEARCH);
    for (uint32_t c : {0x68u, 0x61u, 0x79u, 0xE9u})
        TypeIntoPrompt(&find, r, c, &page);
    EXPECT_EQ("hay\xC3\xA9", std::string(find.typed));
    TypeIntoPrompt(&find, r, TEXT_ENTER, &page);
    EXPECT_EQ(PROMPT_SEARCH, find.prompt);
    EXPECT_STREQ("Not found", find.notice);
    EXPECT_EQ(1, page);
    TypeIntoPrompt(&find, r, TEXT_BACKSPACE, &page);
    EXPECT_EQ("hay", std::string(find.typed));
    EXPECT_EQ(nullptr, find.notice);
    TypeIntoPrompt(&find, r, TEXT_ESCAPE, &page);
    EXPECT_EQ(PROMPT_NONE, find.prompt);
    EXPECT_EQ(1, page);

    OpenPrompt(&find, PROMPT_SEARCH);
    for (char c : std::string("NEEDLE"))
        TypeIntoPrompt(&find, r, c, &page);
    TypeIntoPrompt(&find, r, TEXT_ENTER, &page);
    EXPECT_EQ(PROMPT_NONE, find.prompt);
    EXPECT_EQ(PageOfText(r, text, "Needle"), page);
    EXPECT_EQ(static_cast<int32_t>(text.find("Needle")), r->MarkStart());
    EXPECT_EQ(r->MarkStart() + 6, r->MarkEnd());
    int32_t first = page;
    FindAgain(&find, r, false, &page);
    EXPECT_STREQ("No earlier match", find.notice);
    EXPECT_EQ(first, page);
    FindAgain(&find, r, true, &page);
    EXPECT_EQ(nullptr, find.notice);
    int32_t second = PageOfText(r, text, "Line 300 ");
    EXPECT_EQ(second, page);
    EXPECT_GT(second, first);
    FindAgain(&find, r, true, &page);
    EXPECT_STREQ("No further match", find.notice);
    EXPECT_EQ(second, page);
    FindAgain(&find, r, false, &page);
    EXPECT_EQ(first, page);

    // A search starts at the first byte of the page shown.
    page = second;
    OpenPrompt(&find, PROMPT_SEARCH);
    for (char c : std::string("needle"))
        TypeIntoPrompt(&find, r, c, &page);
    TypeIntoPrompt(&find, r, TEXT_ENTER, &page);
    EXPECT_EQ(second, page);

    // A phrase too long to search says so and stays.
    OpenPrompt(&find, PROMPT_SEARCH);
    for (int i = 0; i <= SEARCH_PHRASE_MAX; i++)
        TypeIntoPrompt(&find, r, 'x', &page);
    TypeIntoPrompt(&find, r, TEXT_ENTER, &page);
    EXPECT_EQ(PROMPT_SEARCH, find.prompt);
    EXPECT_NE(nullptr, find.notice);
    EXPECT_EQ(second, page);

    // An empty phrase or target closes its prompt and changes nothing.
    OpenPrompt(&find, PROMPT_GOTO);
    TypeIntoPrompt(&find, r, TEXT_ENTER, &page);
    EXPECT_EQ(PROMPT_NONE, find.prompt);
    EXPECT_EQ(second, page);
    delete r;
}

// The page stored in an index file (after the version, the twelve font
// names and four geometry fields).
int StoredPage(const char* path) {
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

// The whole loop: "/" opens the prompt, in which q and r type letters,
// Enter shows the match's page, n goes on; Escape then quits and stores the
// page shown. "g" goes to a page; Escape in its prompt only closes it.
// A prompt typed past the width of the line shows the end of what was
// typed: once the text overflows, more typed before the end changes
// nothing on screen, and the end is still what a short prompt shows.
TEST_F(Find, LongPromptKeepsItsEndInSight) {
    auto frame = [&](const std::string& typed) {
        FindSession find;
        find.prompt = PROMPT_SEARCH;
        snprintf(find.typed, sizeof find.typed, "%s", typed.c_str());
        find.typedLength = static_cast<int32_t>(strlen(find.typed));
        m_display.BeginFrame();
        FillRect(0, 0, m_display.m_width, m_display.m_height, 0);
        DrawPromptLine(find, &m_display, m_fonts);
        SDL_Surface* surface = m_display.m_surface;
        std::string pixels(static_cast<const char*>(surface->pixels),
                           static_cast<size_t>(surface->pitch) * surface->h);
        m_display.EndFrame();
        return pixels;
    };
    std::string shortPrompt = frame("END");
    std::string overflowing = frame(std::string(300, 'x') + "END");
    EXPECT_EQ(overflowing, frame(std::string(900, 'x') + "END"));
    EXPECT_NE(overflowing, shortPrompt);
    EXPECT_NE(overflowing, frame(std::string(300, 'x') + "ENF"));
}

TEST_F(Find, ReadBookSearchesAndGoesTo) {
    const std::string text = NumberedText(3000, {40, 2500});
    WriteFile("books/Hay.txt", text);
    // Paginated and saved before, so that leaving the book stores the page
    // shown (the queued keys leave no idle time to paginate in).
    NormalText stream("books/Hay.txt");
    TextRenderer* r = new TextRenderer(&m_fonts, &m_display, &stream);
    ApplySettings(r, &m_config);
    r->PaginateNext();
    int32_t second = PageOfText(r, text, "Line 2500 ");
    while (!r->Complete())
        r->PaginateNext();
    ASSERT_TRUE(r->SaveIndex("Hay.ind"));
    delete r;
    ASSERT_GT(second, 10);

    PushTyped(SDLK_SLASH, '/');
    PushText("qr");
    PushTyped(SDLK_BACKSPACE, 8);
    PushTyped(SDLK_BACKSPACE, 8);
    PushText("needle in");
    PushTyped(SDLK_RETURN, 13);
    PushTyped(SDLK_n, 'n');
    PushTyped(SDLK_ESCAPE, 27);
    EXPECT_EQ("8\n", Read("books/Hay.txt"));
    EXPECT_EQ(0, m_display.m_orientation);
    EXPECT_EQ(second, StoredPage("Hay.ind"));

    SetUp();
    PushTyped(SDLK_g, 'g');
    PushText("4");
    PushTyped(SDLK_RETURN, 13);
    PushTyped(SDLK_q, 'q');
    EXPECT_EQ("8\n", Read("books/Hay.txt"));
    EXPECT_EQ(4, StoredPage("Hay.ind"));

    SetUp();
    PushTyped(SDLK_g, 'g');
    PushText("9");
    PushTyped(SDLK_ESCAPE, 27);
    PushTyped(SDLK_RIGHT, 0);
    PushTyped(SDLK_ESCAPE, 27);
    EXPECT_EQ("8\n", Read("books/Hay.txt"));
    EXPECT_EQ(5, StoredPage("Hay.ind"));
}

}  // namespace

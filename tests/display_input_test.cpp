// Keys and window events to commands, with events pushed into SDL's queue
// on the dummy video driver.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <chrono>
#include <climits>
#include <csignal>
#include <thread>

#include "display/display.h"

namespace {

class Input : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        m_display.Open();
        g_resizePending = false;
        DrainQueue();
    }
    void TearDown() override {
        g_resizePending = false;
        SDL_Quit();
    }

    static void DrainQueue() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }
    static void PushKey(SDLKey key, uint8_t type = SDL_KEYDOWN, SDLMod mod = KMOD_NONE,
                        uint16_t unicode = 0) {
        SDL_Event event = {};
        event.type = type;
        event.key.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        event.key.keysym.unicode = unicode;
        ASSERT_EQ(0, SDL_PushEvent(&event));
    }
    static void PushResize(int w, int h) {
        SDL_Event event = {};
        event.type = SDL_VIDEORESIZE;
        event.resize.w = w;
        event.resize.h = h;
        ASSERT_EQ(0, SDL_PushEvent(&event));
    }
    static void PushQuit() {
        SDL_Event event = {};
        event.type = SDL_QUIT;
        ASSERT_EQ(0, SDL_PushEvent(&event));
    }

    Display m_display;
};

struct KeyCase {
    SDLKey key;
    Command command;
};

TEST_F(Input, EveryKeyOfTheTable) {
    const KeyCase cases[] = {
        {SDLK_UP, CMD_PREV_CHAPTER},   {SDLK_LEFT, CMD_PREV_PAGE},  {SDLK_BACKSPACE, CMD_PREV_PAGE},
        {SDLK_DOWN, CMD_NEXT_CHAPTER}, {SDLK_RIGHT, CMD_NEXT_PAGE}, {SDLK_SPACE, CMD_NEXT_PAGE},
        {SDLK_HOME, CMD_FIRST_PAGE},   {SDLK_END, CMD_LAST_PAGE},   {SDLK_F1, CMD_MENU},
    };
    for (SDLMod mod : {KMOD_NONE, KMOD_LSHIFT, static_cast<SDLMod>(KMOD_RSHIFT | KMOD_CAPS)}) {
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "key " << c.key << " mod " << mod);
            PushKey(c.key, SDL_KEYDOWN, mod);
            EXPECT_EQ(c.command, PollCommand(&m_display));
            EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
            EXPECT_EQ(0, m_display.m_orientation);
        }
    }
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_VIDEO));  // only the quit keys shut SDL down
}

// Page Down and Page Up turn the page in the reading loop, which asks for
// its own keys; the table alone (the book menu's) drops them.
TEST_F(Input, PageKeysTurnThePageOfTheReadingLoop) {
    const KeyCase cases[] = {
        {SDLK_PAGEDOWN, CMD_NEXT_PAGE}, {SDLK_KP3, CMD_NEXT_PAGE},
        {SDLK_PAGEUP, CMD_PREV_PAGE},   {SDLK_KP9, CMD_PREV_PAGE},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        PushKey(c.key);
        EXPECT_EQ(c.command, ReadCommand(&m_display, INPUT_FIND_KEYS, nullptr));
        PushKey(c.key);
        EXPECT_EQ(CMD_NONE, ReadCommand(&m_display, 0, nullptr));
        EXPECT_EQ(CMD_NONE, ReadCommand(&m_display, 0, nullptr));
    }
}

TEST_F(Input, EmptyQueueReturnsNoneAtOnce) {
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
}

TEST_F(Input, UnknownKeysAndReleasesAreDropped) {
    for (SDLKey key : {SDLK_a, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_KP_ENTER, SDLK_KP8, SDLK_KP2,
                       SDLK_RETURN, SDLK_F2, SDLK_LSHIFT, SDLK_TAB, SDLK_SLASH, SDLK_n, SDLK_g}) {
        PushKey(key);
    }
    PushKey(SDLK_RIGHT, SDL_KEYUP);
    PushKey(SDLK_q, SDL_KEYUP);
    PushKey(SDLK_r, SDL_KEYUP);
    PushKey(SDLK_HOME);
    EXPECT_EQ(CMD_FIRST_PAGE, PollCommand(&m_display));
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
    EXPECT_EQ(0, m_display.m_orientation);
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_VIDEO));
}

TEST_F(Input, EventsAfterACommandStayQueued) {
    PushKey(SDLK_LEFT);
    PushKey(SDLK_END);
    EXPECT_EQ(CMD_PREV_PAGE, PollCommand(&m_display));
    EXPECT_EQ(CMD_LAST_PAGE, PollCommand(&m_display));
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
}

TEST_F(Input, QuitKeysShutSdlDown) {
    for (SDLKey key : {SDLK_ESCAPE, SDLK_q}) {
        for (SDLMod mod : {KMOD_NONE, KMOD_LSHIFT}) {
            SCOPED_TRACE(testing::Message() << "key " << key << " mod " << mod);
            PushKey(key, SDL_KEYDOWN, mod);
            EXPECT_EQ(CMD_QUIT, PollCommand(&m_display));
            EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_EVERYTHING));
            m_display.Open();
        }
    }
}

// The window's close button, and SIGINT and SIGTERM, which SDL turns into
// the same event, end the program as Escape does.
TEST_F(Input, QuitEventShutsSdlDown) {
    PushKey(SDLK_a);
    PushQuit();
    PushKey(SDLK_HOME);
    EXPECT_EQ(CMD_QUIT, PollCommand(&m_display));
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_EVERYTHING));
    m_display.Open();
    PushQuit();
    uint32_t character = 0;
    EXPECT_EQ(CMD_QUIT, ReadCommand(&m_display, INPUT_TEXT | INPUT_WAIT, &character));
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_EVERYTHING));
    m_display.Open();
}

// SDL takes over only signals left at their default (a shell may start a
// background job with SIGINT ignored), so the test sets them so first. The
// event is polled for a bounded time rather than waited for.
TEST_F(Input, SignalsBecomeTheQuitEvent) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        SDL_Quit();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        m_display.Open();
        ASSERT_EQ(0, raise(signal));
        Command command = CMD_NONE;
        for (int i = 0; i < 200 && command == CMD_NONE; i++) {
            command = PollCommand(&m_display);
            if (command == CMD_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(CMD_QUIT, command);
        m_display.Open();
    }
}

// A key that arrives while the call rests in the event wait is answered.
TEST_F(Input, WaitCommandAnswersAKeyThatArrivesLater) {
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = SDLK_a;  // unmapped: the wait goes on
        SDL_PushEvent(&event);
        event.key.keysym.sym = SDLK_END;
        SDL_PushEvent(&event);
    });
    EXPECT_EQ(CMD_LAST_PAGE, WaitCommand(&m_display));
    later.join();
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
}

// A resize read by the waiting call is applied at once instead of waiting
// for one more event; queued keys still come first.
TEST_F(Input, WaitCommandAppliesAResizeWhenTheQueueRunsDry) {
    PushResize(805, 700);
    PushKey(SDLK_HOME);
    EXPECT_EQ(CMD_FIRST_PAGE, WaitCommand(&m_display));
    EXPECT_EQ(CMD_RELAYOUT, WaitCommand(&m_display));
    EXPECT_EQ(800, m_display.m_physWidth);
    PushResize(640, 480);
    EXPECT_EQ(CMD_RELAYOUT, WaitCommand(&m_display));
    EXPECT_EQ(640, m_display.m_physWidth);
    EXPECT_FALSE(g_resizePending);
}

struct FindKeyCase {
    SDLKey key;
    SDLMod mod;
    uint16_t unicode;
    Command command;
};

// The find keys come only to a caller that asks for them; the keys of the
// table keep their commands.
TEST_F(Input, FindKeysOnlyWhenAskedFor) {
    const FindKeyCase cases[] = {
        {SDLK_SLASH, KMOD_NONE, 0, CMD_SEARCH},      {SDLK_SLASH, KMOD_NONE, '/', CMD_SEARCH},
        {SDLK_7, KMOD_LSHIFT, '/', CMD_SEARCH},      {SDLK_n, KMOD_NONE, 0, CMD_SEARCH_NEXT},
        {SDLK_n, KMOD_LSHIFT, 0, CMD_SEARCH_PREV},   {SDLK_n, KMOD_NONE, 'n', CMD_SEARCH_NEXT},
        {SDLK_n, KMOD_CAPS, 'N', CMD_SEARCH_PREV},   {SDLK_g, KMOD_NONE, 'g', CMD_GOTO},
        {SDLK_g, KMOD_RSHIFT, 0, CMD_GOTO},          {SDLK_q, KMOD_NONE, 'q', CMD_QUIT},
        {SDLK_SPACE, KMOD_NONE, ' ', CMD_NEXT_PAGE}, {SDLK_a, KMOD_NONE, 'a', CMD_NONE},
        // Text size and colours: + (Shift and =), = and the keypad's +; -
        // and the keypad's -; t, also with Shift or Caps Lock.
        {SDLK_EQUALS, KMOD_LSHIFT, '+', CMD_LARGER}, {SDLK_EQUALS, KMOD_NONE, '=', CMD_LARGER},
        {SDLK_EQUALS, KMOD_NONE, 0, CMD_LARGER},     {SDLK_PLUS, KMOD_NONE, 0, CMD_LARGER},
        {SDLK_KP_PLUS, KMOD_NONE, 0, CMD_LARGER},    {SDLK_KP_PLUS, KMOD_NONE, '+', CMD_LARGER},
        {SDLK_MINUS, KMOD_NONE, '-', CMD_SMALLER},   {SDLK_MINUS, KMOD_NONE, 0, CMD_SMALLER},
        {SDLK_KP_MINUS, KMOD_NONE, 0, CMD_SMALLER},  {SDLK_t, KMOD_NONE, 't', CMD_COLOURS},
        {SDLK_t, KMOD_LSHIFT, 0, CMD_COLOURS},       {SDLK_t, KMOD_CAPS, 'T', CMD_COLOURS},
        {SDLK_KP_MULTIPLY, KMOD_NONE, 0, CMD_NONE},  {SDLK_MINUS, KMOD_LSHIFT, '_', CMD_NONE},
        // Bookmarks: b, and B (b with Shift or Caps Lock) for the list.
        {SDLK_b, KMOD_NONE, 'b', CMD_BOOKMARK},      {SDLK_b, KMOD_NONE, 0, CMD_BOOKMARK},
        {SDLK_b, KMOD_LSHIFT, 0, CMD_BOOKMARKS},     {SDLK_b, KMOD_CAPS, 'B', CMD_BOOKMARKS},
        {SDLK_b, KMOD_LSHIFT, 'B', CMD_BOOKMARKS},
        {SDLK_c, KMOD_NONE, 'c', CMD_CONTENTS},      {SDLK_c, KMOD_NONE, 0, CMD_CONTENTS},
    };
    for (const FindKeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " unicode " << c.unicode);
        PushKey(c.key, SDL_KEYDOWN, c.mod, c.unicode);
        EXPECT_EQ(c.command, ReadCommand(&m_display, INPUT_FIND_KEYS, nullptr));
        if (c.command == CMD_QUIT) m_display.Open();
        PushKey(c.key, SDL_KEYDOWN, c.mod, c.unicode);
        Command plain = c.command >= CMD_SEARCH ? CMD_NONE : c.command;
        EXPECT_EQ(plain, PollCommand(&m_display));
        if (plain == CMD_QUIT) m_display.Open();
    }
}

struct TextKeyCase {
    SDLKey key;
    SDLMod mod;
    uint16_t unicode;
    uint32_t character;  // 0: the key is dropped
};

// In a prompt every key types: q, r and Escape neither quit nor rotate.
TEST_F(Input, PromptKeysType) {
    const TextKeyCase cases[] = {
        {SDLK_q, KMOD_NONE, 'q', 'q'},
        {SDLK_r, KMOD_NONE, 'r', 'r'},
        {SDLK_n, KMOD_LSHIFT, 'N', 'N'},
        {SDLK_e, KMOD_NONE, 0xE9, 0xE9},
        {SDLK_WORLD_0, KMOD_NONE, 0x3A9, 0x3A9},
        {SDLK_a, KMOD_LSHIFT, 0, 'A'},
        {SDLK_5, KMOD_NONE, 0, '5'},
        {SDLK_EQUALS, KMOD_LSHIFT, '+', '+'},
        {SDLK_EQUALS, KMOD_NONE, 0, '='},
        {SDLK_KP_PLUS, KMOD_NONE, 0, '+'},
        {SDLK_KP_MINUS, KMOD_NONE, 0, '-'},
        {SDLK_MINUS, KMOD_NONE, '-', '-'},
        {SDLK_t, KMOD_NONE, 't', 't'},
        {SDLK_b, KMOD_NONE, 'b', 'b'},
        {SDLK_b, KMOD_LSHIFT, 'B', 'B'},
        {SDLK_c, KMOD_NONE, 'c', 'c'},
        {SDLK_BACKSPACE, KMOD_NONE, 8, TEXT_BACKSPACE},
        {SDLK_RETURN, KMOD_NONE, 13, TEXT_ENTER},
        {SDLK_KP_ENTER, KMOD_NONE, 13, TEXT_ENTER},
        {SDLK_ESCAPE, KMOD_NONE, 27, TEXT_ESCAPE},
        {SDLK_F1, KMOD_NONE, 0, 0},
        {SDLK_RIGHT, KMOD_NONE, 0, 0},
        {SDLK_TAB, KMOD_NONE, 9, 0},
    };
    for (const TextKeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " unicode " << c.unicode);
        PushKey(c.key, SDL_KEYDOWN, c.mod, c.unicode);
        uint32_t character = 0;
        Command command = ReadCommand(&m_display, INPUT_TEXT, &character);
        EXPECT_EQ(c.character ? CMD_TEXT : CMD_NONE, command);
        EXPECT_EQ(c.character, character);
        EXPECT_EQ(0, m_display.m_orientation);
    }
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_VIDEO));
}

// Over a list every key goes to it: Escape closes it without quitting,
// q and r neither quit nor rotate, and characters come as themselves.
TEST_F(Input, ListKeys) {
    const TextKeyCase cases[] = {
        {SDLK_UP, KMOD_NONE, 0, LIST_UP},
        {SDLK_KP8, KMOD_NONE, '8', LIST_UP},
        {SDLK_DOWN, KMOD_NONE, 0, LIST_DOWN},
        {SDLK_HOME, KMOD_NONE, 0, LIST_HOME},
        {SDLK_END, KMOD_NONE, 0, LIST_END},
        {SDLK_PAGEUP, KMOD_NONE, 0, LIST_PAGE_UP},
        {SDLK_KP9, KMOD_NONE, 0, LIST_PAGE_UP},
        {SDLK_PAGEDOWN, KMOD_NONE, 0, LIST_PAGE_DOWN},
        {SDLK_KP3, KMOD_NONE, 0, LIST_PAGE_DOWN},
        {SDLK_RETURN, KMOD_NONE, 13, LIST_ENTER},
        {SDLK_KP_ENTER, KMOD_NONE, 13, LIST_ENTER},
        {SDLK_DELETE, KMOD_NONE, 127, LIST_DELETE},
        {SDLK_KP_PERIOD, KMOD_NONE, 0, LIST_DELETE},
        {SDLK_BACKSPACE, KMOD_NONE, 8, LIST_DELETE},
        {SDLK_ESCAPE, KMOD_NONE, 27, LIST_CLOSE},
        {SDLK_RIGHT, KMOD_NONE, 0, LIST_RIGHT},
        {SDLK_SPACE, KMOD_NONE, ' ', ' '},
        {SDLK_b, KMOD_LSHIFT, 'B', 'B'},
        {SDLK_b, KMOD_LSHIFT, 0, 'B'},
        {SDLK_c, KMOD_NONE, 'c', 'c'},
        {SDLK_q, KMOD_NONE, 'q', 'q'},
        {SDLK_r, KMOD_NONE, 'r', 'r'},
        {SDLK_F1, KMOD_NONE, 0, 0},
        {SDLK_LEFT, KMOD_NONE, 0, 0},
    };
    for (const TextKeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " unicode " << c.unicode);
        PushKey(c.key, SDL_KEYDOWN, c.mod, c.unicode);
        uint32_t character = 0;
        Command command = ReadCommand(&m_display, INPUT_LIST, &character);
        EXPECT_EQ(c.character ? CMD_LIST : CMD_NONE, command);
        EXPECT_EQ(c.character, character);
        EXPECT_EQ(0, m_display.m_orientation);
    }
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_VIDEO));
}

TEST_F(Input, FourRotations) {
    const int sizes[][2] = {{680, 600}, {600, 680}, {680, 600}, {600, 680}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        PushKey(SDLK_r, SDL_KEYDOWN, i == 2 ? KMOD_LSHIFT : KMOD_NONE);
        EXPECT_EQ(CMD_RELAYOUT, PollCommand(&m_display));
        EXPECT_EQ((i + 1) & 3, m_display.m_orientation);
        EXPECT_EQ(sizes[i][0], m_display.m_width);
        EXPECT_EQ(sizes[i][1], m_display.m_height);
        EXPECT_EQ(600, m_display.m_surface->w);  // the window itself is not touched
    }
    EXPECT_EQ(&FillRect0, FillRect);
}

TEST_F(Input, RotationFromOutOfRangeOrientationWraps) {
    // ROTATION is read with atoi, so any int can stand here.
    const int cases[][2] = {{7, 0}, {INT_MAX, 0}, {-1, 0}, {2, 3}, {INT_MIN, 1}};
    for (const auto& c : cases) {
        m_display.SetOrientation(c[0]);
        PushKey(SDLK_r);
        EXPECT_EQ(CMD_RELAYOUT, PollCommand(&m_display));
        EXPECT_EQ(c[1], m_display.m_orientation) << c[0];
    }
    EXPECT_EQ(&FillRect1, FillRect);
}

TEST_F(Input, ResizeThenSpace) {
    PushResize(805, 700);
    PushKey(SDLK_SPACE);
    PushKey(SDLK_END);
    EXPECT_EQ(CMD_NEXT_PAGE, PollCommand(&m_display));
    EXPECT_EQ(600, m_display.m_surface->w);
    EXPECT_EQ(600, m_display.m_physWidth);
    EXPECT_TRUE(g_resizePending);

    // Applied before the queued End is looked at.
    EXPECT_EQ(CMD_RELAYOUT, PollCommand(&m_display));
    EXPECT_EQ(800, m_display.m_surface->w);
    EXPECT_EQ(700, m_display.m_surface->h);
    EXPECT_EQ(800, m_display.m_physWidth);
    EXPECT_EQ(700, m_display.m_physHeight);
    EXPECT_EQ(800, m_display.m_width);
    EXPECT_EQ(800, g_physWidth);
    EXPECT_EQ(700, g_physHeight);
    EXPECT_FALSE(g_resizePending);
    EXPECT_EQ(CMD_LAST_PAGE, PollCommand(&m_display));
}

TEST_F(Input, TwoResizesApplyTheLastOnce) {
    PushResize(640, 480);
    PushResize(700, 500);
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
    EXPECT_EQ(600, m_display.m_surface->w);
    EXPECT_EQ(CMD_RELAYOUT, PollCommand(&m_display));
    EXPECT_EQ(696, m_display.m_surface->w);
    EXPECT_EQ(500, m_display.m_surface->h);
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
}

TEST_F(Input, ResizeKeepsTheOrientation) {
    m_display.SetOrientation(1);
    PushResize(803, 500);
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
    EXPECT_EQ(CMD_RELAYOUT, PollCommand(&m_display));
    EXPECT_EQ(1, m_display.m_orientation);
    EXPECT_EQ(500, m_display.m_width);
    EXPECT_EQ(800, m_display.m_height);
    EXPECT_EQ(&FillRect1, FillRect);

    // The new surface is drawn on whole: logical (0, 0) is the top right.
    m_display.BeginFrame();
    FillRect(0, 0, m_display.m_width, m_display.m_height, 0);
    FillRect(0, 0, 1, 1, 255);
    m_display.EndFrame();
    const uint8_t* pixels = static_cast<const uint8_t*>(m_display.m_surface->pixels);
    EXPECT_EQ(0, pixels[799 * 2] | pixels[799 * 2 + 1]);
    EXPECT_EQ(0xFF, pixels[798 * 2]);
}

// A width below 8 is cut to 0, which SDL reads as "keep the current width";
// the display then follows the surface it really got.
TEST_F(Input, ResizeNarrowerThanEightFollowsTheSurface) {
    PushResize(5, 300);
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
    EXPECT_EQ(CMD_RELAYOUT, PollCommand(&m_display));
    EXPECT_EQ(m_display.m_surface->w, m_display.m_physWidth);
    EXPECT_EQ(300, m_display.m_physHeight);
    EXPECT_EQ(m_display.m_surface->w, g_physWidth);
}

TEST(InputFailure, RefusedModeEndsWithSdlMessage) {
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 0);
            Display display;
            display.Open();
            g_resizePending = true;
            // SDL refuses a size it cannot have before its driver is asked.
            g_resizeWidth = 600;
            g_resizeHeight = -5;
            PollCommand(&display);
        },
        testing::ExitedWithCode(1), "^Couldn't set mode: Invalid width or height\n$");
}

}  // namespace

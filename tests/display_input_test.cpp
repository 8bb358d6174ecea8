// Keys and window events to commands, with events pushed into SDL's queue
// on the dummy video driver.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <climits>

#include "display.h"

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
    static void PushKey(SDLKey key, uint8_t type = SDL_KEYDOWN, SDLMod mod = KMOD_NONE) {
        SDL_Event event = {};
        event.type = type;
        event.key.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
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

TEST_F(Input, EmptyQueueReturnsNoneAtOnce) {
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
    EXPECT_EQ(CMD_NONE, PollCommand(&m_display));
}

TEST_F(Input, UnknownKeysReleasesAndCloseRequestsAreDropped) {
    for (SDLKey key : {SDLK_a, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_KP_ENTER, SDLK_KP8, SDLK_RETURN,
                       SDLK_F2, SDLK_LSHIFT, SDLK_TAB}) {
        PushKey(key);
    }
    PushKey(SDLK_RIGHT, SDL_KEYUP);
    PushKey(SDLK_q, SDL_KEYUP);
    PushKey(SDLK_r, SDL_KEYUP);
    PushQuit();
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

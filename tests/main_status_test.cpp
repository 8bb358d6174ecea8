// The status line and the assertions: what reaches the screen or standard
// error, the wait for a mapped key, and the exit status 0.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "display/display.h"
#include "viewer/main.h"
#include "test_keys.h"
#include "test_support.h"
#include "type/type.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

void PushKey(SDLKey key) {
    ASSERT_TRUE(PushKeyDown(key));
}

class StatusLine : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override {
        g_display = nullptr;
        SDL_Quit();
    }
    // Opens the window and registers it, as start-up does.
    Display* OpenDisplay() {
        display.Open();
        g_display = &display;
        return &display;
    }
    // The palette colour that logical pixel (x, y) shows.
    uint16_t Logical(int x, int y) const {
        const SDL_Surface* s = display.m_surface;
        int column = x, row = y;
        switch (display.m_orientation) {
            case 1:
                column = s->w - 1 - y, row = x;
                break;
            case 2:
                column = s->w - 1 - x, row = s->h - 1 - y;
                break;
            case 3:
                column = y, row = s->h - 1 - x;
                break;
        }
        return static_cast<const uint16_t*>(s->pixels)[row * (s->pitch / 2) + column];
    }
    // The whole logical page holds `text` in the built-in font at the top
    // left corner and palette entry 0 everywhere else.
    void ExpectStatusOnScreen(const char* text) {
        int length = static_cast<int>(strlen(text));
        for (int y = 0; y < display.m_height; y++) {
            for (int x = 0; x < display.m_width; x++) {
                int index = 0;
                if (y < 8 && x < 5 * length) {
                    int cell = static_cast<uint8_t>(text[x / 5]) - 32;
                    index = BuiltinFont[FONT_HEADER_SIZE + y * 480 + cell * 5 + x % 5];
                }
                ASSERT_EQ(Logical(x, y), Palette[index]) << text << " at " << x << "," << y;
            }
        }
    }
    void Paint(int colourIndex) {
        display.BeginFrame();
        FillRect(0, 0, display.m_width, display.m_height, colourIndex);
        display.EndFrame();
    }
    Display display = {};
};

TEST_F(StatusLine, BeforeTheDisplayTheTextGoesToStandardError) {
    ASSERT_EQ(g_display, nullptr);
    CaptureStderr();
    EXPECT_EQ(ShowStatus("Reading config", true), 1);  // returns at once despite the wait
    std::string err = GetCapturedStderr();
    ASSERT_GE(err.size(), strlen("Reading config"));
    EXPECT_EQ(err.substr(err.size() - strlen("Reading config")), "Reading config");  // no line feed
    EXPECT_NE(g_builtinFont, nullptr);  // built on the way
}

TEST_F(StatusLine, ClearsTheScreenAndDrawsAtTheTopLeft) {
    OpenDisplay();
    Paint(128);  // a previous page
    EXPECT_EQ(ShowStatus("Loading fonts", false), 1);
    ExpectStatusOnScreen("Loading fonts");
}

TEST_F(StatusLine, FollowsTheOrientation) {
    OpenDisplay();
    for (int orientation = 1; orientation < 4; orientation++) {
        display.SetOrientation(orientation);
        Paint(200);
        ShowStatus("Ag,", false);
        ExpectStatusOnScreen("Ag,");
    }
}

TEST_F(StatusLine, WaitEndsAtTheFirstKeyThatMapsToACommand) {
    OpenDisplay();
    PushKey(SDLK_a);  // maps to nothing
    PushKey(SDLK_F2);
    PushKey(SDLK_SPACE);
    PushKey(SDLK_HOME);
    EXPECT_EQ(ShowStatus("wait", true), 1);
    // Space ended the wait; Home is still queued behind it.
    EXPECT_EQ(PollCommand(&display), CMD_FIRST_PAGE);
    EXPECT_EQ(PollCommand(&display), CMD_NONE);
}

TEST_F(StatusLine, AssertionBeforeTheDisplayExitsWithZero) {
    EXPECT_EXIT(AssertFail("display", ".\\src\\main", 338), testing::ExitedWithCode(0),
                "\\*\\*ASSERT: 'display' failed in \\.\\\\src\\\\main\\(338\\)$");
    EXPECT_EXIT(AssertMessage("Coudn't read book directory", ".\\src\\main", 401),
                testing::ExitedWithCode(0),
                "\\*\\*ASSERT: 'Coudn't read book directory' in \\.\\\\src\\\\main\\(401\\)$");
}

// On screen the assertion waits: keys that map to nothing pass, Space ends
// it, and the process ends with status 0. At exit the child reports whether
// the screen shows exactly the message and the queue still holds the key
// pushed after Space.
const char* g_expectedScreen = nullptr;
Display g_assertDisplay;

void ReportScreenAtExit() {
    const SDL_Surface* s = g_assertDisplay.m_surface;
    const uint16_t* pixels = static_cast<const uint16_t*>(s->pixels);
    int length = static_cast<int>(strlen(g_expectedScreen));
    bool same = true;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 5 * length + 5; x++) {
            int index = 0;
            if (x < 5 * length) {
                int cell = static_cast<uint8_t>(g_expectedScreen[x / 5]) - 32;
                index = BuiltinFont[FONT_HEADER_SIZE + y * 480 + cell * 5 + x % 5];
            }
            same = same && pixels[y * (s->pitch / 2) + x] == Palette[index];
        }
    }
    SDL_Event event;
    bool home =
        SDL_PollEvent(&event) && event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_HOME;
    fprintf(stderr, "%s\n%s\n", same ? "SCREEN SHOWS THE MESSAGE" : "SCREEN DIFFERS",
            home ? "QUEUE HOLDS HOME" : "QUEUE DIFFERS");
}

void AssertOnScreen(bool variant) {
    g_assertDisplay.Open();
    ShowFailuresOnScreen();
    g_display = &g_assertDisplay;
    PushKey(SDLK_a);
    PushKey(SDLK_F5);
    PushKey(SDLK_SPACE);
    PushKey(SDLK_HOME);
    g_expectedScreen = variant
                           ? "**ASSERT: 'Coudn't read book directory' in .\\src\\main(401)"
                           : "**ASSERT: 'm_lineWCount < 128' failed in .\\src\\textrenderer(345)";
    atexit(ReportScreenAtExit);
    if (variant) AssertMessage("Coudn't read book directory", ".\\src\\main", 401);
    AssertFail("m_lineWCount < 128", ".\\src\\textrenderer", 345);
}

TEST_F(StatusLine, AssertionOnScreenWaitsForAKeyAndExitsWithZero) {
    const char* report = "SCREEN SHOWS THE MESSAGE\nQUEUE HOLDS HOME\n$";
    EXPECT_EXIT(AssertOnScreen(false), testing::ExitedWithCode(0), report);
    EXPECT_EXIT(AssertOnScreen(true), testing::ExitedWithCode(0), report);
}

}  // namespace

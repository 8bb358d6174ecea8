// Start-up and the library loop: RunViewer in a fresh working directory,
// with keys queued before it starts (SDL is brought up first, so that
// Display::Open finds it running and the queue survives).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "viewer/main.h"
#include "settings/settings.h"
#include "test_keys.h"
#include "test_support.h"

namespace {

const char* const FONT_FILES[] = {"arial14",  "arial14i", "arial14b", "cour14",   "arial18",
                                  "arial18i", "arial18b", "arial24",  "arial24i", "arial24b"};

struct ViewerRun {
    int status;
    std::string out;
    std::string err;
};

class Startup : public testing::Test {
protected:
    Startup() : m_dir(true) {}

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO));
        g_resizePending = false;
        mkdir("books", 0755);
    }
    void TearDown() override {
        delete g_display;  // the viewer never releases its display
        g_display = nullptr;
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
    }

    static void Keys(std::vector<SDLKey> keys) {
        for (SDLKey key : keys)
            ASSERT_TRUE(PushKeyDown(key));
    }
    static ViewerRun RunIt() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ViewerRun run;
        run.status = RunViewer();
        run.err = testing::internal::GetCapturedStderr();
        run.out = testing::internal::GetCapturedStdout();
        return run;
    }
    // Font files in the built-in font's own format, one per name.
    static void WriteFonts(const std::string& skip) {
        mkdir("fonts", 0755);
        std::string image(reinterpret_cast<const char*>(BuiltinFont), sizeof BuiltinFont);
        for (const char* name : FONT_FILES) {
            if (name != skip) WriteFile(std::string("fonts/") + name + ".font", image);
        }
    }

    TempDir m_dir;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST_F(Startup, FirstStartWritesEverySettingAndListsTheBooks) {
    WriteFile("books/a.txt", "Hello.\n");
    Keys({SDLK_ESCAPE});
    ViewerRun run = RunIt();
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));

    std::string cfg = ReadFileOr("quillo.cfg");
    for (const ConfigDefault& setting : CONFIG_DEFAULTS) {
        EXPECT_EQ(1u, Count(cfg, std::string(setting.key) + "=" + setting.value + "\n"))
            << setting.key;
    }
    EXPECT_EQ(0, g_fgCol);
    EXPECT_EQ(0xFFFFFF, g_bgCol);

    // Fonts load per size normal, bold, fixed, italic; the fallback walks
    // the slots in their own order.
    const char* loadOrder[] = {
        "arial14", "arial14b", "cour14", "arial14i",  //
        "arial18", "arial18b", "cour14", "arial18i",  //
        "arial24", "arial24b", "cour14", "arial24i",
    };
    std::string expectedOut;
    for (const char* name : loadOrder) {
        expectedOut += std::string("fonts/ ") + name + " => fonts/" + name + ".font\n";
    }
    EXPECT_EQ(expectedOut, run.out);  // no "%d" line: the menu was left by quitting
    std::string fallback;
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        fallback += "Could not load font " + std::to_string(slot) + "\n";
    }
    std::string lines;
    for (size_t at = 0; (at = run.err.find("Could not load font", at)) != std::string::npos;) {
        size_t end = run.err.find('\n', at) + 1;
        lines += run.err.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(fallback, lines);
    EXPECT_NE(std::string::npos, run.err.find("Reading DIR books/\n"));
    EXPECT_NE(std::string::npos, run.err.find(">>a.txt\n"));
}

// Loaded fonts are never released, so the run that loads real font files
// goes into a child process of its own: repeated runs in this process would
// leave the fonts of earlier runs unreachable. The child's exit status
// carries the result.
TEST_F(Startup, OnlyTheMissingFontFallsBack) {
    WriteFonts("arial18i");
    EXPECT_EXIT(
        {
            Keys({SDLK_q});
            if (!freopen("viewer.err", "w", stderr)) exit(2);
            int status = RunViewer();
            fflush(stderr);
            std::string err = ReadFileOr("viewer.err");
            bool one = Count(err, "Could not load font") == 1;
            bool five = err.find("Could not load font 5\n") != std::string::npos;
            exit(status == 0 && one && five ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Startup, SettingsForColoursAndOrientation) {
    WriteFile("quillo.cfg", "FONT_FGCOL=FF0000\nFONT_BGCOL=\nROTATION=1\n");
    Keys({SDLK_ESCAPE});
    EXPECT_EQ(0, RunIt().status);
    EXPECT_EQ(0xFF0000, g_fgCol);
    EXPECT_EQ(0, g_bgCol);
    EXPECT_EQ(1, g_display->m_orientation);
    EXPECT_EQ(600, g_display->m_height);
}

TEST_F(Startup, MenuBookAndBackUntilQuit) {
    WriteFile("books/a.txt", "A one-page book.\n");
    WriteFile("books/b.txt", "Another one.\n");
    // Choose the first entry, back to a fresh menu, choose again, quit.
    Keys({SDLK_RIGHT, SDLK_F1, SDLK_DOWN, SDLK_SPACE, SDLK_ESCAPE});
    ViewerRun run = RunIt();
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(2u, Count(run.err, "Reading DIR books/\n"));
    EXPECT_EQ(2u, Count(run.err, "SAVENAME:"));
    EXPECT_NE(std::string::npos, run.out.find("9\n8\n"));
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
}

TEST_F(Startup, BookDirectoryWithoutSeparator) {
    WriteFile("quillo.cfg", "BOOK_DIR=books\n");
    WriteFile("books/a.txt", "x\n");
    Keys({SDLK_RIGHT, SDLK_q});
    ViewerRun run = RunIt();
    EXPECT_EQ(0, run.status);
    EXPECT_NE(std::string::npos, run.err.find("Reading DIR books\n"));
    EXPECT_NE(std::string::npos, run.err.find("SAVENAME:booksa.ind\n"));
}

// BOOK_DIR and the name together must fit 127 characters; a longer path is
// refused with a message and the menu comes back.
TEST_F(Startup, TooLongBookPathIsRefused) {
    std::string name(BOOK_PATH_MAX - 6, 'n');  // "books/" + name = 128 characters
    name += ".txt";
    WriteFile("books/" + name, "x\n");
    Keys({SDLK_RIGHT, SDLK_SPACE, SDLK_ESCAPE});  // choose, dismiss, quit in the menu
    ViewerRun run = RunIt();
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(2u, Count(run.err, "Reading DIR books/\n"));
    EXPECT_EQ(0u, Count(run.err, "SAVENAME:"));
}

TEST_F(Startup, EscapeOnTheTooLongPathNoticeEndsTheProgram) {
    std::string name(BOOK_PATH_MAX, 'n');
    WriteFile("books/" + name, "x\n");
    Keys({SDLK_RIGHT, SDLK_ESCAPE, SDLK_RIGHT});
    ViewerRun run = RunIt();
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(1u, Count(run.err, "Reading DIR books/\n"));
}

TEST_F(Startup, NoBookDirectoryAsserts) {
    rmdir("books");
    EXPECT_EXIT(
        {
            Keys({SDLK_SPACE});
            RunViewer();
        },
        testing::ExitedWithCode(0), "No books/\n");
}

}  // namespace

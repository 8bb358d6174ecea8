// The listing of the book directory and the book menu, drawn on the dummy
// video driver with keys pushed into SDL's queue.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "display/display.h"
#include "viewer/main.h"
#include "viewer/main_dirlist.h"
#include "test_keys.h"
#include "test_support.h"

namespace {

std::vector<std::string> Names(char** list) {
    std::vector<std::string> names;
    for (char** name = list; *name; name++)
        names.push_back(*name);
    return names;
}

// The order in which the file system itself returns the entries.
std::vector<std::string> ReaddirOrder(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    while (struct dirent* entry = readdir(dir))
        names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

TEST(DirList, YieldsEveryEntryInReaddirOrder) {
    TempDir dir;
    WriteFile(dir.File("a.txt"), "a");
    WriteFile(dir.File(".hidden"), "h");
    mkdir(dir.File("sub").c_str(), 0755);
    DirList* list = OpenDirList((dir.path() + "/*").c_str());
    ASSERT_NE(nullptr, list);
    std::vector<std::string> names;
    while (const char* name = NextDirEntry(list))
        names.push_back(name);
    CloseDirList(list);
    EXPECT_EQ(ReaddirOrder(dir.path()), names);
    EXPECT_EQ(5u, names.size());
}

TEST(DirList, PatternsAndMissingDirectory) {
    TempDir dir(true);
    WriteFile("here.txt", "x");
    DirList* list = OpenDirList("*");  // the working directory
    ASSERT_NE(nullptr, list);
    std::set<std::string> names;
    while (const char* name = NextDirEntry(list))
        names.insert(name);
    CloseDirList(list);
    EXPECT_EQ((std::set<std::string>{".", "..", "here.txt"}), names);
    EXPECT_EQ(nullptr, OpenDirList("missing/*"));
    EXPECT_EQ(nullptr, OpenDirList("here.txt/*"));  // a file is no directory
    CloseDirList(nullptr);
}

TEST(ListDirectory, SkipsDotNamesButReportsEveryEntry) {
    TempDir dir;
    WriteFile(dir.File("a.txt"), "a");
    WriteFile(dir.File("b.pdb"), "b");
    WriteFile(dir.File(".hidden"), "h");
    mkdir(dir.File("sub").c_str(), 0755);
    testing::internal::CaptureStderr();
    int count = -5;
    char** list = ListDirectory(dir.path().c_str(), &count);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(nullptr, list);

    std::string expected = "Reading DIR " + dir.path() + "\n";
    std::vector<std::string> kept;
    for (const std::string& name : ReaddirOrder(dir.path())) {
        expected += ">>" + name + "\n";
        if (name[0] != '.') kept.push_back(name);
    }
    EXPECT_EQ(expected, err);
    EXPECT_EQ(3, count);
    EXPECT_EQ(kept, Names(list));  // enumeration order, the subdirectory included
    EXPECT_EQ(nullptr, list[3]);
    FreeDirectoryList(list);
}

TEST(ListDirectory, EmptyAndMissingDirectories) {
    TempDir dir;
    int count = -5;
    testing::internal::CaptureStderr();
    char** list = ListDirectory(dir.path().c_str(), &count);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, list[0]);
    FreeDirectoryList(list);

    std::string missing = dir.File("nothing");
    count = 77;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, ListDirectory(missing.c_str(), &count));
    EXPECT_EQ("No " + missing + "\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(77, count);  // left alone on failure

    testing::internal::CaptureStderr();
    list = ListDirectory(dir.path().c_str(), nullptr);  // the count is optional
    testing::internal::GetCapturedStderr();
    EXPECT_NE(nullptr, list);
    FreeDirectoryList(list);
}

// The names of a directory as the menu must list them: enumeration order,
// dot names left out.
std::vector<std::string> ListedOrder(const std::string& directory) {
    std::vector<std::string> order;
    for (const std::string& name : ReaddirOrder(directory)) {
        if (name[0] != '.') order.push_back(name);
    }
    return order;
}

size_t CountLines(const std::string& text, const std::string& prefix) {
    size_t lines = 0, at = 0;
    while (at < text.size()) {
        lines += text.compare(at, prefix.size(), prefix) == 0;
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// A library of a few hundred books is listed whole, far past one screen and
// past the 127 names an earlier fixed table held.
TEST(ListDirectory, KeepsEveryNameOfALargeLibrary) {
    TempDir dir;
    for (int i = 0; i < 300; i++)
        WriteFile(dir.File("book" + std::to_string(i) + ".txt"), "x");
    WriteFile(dir.File(".hidden"), "h");
    int count = 0;
    testing::internal::CaptureStderr();
    char** list = ListDirectory(dir.path().c_str(), &count);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(300, count);
    EXPECT_EQ(ListedOrder(dir.path()), Names(list));
    EXPECT_EQ(nullptr, list[300]);
    EXPECT_EQ(303u, CountLines(err, ">>"));  // ".", ".." and .hidden traced too
    EXPECT_EQ(std::string::npos, err.find("The menu holds"));
    FreeDirectoryList(list);
}

// A directory of more entries than MENU_LIST_MAX: the first MENU_LIST_MAX
// names are kept, every entry is still traced, and one note tells where
// the menu ends.
TEST(ListDirectory, HugeDirectoryIsBounded) {
    TempDir dir;
    const int files = MENU_LIST_MAX + 3;
    for (int i = 0; i < files; i++) {
        int fd = open(dir.File(std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << i;
        close(fd);
    }
    int count = 0;
    testing::internal::CaptureStderr();
    char** list = ListDirectory(dir.path().c_str(), &count);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(MENU_LIST_MAX, count);
    std::vector<std::string> order = ListedOrder(dir.path());
    order.resize(MENU_LIST_MAX);
    EXPECT_TRUE(order == Names(list));  // the first names, in enumeration order
    EXPECT_EQ(size_t(files) + 2, CountLines(err, ">>"));
    std::string note = "The menu holds the first " + std::to_string(MENU_LIST_MAX) +
                       " names; later entries are left out\n";
    EXPECT_EQ(1u, CountLines(err, note));
    // The note follows the trace of the first name left out.
    size_t noteAt = err.find(note);
    ASSERT_NE(std::string::npos, noteAt);
    size_t traced = CountLines(err.substr(0, noteAt), ">>");
    std::vector<std::string> all = ReaddirOrder(dir.path());
    ASSERT_LE(traced, all.size());
    EXPECT_EQ(MENU_LIST_MAX + 1,
              std::count_if(all.begin(), all.begin() + traced,
                            [](const std::string& name) { return name[0] != '.'; }));
    FreeDirectoryList(list);
}

// "%s/*" has room for a directory of 253 characters; a longer one is
// reported as not readable instead of listing what a cut pattern names.
TEST(ListDirectory, DirectoryTooLongForThePattern) {
    TempDir dir;
    std::string path = dir.path();
    while (path.size() < 300) {
        path += "/" + std::string(60, 'd');
        ASSERT_EQ(0, mkdir(path.c_str(), 0755));
    }
    WriteFile(path + "/book.txt", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, ListDirectory(path.c_str(), nullptr));
    EXPECT_EQ("No " + path + "\n", testing::internal::GetCapturedStderr());
}

TEST(BookPath, JoinsWithoutSeparatorAndRefusesTooLong) {
    char path[BOOK_PATH_MAX];
    ASSERT_TRUE(BuildBookPath("books/", "Tale.txt", path));
    EXPECT_STREQ("books/Tale.txt", path);
    ASSERT_TRUE(BuildBookPath("books", "Tale.txt", path));
    EXPECT_STREQ("booksTale.txt", path);

    std::string dir = "books/";
    std::string longest(BOOK_PATH_MAX - 1 - dir.size(), 'n');
    ASSERT_TRUE(BuildBookPath(dir.c_str(), longest.c_str(), path));
    EXPECT_EQ(dir + longest, path);
    std::string tooLong = longest + "x";
    EXPECT_FALSE(BuildBookPath(dir.c_str(), tooLong.c_str(), path));
    EXPECT_STREQ("", path);
}

TEST(MenuGeometry, RowsAndScrolling) {
    EXPECT_EQ(66, MenuRowCount(680));
    EXPECT_EQ(58, MenuRowCount(600));
    EXPECT_EQ(1, MenuRowCount(20));  // a window too small still shows the selection
    EXPECT_EQ(1, MenuRowCount(0));

    struct Case {
        int top, selection, rows, expected;
    } cases[] = {
        {0, 0, 66, 0},     {0, 65, 66, 0}, {0, 66, 66, 1}, {0, 126, 66, 61}, {61, 60, 66, 60},
        {61, 100, 66, 61}, {40, 0, 66, 0}, {5, -1, 66, 0}, {0, 70, 58, 13},  {13, 12, 58, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, MenuScrollTop(c.top, c.selection, c.rows))
            << c.top << " " << c.selection << " " << c.rows;
    }
}

class Menu : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        m_display.Open();
        g_display = &m_display;
        g_resizePending = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }
    void TearDown() override {
        g_display = nullptr;
        g_resizePending = false;
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
    }

    static void PushKey(SDLKey key, int times = 1) { ASSERT_TRUE(PushKeyDown(key, times)); }

    // Physical pixel of the last frame (orientation 0: logical = physical).
    uint16_t Pixel(int x, int y) const {
        const SDL_Surface* s = m_display.m_surface;
        return static_cast<const uint16_t*>(s->pixels)[y * (s->pitch / 2) + x];
    }
    static uint16_t RampEntry(int32_t from, int32_t to, int entry) {
        SetPaletteRamp(from, to);
        return Palette[entry];
    }
    // Pixels of logical row band [y, y + 10) at x >= 16 that are not `paper`.
    int InkIn(int y, uint16_t paper) const {
        int ink = 0;
        for (int row = y; row < y + MENU_ROW_HEIGHT; row++) {
            for (int x = MENU_TEXT_X; x < MENU_TEXT_X + 60; x++)
                ink += Pixel(x, row) != paper;
        }
        return ink;
    }

    Display m_display;
};

TEST_F(Menu, UpAndDownClampThenRightOrSpaceChoose) {
    const char* names[] = {"a.txt", "b.pdb", "c.qbk", nullptr};
    char** list = const_cast<char**>(names);
    PushKey(SDLK_DOWN, 5);
    PushKey(SDLK_UP);
    PushKey(SDLK_RIGHT);
    EXPECT_EQ(1, ChooseBook(3, list));

    PushKey(SDLK_UP, 3);  // no wrap-around at the top
    PushKey(SDLK_SPACE);
    EXPECT_EQ(0, ChooseBook(3, list));

    // Every other command only redraws; a new call starts on the first entry.
    PushKey(SDLK_DOWN, 2);
    PushKey(SDLK_LEFT);
    PushKey(SDLK_HOME);
    PushKey(SDLK_END);
    PushKey(SDLK_F1);
    PushKey(SDLK_BACKSPACE);
    PushKey(SDLK_RIGHT);
    EXPECT_EQ(2, ChooseBook(3, list));
    PushKey(SDLK_RIGHT);
    EXPECT_EQ(0, ChooseBook(3, list));
}

TEST_F(Menu, HighlightBarAndRows) {
    const char* names[] = {"alpha.txt", "beta.txt", "gamma.txt", nullptr};
    PushKey(SDLK_DOWN);
    PushKey(SDLK_RIGHT);
    ASSERT_EQ(1, ChooseBook(3, const_cast<char**>(names)));

    uint16_t white = RampEntry(MENU_PAPER, MENU_INK, 0);
    uint16_t bar = RampEntry(MENU_PAPER, MENU_INK, MENU_BAR_ENTRY);
    ASSERT_NE(white, bar);
    for (int y = MENU_TOP + MENU_ROW_HEIGHT; y < MENU_TOP + 2 * MENU_ROW_HEIGHT; y++) {
        EXPECT_EQ(bar, Pixel(0, y)) << y;
        EXPECT_EQ(bar, Pixel(DISPLAY_WIDTH - 1, y)) << y;
    }
    EXPECT_EQ(white, Pixel(0, MENU_TOP + MENU_ROW_HEIGHT - 1));
    EXPECT_EQ(white, Pixel(0, MENU_TOP + 2 * MENU_ROW_HEIGHT));
    EXPECT_EQ(white, Pixel(DISPLAY_WIDTH / 2, 5));

    // Each row has its text from x = 16; the selected row's glyphs are drawn
    // through the ramp that starts at 0xE0E0E0, the others on white.
    EXPECT_GT(InkIn(MENU_TOP, white), 0);
    EXPECT_GT(InkIn(MENU_TOP + 2 * MENU_ROW_HEIGHT, white), 0);
    int barRow = MENU_TOP + MENU_ROW_HEIGHT;
    EXPECT_GT(InkIn(barRow, bar), 0);
    uint16_t darkest = RampEntry(MENU_BAR_PAPER, MENU_INK, 255);
    bool darkGlyph = false;
    for (int y = barRow; y < barRow + MENU_ROW_HEIGHT; y++) {
        for (int x = MENU_TEXT_X; x < MENU_TEXT_X + 60; x++)
            darkGlyph |= Pixel(x, y) == darkest;
    }
    EXPECT_TRUE(darkGlyph);
    for (int x = 0; x < MENU_TEXT_X; x++)
        EXPECT_EQ(white, Pixel(x, MENU_TOP + 4));
}

TEST_F(Menu, ScrollsToKeepTheSelectionVisible) {
    std::vector<std::string> storage;
    for (int i = 0; i < 100; i++)
        storage.push_back("book" + std::to_string(i));
    std::vector<char*> names;
    for (std::string& s : storage)
        names.push_back(&s[0]);
    names.push_back(nullptr);

    PushKey(SDLK_DOWN, 80);
    PushKey(SDLK_RIGHT);
    ASSERT_EQ(80, ChooseBook(100, names.data()));
    uint16_t bar = RampEntry(MENU_PAPER, MENU_INK, MENU_BAR_ENTRY);
    // 66 rows fit: entry 80 is shown in the last row, entry 15 in the first.
    int lastRow = MENU_TOP + MENU_ROW_HEIGHT * 65;
    EXPECT_EQ(bar, Pixel(0, lastRow));
    EXPECT_EQ(bar, Pixel(0, lastRow + MENU_ROW_HEIGHT - 1));
    EXPECT_NE(bar, Pixel(0, MENU_TOP));

    // Up from there moves the bar within the page before the page moves.
    PushKey(SDLK_DOWN, 80);
    PushKey(SDLK_UP, 3);
    PushKey(SDLK_RIGHT);
    ASSERT_EQ(77, ChooseBook(100, names.data()));
    EXPECT_EQ(bar, Pixel(0, MENU_TOP + MENU_ROW_HEIGHT * 62));
}

TEST_F(Menu, TurnedScreenHasFewerRows) {
    std::vector<std::string> storage;
    for (int i = 0; i < 70; i++)
        storage.push_back("n" + std::to_string(i));
    std::vector<char*> names;
    for (std::string& s : storage)
        names.push_back(&s[0]);
    names.push_back(nullptr);
    PushKey(SDLK_DOWN, 3);
    PushKey(SDLK_r);  // the selection is kept across the turn
    PushKey(SDLK_DOWN, 60);
    PushKey(SDLK_RIGHT);
    ASSERT_EQ(63, ChooseBook(70, names.data()));
    ASSERT_EQ(1, m_display.m_orientation);
    ASSERT_EQ(600, m_display.m_height);
    // 58 rows fit; entry 63 sits in logical row 57. Orientation 1 puts
    // logical (x, y) at physical (599 - y, x).
    uint16_t bar = RampEntry(MENU_PAPER, MENU_INK, MENU_BAR_ENTRY);
    int y = MENU_TOP + MENU_ROW_HEIGHT * 57 + 5;
    EXPECT_EQ(bar, Pixel(DISPLAY_WIDTH - 1 - y, 0));
    EXPECT_EQ(bar, Pixel(DISPLAY_WIDTH - 1 - y, DISPLAY_HEIGHT - 1));
}

TEST_F(Menu, EscapeAndQQuitWithoutDrawingAgain) {
    const char* names[] = {"a.txt", nullptr};
    PushKey(SDLK_DOWN);
    PushKey(SDLK_ESCAPE);
    PushKey(SDLK_RIGHT);  // never read: the menu ends on the quit
    EXPECT_EQ(-1, ChooseBook(1, const_cast<char**>(names)));
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));

    SetUp();
    PushKey(SDLK_q);
    EXPECT_EQ(-1, ChooseBook(1, const_cast<char**>(names)));
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
}

TEST_F(Menu, EmptyListCannotBeLeftButByQuitting) {
    const char* names[] = {nullptr};
    PushKey(SDLK_RIGHT);
    PushKey(SDLK_SPACE);
    PushKey(SDLK_DOWN);
    PushKey(SDLK_RIGHT);
    PushKey(SDLK_UP);
    PushKey(SDLK_SPACE);
    PushKey(SDLK_ESCAPE);
    EXPECT_EQ(-1, ChooseBook(0, const_cast<char**>(names)));
    // Only the Escape at the end of the queue shuts the video system down.
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
}

// The ramp left behind is that of the last entry, whatever is scrolled out
// of view: the status line that follows the menu draws through it.
TEST_F(Menu, RampLeftBehindIsThatOfTheLastEntry) {
    static char name[] = "a.txt";
    char* many[101];
    for (int i = 0; i < 100; i++)
        many[i] = name;
    many[100] = nullptr;
    const struct {
        int count, downs;
        uint16_t paper;
    } cases[] = {{100, 80, 0xFFFF}, {3, 2, 0xE71C}, {3, 0, 0xFFFF}};
    for (const auto& c : cases) {
        for (int i = 0; i < c.downs; i++)
            PushKey(SDLK_DOWN);
        PushKey(SDLK_RIGHT);
        ASSERT_EQ(c.downs, ChooseBook(c.count, many));
        EXPECT_EQ(c.paper, Palette[0]) << c.count << " names, " << c.downs << " downs";
    }
}

// Bytes 1 to 8 switch fonts in DrawText; the menu's table has one font, so
// a switch past it is ignored and the rest of the name still draws.
TEST_F(Menu, FontSwitchBytesInANameStayInsideTheOneFontTable) {
    const char* names[] = {"\x08\x02\x01x",
                           "\x05\x07"
                           "abc",
                           nullptr};
    PushKey(SDLK_RIGHT);
    ASSERT_EQ(0, ChooseBook(2, const_cast<char**>(names)));
    uint16_t white = RampEntry(MENU_PAPER, MENU_INK, 0);
    EXPECT_GT(InkIn(MENU_TOP + MENU_ROW_HEIGHT, white), 0);
}

}  // namespace

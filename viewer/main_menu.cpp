// The book menu and the listing of the book directory behind it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "display/display.h"
#include "viewer/main.h"
#include "viewer/main_dirlist.h"
#include "viewer/main_style.h"
#include "type/type.h"

// The pattern buffer holds "%s/*" for a directory of up to 253 characters.
// A longer directory is reported like one that cannot be opened, rather
// than enumerating whatever a cut pattern would name.
static DirList* OpenBookDirectory(const char* directory) {
    char pattern[MENU_PATTERN_MAX];
    int length = snprintf(pattern, sizeof pattern, "%s/*", directory);
    if (length < 0 || length >= MENU_PATTERN_MAX) return nullptr;
    return OpenDirList(pattern);
}

// The list grows as it fills, so a library of any ordinary size is reachable
// in the menu. The bound keeps a directory of millions of entries from
// taking all memory: past it, and when memory runs out, the entries are
// still traced but no longer kept, and one note says where the menu ends.
// MENU_LIST_MAX names of at most 255 bytes each stay under 30 MB.
char** ListDirectory(const char* directory, int* count) {
    DirList* dir = OpenBookDirectory(directory);
    if (!dir) {
        fprintf(stderr, "No %s\n", directory);
        return nullptr;
    }
    fprintf(stderr, "Reading DIR %s\n", directory);
    NameList names = {};
    bool full = false;
    while (const char* name = NextDirEntry(dir)) {
        fprintf(stderr, ">>%s\n", name);
        if (name[0] == '.' || full) continue;
        if (names.count < MENU_LIST_MAX && AppendName(&names, name)) continue;
        full = true;
        fprintf(stderr, "The menu holds the first %d names; later entries are left out\n",
                names.count);
    }
    CloseDirList(dir);
    int found = names.count;
    char** list = TakeNames(&names);
    if (list && count) *count = found;
    return list;
}

void FreeDirectoryList(char** list) {
    if (!list) return;
    for (char** name = list; *name; name++)
        free(*name);
    free(list);
}

int MenuRowCount(int32_t height) {
    int32_t rows = (height - MENU_TOP) / MENU_ROW_HEIGHT;
    return rows < 1 ? 1 : rows;
}

int MenuScrollTop(int top, int selection, int rows) {
    if (selection < top) top = selection;
    if (selection >= top + rows) top = selection - rows + 1;
    return top < 0 ? 0 : top;
}

struct MenuColours {
    int32_t paper;
    int32_t ink;
    int32_t barPaper;  // entry MENU_BAR_ENTRY of the paper-to-ink ramp
};

// The menu follows the colour scheme chosen with t; day, and colours of
// the user's own choosing, give the menu's own black on white.
static MenuColours CurrentMenuColours() {
    int scheme = ColourSchemeOf(g_fgCol, g_bgCol);
    if (scheme <= 0) return MenuColours{MENU_PAPER, MENU_INK, MENU_BAR_PAPER};
    const ColourScheme& colours = COLOUR_SCHEMES[scheme];
    int32_t bar = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int32_t paper = colours.paper >> shift & 0xFF;
        int32_t ink = colours.text >> shift & 0xFF;
        bar |= (paper + (ink - paper) * MENU_BAR_ENTRY / 256) << shift;
    }
    return MenuColours{colours.paper, colours.text, bar};
}

// One frame of the menu: the rows from `top` on that fit the page, the
// selected one on a grey bar. The bar is filled while the paper-to-ink
// ramp is in force, its text drawn through a ramp that starts at the bar's
// grey so that glyph edges blend into it.
static void DrawMenu(int count, char** list, int selection, int top, int* fontIndex) {
    Display* display = g_display;
    Font* fonts[1] = {BuiltinFontRecord()};
    const MenuColours c = CurrentMenuColours();
    SetPaletteRamp(c.paper, c.ink);
    display->BeginFrame();
    FillRect(0, 0, display->m_width, display->m_height, 0);
    int rows = MenuRowCount(display->m_height);
    for (int i = top; i < count && i < top + rows; i++) {
        int y = MENU_TOP + MENU_ROW_HEIGHT * (i - top);
        if (i == selection) {
            FillRect(0, y, display->m_width, MENU_ROW_HEIGHT, MENU_BAR_ENTRY);
            SetPaletteRamp(c.barPaper, c.ink);
        } else {
            SetPaletteRamp(c.paper, c.ink);
        }
        DrawText(y, list[i], fonts, 1, fontIndex, MENU_TEXT_X);
    }
    // Whatever scrolled out of view, the ramp left behind is the one of the
    // last entry, as if every row had been drawn.
    bool lastSelected = count > 0 && selection == count - 1;
    SetPaletteRamp(lastSelected ? c.barPaper : c.paper, c.ink);
    display->EndFrame();
}

static Command WaitForCommand(int flags) {
    Command command;
    do {
        command = ReadCommand(g_display, INPUT_WAIT | flags, nullptr);
    } while (command < 0);
    return command;
}

// An empty list leaves the selection at -1 after the clamp: nothing is
// highlighted and Right or Space do not leave the menu. Escape or q end it
// at once, without drawing, since the input layer has shut SDL down.
int ChooseBook(int count, char** list, bool offerSwitch) {
    const int flags = offerSwitch ? INPUT_TAB : 0;
    if (count < 0) count = 0;
    int selection = 0;
    int top = 0;
    int fontIndex = 0;
    for (;;) {
        top = MenuScrollTop(top, selection, MenuRowCount(g_display->m_height));
        DrawMenu(count, list, selection, top, &fontIndex);
        // Every key already queued is answered before the next frame, so
        // that keys faster than frames are never lost to a full queue. The
        // choice is shown on the bar before the book opens.
        for (Command command = WaitForCommand(flags); command != CMD_NONE;
             command = ReadCommand(g_display, flags, nullptr)) {
            if (command == CMD_QUIT) return -1;
            if (command == CMD_SWITCH_VIEW) return MENU_SWITCH_VIEW;
            if (command == CMD_PREV_CHAPTER) selection--;
            if (command == CMD_NEXT_CHAPTER) selection++;
            if (selection < 0) selection = 0;
            if (selection >= count) selection = count - 1;
            // The rows scroll with each key, as they would frame by frame.
            top = MenuScrollTop(top, selection, MenuRowCount(g_display->m_height));
            if (command == CMD_NEXT_PAGE && selection >= 0) {
                DrawMenu(count, list, selection, top, &fontIndex);
                return selection;
            }
        }
    }
}

// No separator is put in: BOOK_DIR is expected to end with one, as the
// default "books/" does. A combination longer than the path buffer is
// refused rather than cut, since a cut path names some other file.
bool BuildBookPath(const char* directory, const char* name, char* out) {
    int length = snprintf(out, BOOK_PATH_MAX, "%s%s", directory, name);
    if (length >= 0 && length < BOOK_PATH_MAX) return true;
    out[0] = '\0';
    return false;
}

// The application shell: start-up and the library loop, the reading loop of
// one book, status messages and the assertion convention, the book menu.
#pragma once

#include <cstdint>

#include "base/failure.h"
#include "type/type.h"

struct Display;
class ConfigTable;
class TextRenderer;

extern Display* g_display;
extern int32_t g_fgCol;
extern int32_t g_bgCol;

const int BOOK_PATH_MAX = 128;       // BOOK_DIR + file name, terminator included
const int MENU_LIST_MAX = 100000;    // names a listing keeps; later entries are traced only
const int MENU_PATTERN_MAX = 256;    // "%s/*" for the book directory, terminator included
const int BOOK_STEM_MAX = 80;        // a book's stem, terminator included
const int BOOK_INDEX_NAME_MAX = 84;  // the stem plus ".ind", terminator included

// Menu geometry in logical pixels, and its colours: rows in the built-in
// font on white, the selected one on palette entry 32 of the white-to-black
// ramp, its text through a ramp that starts at that grey.
const int MENU_TOP = 16;
const int MENU_ROW_HEIGHT = 10;
const int MENU_TEXT_X = 16;
const int MENU_BAR_ENTRY = 32;
const int32_t MENU_PAPER = 0xFFFFFF;
const int32_t MENU_INK = 0x000000;
const int32_t MENU_BAR_PAPER = 0xE0E0E0;

// One line of text on an otherwise empty screen in the built-in font, or on
// standard error before a display exists. With wait set, polls until a key
// that maps to a command (or a resize) arrives. Always returns 1.
int ShowStatus(const char* text, bool wait);
// Makes assertion messages (AssertFail) show as a status line that waits
// for a key, on g_display once there is one.
void ShowFailuresOnScreen();

// The directory's names in enumeration order, those beginning with "."
// left out; a heap array ended by a null name, or null when the directory
// cannot be opened. Every entry is traced ">>NAME" on standard error; past
// MENU_LIST_MAX names (or when memory runs out) the rest are traced but not
// kept, with one note saying so.
char** ListDirectory(const char* directory, int* count);
void FreeDirectoryList(char** list);
// Shows the menu and returns the chosen index. Returns -1 when the user
// quit (SDL has been shut down then). With offerSwitch, Tab gives
// MENU_SWITCH_VIEW: the library view is wanted instead.
const int MENU_SWITCH_VIEW = -2;
int ChooseBook(int count, char** list, bool offerSwitch = false);
// Rows of the menu that fit a logical page of this height (at least one).
int MenuRowCount(int32_t height);
// The first row shown: the previous one, moved just enough that the
// selection lies within the `rows` rows shown.
int MenuScrollTop(int top, int selection, int rows);
// BOOK_DIR immediately followed by the name ("%s%s"), into out of
// BOOK_PATH_MAX bytes. False, with out empty, when it would not fit.
bool BuildBookPath(const char* directory, const char* name, char* out);

// The value of a setting, or "" when the key has none.
const char* SettingText(ConfigTable* config, const char* key);
// The font chain list of FONT_FALLBACK: the compiled fallbacks when the
// setting is absent (it is not among the defaults written to a new
// quillo.cfg), none when it is empty.
const char* FontFallbackList(ConfigTable* config);
// Geometry settings are held to +-SETTING_NUMBER_LIMIT.
const int32_t SETTING_NUMBER_LIMIT = 1 << 20;
int32_t SettingNumber(ConfigTable* config, const char* key);
// HYPHENATE: whether books of other formats are converted with break points
// in their words; on unless the setting is "0".
bool HyphenationSetting(ConfigTable* config);
// Margins (a right or bottom of -1 repeats the left or top), line space and
// the alignment mode (exactly "justified" justifies) onto the renderer.
void ApplySettings(TextRenderer* renderer, ConfigTable* config);
// A colour setting: strtol base 16, saturated to 32 bits.
int32_t ParseColour(const char* text);

// Shows one book until F1 (true) or Escape/q (false). Escape while a book
// of another format is converted gives true, or false (SDL shut down) for
// the book named on the command line.
bool ReadBook(const char* path, ConfigTable* config, Display* display, FontSlots* fonts,
              bool namedOnCommandLine = false);
// The page the reading loop shows after a command other than quit, menu and
// none, before the clamp to the known pages. A relayout restarts the
// pagination of the renderer for the display's new geometry and gives the
// page of the new layout that holds the first character of page.
int32_t PageAfterCommand(TextRenderer* renderer, int command, int32_t page);
// Shows text until a key that maps to a command arrives. False when that
// key was Escape or q: SDL has been shut down then and the program must end
// without drawing or polling again.
bool ShowNotice(const char* text);

// The whole program: start-up, then menu and book until the user quits.
// With a book path, that book is shown first, in place of the first menu.
int RunViewer(const char* book = nullptr);

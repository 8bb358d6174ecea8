// The application shell: start-up and the library loop, the reading loop of
// one book, status messages and the assertion convention, the book menu.
#pragma once

#include <cstdint>

#include "type.h"

struct Display;
class ConfigTable;

extern Display* g_display;
extern int32_t g_fgCol;
extern int32_t g_bgCol;

const int BOOK_PATH_MAX = 128;  // BOOK_DIR + file name, terminator included
const int MENU_LIST_MAX = 128;  // names in a listing, terminating entry included

// One line of text on an otherwise empty screen in the built-in font, or on
// standard error before a display exists. With wait set, polls until a key
// that maps to a command (or a resize) arrives. Always returns 1.
int ShowStatus(const char* text, bool wait);
// "**ASSERT: '%s' failed in %s(%d)" shown with a wait, then exit status 0.
[[noreturn]] void AssertFail(const char* condition, const char* path, int line);
// The variant without "failed", for a message in place of a condition.
[[noreturn]] void AssertMessage(const char* message, const char* path, int line);

// The directory's names in enumeration order, those beginning with "."
// left out, at most MENU_LIST_MAX - 1; a heap array ended by a null name,
// or null when the directory cannot be opened.
char** ListDirectory(const char* directory, int* count);
void FreeDirectoryList(char** list);
// Shows the menu and returns the chosen index. Returns -1 when the user
// quit (SDL has been shut down then).
int ChooseBook(int count, char** list);

// Shows one book until F1 (true) or Escape/q (false).
bool ReadBook(const char* path, ConfigTable* config, Display* display, FontSlots* fonts);

// The whole program: start-up, then menu and book until the user quits.
int RunViewer();

// The one SDL window over the canvas, and the mapping of keys and window
// events to commands. Only this area touches SDL's video and event calls.
#pragma once

#include <SDL/SDL.h>
#include <cstdint>

#include "type/canvas.h"

const int DISPLAY_WIDTH = 600;
const int DISPLAY_HEIGHT = 680;
const int DISPLAY_DEPTH = 16;
const char DISPLAY_CAPTION[] = "Quillo v1.0";
const char DISPLAY_ICON_NAME[] = "quillo.icon";  // a name only; no icon file is loaded

// The window's surface behind the canvas: the canvas's physical size is
// the window's.
struct Display : Canvas {
    SDL_Surface* m_surface;
    // The 16-bit frame when the window's surface has 32-bit pixels: drawn
    // into, and converted into the surface by EndFrame. Null when the
    // surface itself is 16-bit.
    uint16_t* m_frame = nullptr;

    // SDL start, the 600 x 680 resizable 16-bit window, caption, default
    // ramp. Ends the process with status 1 and SDL's message on failure.
    Display* Open();
    // Frame bracket: BeginFrame locks the surface and selects the writers of
    // the orientation; EndFrame unlocks it and pushes the whole window.
    // BeginFrame attaches the locked surface's pixels to the canvas.
    void BeginFrame();
    void EndFrame();
    // The video mode of the window, resizable, at width x height: the
    // display's own pixels when they are 16-bit or 32-bit with 8-bit
    // channels, else SDL's 16-bit emulation of them. False when SDL refuses.
    bool SetMode(int width, int height);
};

// Shuts SDL down, as a quit command does, for a caller that ends the
// program without one.
void CloseDisplay();
// One row of the 16-bit frame (RGB 5-6-5) into 32-bit pixels of format,
// whose channels are a byte each: every channel widened by repeating its top
// bits, so that white is 255, 255, 255 and black 0, 0, 0.
void ConvertFrameRow(const uint16_t* from, uint32_t* to, int count, const SDL_PixelFormat* format);

// "Couldn't set mode: %s\n" with SDL's error on standard error, SDL_Quit,
// exit status 1. For a video mode that SDL refused, at opening or resize.
[[noreturn]] void FailVideoMode();

// Input commands.
enum Command {
    CMD_NONE = -1,
    CMD_PREV_CHAPTER = 0,
    CMD_PREV_PAGE = 1,
    CMD_NEXT_CHAPTER = 2,
    CMD_NEXT_PAGE = 3,
    CMD_FIRST_PAGE = 4,
    CMD_LAST_PAGE = 5,
    CMD_RELAYOUT = 7,
    CMD_QUIT = 8,
    CMD_MENU = 9,
    // Produced only for a caller that asks with INPUT_FIND_KEYS.
    CMD_SEARCH = 10,       // "/"
    CMD_SEARCH_NEXT = 11,  // n
    CMD_SEARCH_PREV = 12,  // N (n with Shift)
    CMD_GOTO = 13,         // g
    CMD_LARGER = 15,       // + (also = and the keypad's +): the next text size
    CMD_SMALLER = 16,      // - (also the keypad's -): the text size before
    CMD_COLOURS = 17,      // t: the next colour scheme
    CMD_BOOKMARK = 18,     // b: a bookmark on the page shown, or none
    CMD_BOOKMARKS = 19,    // B: the list of the book's bookmarks
    // Produced only with INPUT_LIST: a key of a list shown over the page.
    CMD_LIST = 20,
    // Produced only with INPUT_LIBRARY_KEYS (Tab also with INPUT_TAB).
    CMD_SWITCH_VIEW = 21,  // Tab: the library view and the book menu
    CMD_OPEN = 22,         // Enter
    CMD_SCROLL_DOWN = 23,  // Page Down
    CMD_SCROLL_UP = 24,    // Page Up
    CMD_SORT = 25,         // s: the next sort order
    CMD_CONTENTS = 26,     // c: the book's contents over the page
    // Produced only with INPUT_TEXT: a key typed into a prompt.
    CMD_TEXT = 14,
};

// What a caller of ReadCommand accepts besides the keys of the table.
enum InputFlags {
    INPUT_WAIT = 1,       // block in SDL's event wait until a command arrives
    INPUT_FIND_KEYS = 2,  // the reading loop's keys: "/", n, N, g, +, =, -, t, b, B
    INPUT_TEXT = 4,       // every key goes to a prompt as CMD_TEXT
    INPUT_LIST = 8,       // every key goes to a list over the page as CMD_LIST
    INPUT_LIBRARY_KEYS = 16,  // the library view's: Tab, Enter, Page Up/Down apart, s, "/"
    INPUT_TAB = 32,           // Tab alone, for the book menu beside the library view
};

// The keys of a list over the page, given as CMD_LIST's *character: above
// every Unicode code point, so that a character typed (B, c) is told
// apart by its own value.
enum ListKey : uint32_t {
    LIST_UP = 0x110000,  // Up
    LIST_DOWN,           // Down
    LIST_HOME,           // Home
    LIST_END,            // End
    LIST_PAGE_UP,        // Page Up, the keypad's 9
    LIST_PAGE_DOWN,      // Page Down, the keypad's 3
    LIST_ENTER,          // Enter, the keypad's Enter
    LIST_DELETE,         // Delete, the keypad's Delete (its "."), Backspace
    LIST_CLOSE,          // Escape
    LIST_RIGHT,          // Right, the keypad's 6
};

// Keys a prompt receives besides the characters it shows.
const uint32_t TEXT_BACKSPACE = 8;
const uint32_t TEXT_ENTER = 13;
const uint32_t TEXT_ESCAPE = 27;
// Keys a list receives (INPUT_LIST) as well, above every code point so
// that none of them is a character.

// Drains the event queue up to the first key that means something and
// returns its command, or CMD_NONE when the queue is empty; never waits.
// "r" rotates the display before CMD_RELAYOUT; a resize is applied on the
// next call; Escape, "q" and the quit event (the window's close button,
// SIGINT, SIGTERM) shut SDL down before CMD_QUIT.
Command PollCommand(Display* display);
// PollCommand that rests in SDL's event wait instead of returning CMD_NONE.
Command WaitCommand(Display* display);
// Both of them, and more, by flags. With INPUT_TEXT the keys of the table
// lose their meaning: each key down gives CMD_TEXT with *character set to
// its Unicode translation (TEXT_BACKSPACE, TEXT_ENTER, TEXT_ESCAPE for
// those keys; keys without a character are dropped); only the quit event
// and a resize keep their commands. With INPUT_LIST each key down gives
// CMD_LIST with *character set to its ListKey, or else to the character
// it types (keys with neither are dropped); Escape does not quit then.
// character may be null otherwise.
Command ReadCommand(Display* display, int flags, uint32_t* character);

extern bool g_resizePending;
extern int32_t g_resizeWidth;
extern int32_t g_resizeHeight;

// Whether an X display can be opened (DISPLAY set and the server
// answering). Opens nothing that stays open.
bool XDisplayReachable();

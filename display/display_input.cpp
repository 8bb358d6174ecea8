// Keys and window events to commands. ReadCommand (behind PollCommand and
// WaitCommand) is the only reader of the SDL event queue.
#include "display/display.h"

bool g_resizePending;
int32_t g_resizeWidth;
int32_t g_resizeHeight;

namespace {

struct KeyBinding {
    SDLKey key;
    Command command;
};

// Only the key symbol counts: modifiers are not looked at, so Shift+q quits
// like q. Every key not listed is dropped.
const KeyBinding KEY_BINDINGS[] = {
    {SDLK_UP, CMD_PREV_CHAPTER},   {SDLK_LEFT, CMD_PREV_PAGE},  {SDLK_BACKSPACE, CMD_PREV_PAGE},
    {SDLK_DOWN, CMD_NEXT_CHAPTER}, {SDLK_RIGHT, CMD_NEXT_PAGE}, {SDLK_SPACE, CMD_NEXT_PAGE},
    {SDLK_HOME, CMD_FIRST_PAGE},   {SDLK_END, CMD_LAST_PAGE},   {SDLK_r, CMD_RELAYOUT},
    {SDLK_ESCAPE, CMD_QUIT},       {SDLK_q, CMD_QUIT},          {SDLK_F1, CMD_MENU},
};

// The reading loop's keys besides those: Page Down and Page Up, and the
// keypad's (its 3 and 9 keys). The book menu does not take them, so that
// Page Down there opens no book.
const KeyBinding READING_KEY_BINDINGS[] = {
    {SDLK_PAGEDOWN, CMD_NEXT_PAGE}, {SDLK_KP3, CMD_NEXT_PAGE},  {SDLK_PAGEUP, CMD_PREV_PAGE},
    {SDLK_KP9, CMD_PREV_PAGE},
};

template <size_t N>
Command CommandIn(const KeyBinding (&table)[N], SDLKey key) {
    for (const KeyBinding& binding : table) {
        if (binding.key == key) return binding.command;
    }
    return CMD_NONE;
}

Command CommandForKey(SDLKey key) {
    return CommandIn(KEY_BINDINGS, key);
}

// The size recorded by a resize event becomes the new video mode. The
// physical size is taken from the surface SDL returns; it is the size asked
// for unless SDL chose another (a width below 8 is cut to 0, which SDL
// reads as "the current width").
Command ApplyResize(Display* display) {
    if (!display->SetMode(g_resizeWidth, g_resizeHeight)) FailVideoMode();
    display->m_physWidth = display->m_surface->w;
    display->m_physHeight = display->m_surface->h;
    display->SetOrientation(display->m_orientation);
    g_resizePending = false;
    return CMD_RELAYOUT;
}

struct CharacterBinding {
    uint16_t character;
    Command command;
};

// The reading loop's own keys, by the character they type.
const CharacterBinding CHARACTER_BINDINGS[] = {
    {'/', CMD_SEARCH},  {'n', CMD_SEARCH_NEXT}, {'N', CMD_SEARCH_PREV}, {'g', CMD_GOTO},
    {'G', CMD_GOTO},    {'+', CMD_LARGER},      {'=', CMD_LARGER},      {'-', CMD_SMALLER},
    {'t', CMD_COLOURS}, {'T', CMD_COLOURS},     {'b', CMD_BOOKMARK},    {'B', CMD_BOOKMARKS},
    {'c', CMD_CONTENTS},
};

// The character a key types: its translation when SDL gives one (it
// follows the keyboard layout and Caps Lock), else that of a printable
// ASCII key symbol, a letter in capitals with Shift, and the keypad's +
// and - as themselves.
uint32_t KeyCharacter(const SDL_keysym& keysym) {
    if (keysym.unicode != 0) return keysym.unicode;
    if (keysym.sym == SDLK_KP_PLUS) return '+';
    if (keysym.sym == SDLK_KP_MINUS) return '-';
    if (keysym.sym < 32 || keysym.sym >= 127) return 0;
    uint32_t c = keysym.sym;
    if ((keysym.mod & KMOD_SHIFT) && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c;
}

// The reading loop's keys, for a caller that asks for them.
Command FindKeyCommand(const SDL_keysym& keysym) {
    uint32_t c = KeyCharacter(keysym);
    for (const CharacterBinding& binding : CHARACTER_BINDINGS) {
        if (binding.character == c) return binding.command;
    }
    return CMD_NONE;
}

// A key typed into a prompt. Without a translation (an event pumped before
// it was switched on) a printable ASCII key, or the keypad's + and -,
// stands for itself.
Command TextKey(const SDL_keysym& keysym, uint32_t* character) {
    uint32_t c = 0;
    if (keysym.sym == SDLK_BACKSPACE) {
        c = TEXT_BACKSPACE;
    } else if (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER) {
        c = TEXT_ENTER;
    } else if (keysym.sym == SDLK_ESCAPE) {
        c = TEXT_ESCAPE;
    } else if (KeyCharacter(keysym) >= 32 && KeyCharacter(keysym) != 127) {
        c = KeyCharacter(keysym);
    }
    if (c == 0) return CMD_NONE;
    if (character) *character = c;
    return CMD_TEXT;
}

struct ListBinding {
    SDLKey key;
    uint32_t listKey;
};

const ListBinding LIST_BINDINGS[] = {
    {SDLK_UP, LIST_UP},         {SDLK_DOWN, LIST_DOWN},           {SDLK_HOME, LIST_HOME},
    {SDLK_END, LIST_END},       {SDLK_PAGEUP, LIST_PAGE_UP},      {SDLK_KP9, LIST_PAGE_UP},
    {SDLK_PAGEDOWN, LIST_PAGE_DOWN}, {SDLK_KP3, LIST_PAGE_DOWN},  {SDLK_RETURN, LIST_ENTER},
    {SDLK_KP_ENTER, LIST_ENTER}, {SDLK_DELETE, LIST_DELETE},      {SDLK_KP_PERIOD, LIST_DELETE},
    {SDLK_BACKSPACE, LIST_DELETE}, {SDLK_ESCAPE, LIST_CLOSE},     {SDLK_RIGHT, LIST_RIGHT},
    {SDLK_KP6, LIST_RIGHT},     {SDLK_KP8, LIST_UP},              {SDLK_KP2, LIST_DOWN},
    {SDLK_KP7, LIST_HOME},      {SDLK_KP1, LIST_END},
};

// A key of a list over the page: a list key by its symbol, else the
// printable character it types.
Command ListKeyCommand(const SDL_keysym& keysym, uint32_t* character) {
    uint32_t c = 0;
    for (const ListBinding& binding : LIST_BINDINGS) {
        if (binding.key == keysym.sym) c = binding.listKey;
    }
    if (c == 0 && KeyCharacter(keysym) >= 32 && KeyCharacter(keysym) != 127) {
        c = KeyCharacter(keysym);
    }
    if (c == 0) return CMD_NONE;
    if (character) *character = c;
    return CMD_LIST;
}

// The library view's keys, which differ from the reading loop's: Page Up
// and Down scroll rather than open, Enter opens.
Command LibraryKeyCommand(const SDL_keysym& keysym, int flags) {
    if (keysym.sym == SDLK_TAB) return CMD_SWITCH_VIEW;
    if (!(flags & INPUT_LIBRARY_KEYS)) return CMD_NONE;
    switch (keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return CMD_OPEN;
        case SDLK_PAGEDOWN:
        case SDLK_KP3:
            return CMD_SCROLL_DOWN;
        case SDLK_PAGEUP:
        case SDLK_KP9:
            return CMD_SCROLL_UP;
        default:
            break;
    }
    uint32_t c = KeyCharacter(keysym);
    if (c == 's' || c == 'S') return CMD_SORT;
    if (c == '/') return CMD_SEARCH;
    return CMD_NONE;
}

Command KeyCommand(Display* display, const SDL_keysym& keysym, int flags, uint32_t* character) {
    if (flags & INPUT_TEXT) return TextKey(keysym, character);
    if (flags & INPUT_LIST) return ListKeyCommand(keysym, character);
    if (flags & (INPUT_LIBRARY_KEYS | INPUT_TAB)) {
        Command library = LibraryKeyCommand(keysym, flags);
        if (library != CMD_NONE) return library;
    }
    Command command = CommandForKey(keysym.sym);
    if (command == CMD_NONE && (flags & INPUT_FIND_KEYS)) {
        command = CommandIn(READING_KEY_BINDINGS, keysym.sym);
        if (command == CMD_NONE) command = FindKeyCommand(keysym);
    }
    if (command == CMD_RELAYOUT)
        display->SetOrientation(((display->m_orientation & 3) + 1) & 3);
    if (command == CMD_QUIT) SDL_Quit();
    return command;
}

// The command of one event, or CMD_NONE to go on with the next. The quit
// event ends the program as Escape does: the window's close button, and
// SIGINT and SIGTERM, which SDL turns into that event.
Command EventCommand(Display* display, const SDL_Event& event, int flags, uint32_t* character) {
    switch (event.type) {
        case SDL_VIDEORESIZE:
            // Later resizes in the same drain overwrite earlier ones.
            g_resizeWidth = event.resize.w & ~7;
            g_resizeHeight = event.resize.h;
            g_resizePending = true;
            return CMD_NONE;
        case SDL_QUIT:
            SDL_Quit();
            return CMD_QUIT;
        case SDL_KEYDOWN:
            return KeyCommand(display, event.key.keysym, flags, character);
        default:
            return CMD_NONE;
    }
}

}  // namespace

// A resize seen while draining is applied on the next call; a waiting call
// has no reason to wait for one more event first, so it applies it now.
Command ReadCommand(Display* display, int flags, uint32_t* character) {
    if (g_resizePending) return ApplyResize(display);
    // Switching the translation on changes nothing for the keys of the table.
    if (flags & (INPUT_FIND_KEYS | INPUT_TEXT | INPUT_LIST | INPUT_LIBRARY_KEYS)) {
        SDL_EnableUNICODE(1);
    }
    SDL_PumpEvents();
    SDL_Event event;
    for (;;) {
        if (!SDL_PollEvent(&event)) {
            if (!(flags & INPUT_WAIT)) return CMD_NONE;
            if (g_resizePending) return ApplyResize(display);
            // A wait that fails will fail again: its callers would wait
            // for ever, so the program ends as if asked to.
            if (!SDL_WaitEvent(&event)) {
                SDL_Quit();
                return CMD_QUIT;
            }
        }
        Command command = EventCommand(display, event, flags, character);
        if (command != CMD_NONE) return command;
    }
}

Command PollCommand(Display* display) {
    return ReadCommand(display, 0, nullptr);
}

Command WaitCommand(Display* display) {
    return ReadCommand(display, INPUT_WAIT, nullptr);
}

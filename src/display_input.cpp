// Keys and window events to commands. PollCommand is the only reader of the
// SDL event queue.
#include "display.h"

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

Command CommandForKey(SDLKey key) {
    for (const KeyBinding& binding : KEY_BINDINGS) {
        if (binding.key == key) return binding.command;
    }
    return CMD_NONE;
}

// The size recorded by a resize event becomes the new video mode. The
// physical size is taken from the surface SDL returns; it is the size asked
// for unless SDL chose another (a width below 8 is cut to 0, which SDL
// reads as "the current width").
Command ApplyResize(Display* display) {
    display->m_surface =
        SDL_SetVideoMode(g_resizeWidth, g_resizeHeight, DISPLAY_DEPTH, SDL_RESIZABLE);
    if (!display->m_surface) FailVideoMode();
    display->m_physWidth = display->m_surface->w;
    display->m_physHeight = display->m_surface->h;
    display->SetOrientation(display->m_orientation);
    g_resizePending = false;
    return CMD_RELAYOUT;
}

}  // namespace

Command PollCommand(Display* display) {
    if (g_resizePending) return ApplyResize(display);
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_VIDEORESIZE) {
            // Later resizes in the same drain overwrite earlier ones.
            g_resizeWidth = event.resize.w & ~7;
            g_resizeHeight = event.resize.h;
            g_resizePending = true;
            continue;
        }
        if (event.type != SDL_KEYDOWN) continue;
        Command command = CommandForKey(event.key.keysym.sym);
        if (command == CMD_NONE) continue;
        if (command == CMD_RELAYOUT)
            display->SetOrientation(((display->m_orientation & 3) + 1) & 3);
        if (command == CMD_QUIT) SDL_Quit();
        return command;
    }
    return CMD_NONE;
}

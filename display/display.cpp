#include "display/display.h"

#include <stdio.h>
#include <stdlib.h>

[[noreturn]] void FailVideoMode() {
    fprintf(stderr, "Couldn't set mode: %s\n", SDL_GetError());
    SDL_Quit();
    exit(1);
}

void CloseDisplay() {
    SDL_Quit();
}

Display* Display::Open() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_NOPARACHUTE) < 0) {
        fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
        exit(1);
    }
    m_surface = SDL_SetVideoMode(DISPLAY_WIDTH, DISPLAY_HEIGHT, DISPLAY_DEPTH, SDL_RESIZABLE);
    if (!m_surface) FailVideoMode();
    m_physWidth = DISPLAY_WIDTH;
    m_physHeight = DISPLAY_HEIGHT;
    m_orientation = 0;
    g_physWidth = DISPLAY_WIDTH;
    g_physHeight = DISPLAY_HEIGHT;
    FillRect = FillRect0;
    BlitGlyph = BlitGlyph0;
    m_width = DISPLAY_WIDTH;
    m_height = DISPLAY_HEIGHT;
    SDL_WM_SetCaption(DISPLAY_CAPTION, DISPLAY_ICON_NAME);
    SetPaletteRamp(0xFFFFFF, 0x000000);
    return this;
}

// The rows are taken from the surface's pitch; a surface without pixel
// memory leaves the writers drawing nothing.
void Display::BeginFrame() {
    SDL_LockSurface(m_surface);
    AttachPixels(static_cast<uint16_t*>(m_surface->pixels), m_surface->pitch / 2, m_surface->w,
                 m_surface->h);
}

void Display::EndFrame() {
    SDL_UnlockSurface(m_surface);
    SDL_UpdateRect(m_surface, 0, 0, m_physWidth, m_physHeight);
}

#include "display/display.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

// 32-bit pixels with one byte a channel, the layout of a true-colour X
// display, into which EndFrame converts the 16-bit frame.
bool HasByteChannels(const SDL_PixelFormat* f) {
    return f->BitsPerPixel == 32 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
}

}  // namespace

void ConvertFrameRow(const uint16_t* from, uint32_t* to, int count, const SDL_PixelFormat* format) {
    for (int i = 0; i < count; i++) {
        uint32_t p = from[i];
        uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        to[i] = ((r << 3 | r >> 2) << format->Rshift) | ((g << 2 | g >> 4) << format->Gshift) |
                ((b << 3 | b >> 2) << format->Bshift);
    }
}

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
    if (!SetMode(DISPLAY_WIDTH, DISPLAY_HEIGHT)) FailVideoMode();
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

// SDL's emulation of a 16-bit mode on a 24-bit display converts the whole
// window on every update with a table per byte, 2 ms a frame; the frame is
// drawn in 16 bits here and converted by a plain loop instead.
bool Display::SetMode(int width, int height) {
    free(m_frame);
    m_frame = nullptr;
    m_surface = SDL_SetVideoMode(width, height, DISPLAY_DEPTH, SDL_RESIZABLE | SDL_ANYFORMAT);
    if (m_surface && m_surface->format->BitsPerPixel != 16 && !HasByteChannels(m_surface->format)) {
        m_surface = SDL_SetVideoMode(width, height, DISPLAY_DEPTH, SDL_RESIZABLE);
    }
    if (!m_surface) return false;
    if (m_surface->format->BitsPerPixel == 16) return true;
    size_t pixels = static_cast<size_t>(m_surface->w) * m_surface->h;
    m_frame = static_cast<uint16_t*>(calloc(pixels ? pixels : 1, sizeof(uint16_t)));
    if (!m_frame) m_surface = SDL_SetVideoMode(width, height, DISPLAY_DEPTH, SDL_RESIZABLE);
    return m_surface != nullptr;
}

// The rows are taken from the surface's pitch; a surface without pixel
// memory leaves the writers drawing nothing (the frame of a 32-bit surface
// is drawn, and not shown).
void Display::BeginFrame() {
    if (m_frame) {
        AttachPixels(m_frame, m_surface->w, m_surface->w, m_surface->h);
        return;
    }
    SDL_LockSurface(m_surface);
    AttachPixels(static_cast<uint16_t*>(m_surface->pixels), m_surface->pitch / 2, m_surface->w,
                 m_surface->h);
}

void Display::EndFrame() {
    if (m_frame) {
        SDL_LockSurface(m_surface);
        if (m_surface->pixels) {
            for (int y = 0; y < m_surface->h; y++) {
                uint32_t* row =
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(m_surface->pixels) +
                                                static_cast<size_t>(y) * m_surface->pitch);
                ConvertFrameRow(m_frame + static_cast<size_t>(y) * m_surface->w, row, m_surface->w,
                                m_surface->format);
            }
        }
    }
    SDL_UnlockSurface(m_surface);
    SDL_UpdateRect(m_surface, 0, 0, m_physWidth, m_physHeight);
}

#include "display.h"

#include <stdio.h>
#include <stdlib.h>

int32_t g_physWidth;
int32_t g_physHeight;
int32_t g_rowPixels;
uint16_t* g_pixels;
uint16_t Palette[256];
BlitGlyphFn BlitGlyph = BlitGlyph0;
FillRectFn FillRect = FillRect0;

static const BlitGlyphFn BLIT_WRITERS[4] = {BlitGlyph0, BlitGlyph1, BlitGlyph2, BlitGlyph3};
static const FillRectFn FILL_WRITERS[4] = {FillRect0, FillRect1, FillRect2, FillRect3};

[[noreturn]] void FailVideoMode() {
    fprintf(stderr, "Couldn't set mode: %s\n", SDL_GetError());
    SDL_Quit();
    exit(1);
}

// Values outside 0 to 3 keep the pair selected before.
static void SelectWriters(int orientation) {
    if (orientation < 0 || orientation > 3) return;
    BlitGlyph = BLIT_WRITERS[orientation];
    FillRect = FILL_WRITERS[orientation];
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

void Display::SetOrientation(int orientation) {
    m_orientation = orientation;
    if (m_physWidth != 0) g_physWidth = m_physWidth;
    if (m_physHeight != 0) g_physHeight = m_physHeight;
    SelectWriters(orientation);
    if (orientation & 1) {
        m_width = m_physHeight;
        m_height = m_physWidth;
    } else {
        m_width = m_physWidth;
        m_height = m_physHeight;
    }
}

// The writers trust g_physWidth, g_physHeight and g_rowPixels to describe
// memory they may write. The rows are taken from the surface's pitch, and
// should SDL ever hand back a surface smaller than the size asked for, the
// page is cut down to it, so no drawing reaches past the pixel memory.
void Display::BeginFrame() {
    SDL_LockSurface(m_surface);
    if (m_surface->pixels) {
        g_pixels = static_cast<uint16_t*>(m_surface->pixels);
        g_rowPixels = m_surface->pitch / 2;
        int32_t rowWidth = m_surface->w < g_rowPixels ? m_surface->w : g_rowPixels;
        if (g_physWidth > rowWidth) g_physWidth = rowWidth;
        if (g_physHeight > m_surface->h) g_physHeight = m_surface->h;
    } else {
        // Without pixel memory the earlier pointer may name a surface that a
        // resize has freed: the writers draw nothing until the next frame.
        g_pixels = nullptr;
    }
    SelectWriters(m_orientation);
}

void Display::EndFrame() {
    SDL_UnlockSurface(m_surface);
    SDL_UpdateRect(m_surface, 0, 0, m_physWidth, m_physHeight);
}

void SetPaletteEntry(int index, int32_t colour) {
    if (index < 0 || index > 255) return;
    Palette[index] = static_cast<uint16_t>(((colour >> 19) & 0x1F) << 11 |
                                           ((colour >> 10) & 0x3F) << 5 | ((colour >> 3) & 0x1F));
}

// Each component runs in 16.16 fixed point from the `from` value in steps
// of 1/256 of the difference; entry i takes the integer parts, so entry 255
// stops one step short of `to`.
void SetPaletteRamp(int32_t from, int32_t to) {
    int32_t acc[3], step[3];
    for (int k = 0; k < 3; k++) {
        int shift = 16 - 8 * k;
        int32_t a = (from >> shift) & 0xFF;
        int32_t b = (to >> shift) & 0xFF;
        acc[k] = a * 65536;
        step[k] = (b - a) * 256;
    }
    for (int i = 0; i < 256; i++) {
        int32_t colour = (acc[0] >> 16) << 16 | (acc[1] >> 16) << 8 | (acc[2] >> 16);
        SetPaletteEntry(i, colour);
        for (int k = 0; k < 3; k++)
            acc[k] += step[k];
    }
}

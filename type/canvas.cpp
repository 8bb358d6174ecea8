#include "type/canvas.h"

int32_t g_physWidth;
int32_t g_physHeight;
int32_t g_rowPixels;
uint16_t* g_pixels;
uint16_t Palette[256];
BlitGlyphFn BlitGlyph = BlitGlyph0;
FillRectFn FillRect = FillRect0;

static const BlitGlyphFn BLIT_WRITERS[4] = {BlitGlyph0, BlitGlyph1, BlitGlyph2, BlitGlyph3};
static const FillRectFn FILL_WRITERS[4] = {FillRect0, FillRect1, FillRect2, FillRect3};

void SelectWriters(int orientation) {
    if (orientation < 0 || orientation > 3) return;
    BlitGlyph = BLIT_WRITERS[orientation];
    FillRect = FILL_WRITERS[orientation];
}

void Canvas::SetOrientation(int orientation) {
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
// memory they may write. Should the buffer be smaller than the size asked
// for, the page is cut down to it, so no drawing reaches past the pixels.
void Canvas::AttachPixels(uint16_t* pixels, int32_t rowPixels, int32_t bufferWidth,
                          int32_t bufferHeight) {
    if (pixels) {
        g_pixels = pixels;
        g_rowPixels = rowPixels;
        int32_t rowWidth = bufferWidth < rowPixels ? bufferWidth : rowPixels;
        if (g_physWidth > rowWidth) g_physWidth = rowWidth;
        if (g_physHeight > bufferHeight) g_physHeight = bufferHeight;
    } else {
        // Without pixel memory the earlier pointer may name a buffer that has
        // been freed since: the writers draw nothing until the next frame.
        g_pixels = nullptr;
    }
    NotePaletteChange();
    SelectWriters(m_orientation);
}

void SetPaletteEntry(int index, int32_t colour) {
    if (index < 0 || index > 255) return;
    NotePaletteChange();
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

// The canvas every drawing goes through: a 16-bit frame buffer in memory,
// its four orientations, the two pixel writers of the orientation chosen,
// and the palette ramp they colour with. Nothing here knows where the
// pixels come from; the display hands them over at the start of a frame.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int Orientation;  // 0 upright, 1 quarter turn clockwise, 2 upside down, 3 counter-clockwise

// The page as drawing code sees it. Layout and type keep a pointer to it
// for the logical size; the display fills it in and keeps it current.
struct Canvas {
    int32_t m_width;  // logical size, as drawing code sees the page
    int32_t m_height;
    int32_t m_physWidth;  // the frame buffer's size
    int32_t m_physHeight;
    int32_t m_orientation;

    // Stores the orientation (any value; only 0 to 3 change the writers) and
    // derives the logical size from its lowest bit. Draws nothing.
    void SetOrientation(int orientation);
    // Starts drawing into pixels (rows rowPixels apart, the buffer
    // bufferWidth x bufferHeight) with the writers of the orientation. The
    // page is cut down to the buffer should it be smaller than the physical
    // size; null pixels make every writer draw nothing.
    void AttachPixels(uint16_t* pixels, int32_t rowPixels, int32_t bufferWidth,
                      int32_t bufferHeight);
};

// Pixel writers. Coordinates are logical; colours are palette indexes (only
// the low 8 bits of colourIndex count); the coverage bitmap has rows
// `stride` bytes apart. Each call is cut once to the logical page of its
// orientation (g_physWidth x g_physHeight, swapped for 1 and 3): parts that
// fall outside it are not drawn and never written, and the glyph data is
// read only for the visible part. Nothing is drawn before the first frame
// has set g_pixels.
typedef void (*BlitGlyphFn)(int x, int y, const uint8_t* data, unsigned width, unsigned height,
                            unsigned stride, int opaque);
typedef void (*FillRectFn)(int x, int y, unsigned width, unsigned height, int colourIndex);

void BlitGlyph0(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque);
void BlitGlyph1(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque);
void BlitGlyph2(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque);
void BlitGlyph3(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque);
void FillRect0(int x, int y, unsigned w, unsigned h, int colourIndex);
void FillRect1(int x, int y, unsigned w, unsigned h, int colourIndex);
void FillRect2(int x, int y, unsigned w, unsigned h, int colourIndex);
void FillRect3(int x, int y, unsigned w, unsigned h, int colourIndex);

// Makes the writers of the orientation current; values outside 0 to 3 keep
// the pair selected before.
void SelectWriters(int orientation);

// Tells the glyph writers that the bytes of image stay as they are, and
// where they are, for the rest of the run (the font loader's images do):
// glyphs drawn from it are copied once and not compared with their copy
// again. Images beyond the first 64 are not remembered (their glyphs are
// compared on every call, as those of any other memory are).
void KeepGlyphImage(const uint8_t* image, size_t size);
// Undoes KeepGlyphImage before image is released, and drops every copy.
void ForgetGlyphImage(const uint8_t* image);

// 0xRRGGBB -> RGB565 into entry index; indexes outside 0..255 store nothing.
void SetPaletteEntry(int index, int32_t colour);
// A linear ramp from `from` (entry 0) to `to` in 1/256 steps.
void SetPaletteRamp(int32_t from, int32_t to);
// The background-free glyph writers keep glyphs in the palette's colours
// and look at Palette again only after a change is noted: the two setters
// above and AttachPixels (every frame) note it. Code that stores into
// Palette directly calls this before drawing with it.
void NotePaletteChange();

// Process-wide drawing state, read by the writers on every call.
extern int32_t g_physWidth;  // the physical size that the orientations map onto
extern int32_t g_physHeight;
extern int32_t g_rowPixels;  // pixels from one row of the buffer to the next
extern uint16_t* g_pixels;
extern uint16_t Palette[256];
extern BlitGlyphFn BlitGlyph;
extern FillRectFn FillRect;

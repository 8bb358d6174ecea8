// The eight pixel writers: for each orientation a coverage writer and a
// rectangle writer. Each computes the physical offset of its first pixel
// once and then walks with two fixed steps, one for logical +x and one for
// logical +y:
//
//   orientation  first pixel (column, row)    +x            +y
//   0            (x, y)                       one right     one row down
//   1            (W - 1 - y, x)               one row down  one left
//   2            (W - 1 - x, H - 1 - y)       one left      one row up
//   3            (y, H - 1 - x)               one row up    one right
//
// W and H are g_physWidth and g_physHeight; a row is g_rowPixels long in
// memory. Before the walk every call is cut once to the logical page, so
// no argument can make a writer touch memory outside the surface.
#include <string.h>

#include "display.h"

namespace {

// The part of a call that lies on the page, and how far into the glyph it
// starts.
struct Visible {
    int32_t x, y;
    uint32_t width, height;
    uint32_t skipX, skipY;
};

bool ClipToPage(int x, int y, unsigned width, unsigned height, int32_t pageWidth,
                int32_t pageHeight, Visible* out) {
    if (!g_pixels) return false;
    int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int64_t x1 = static_cast<int64_t>(x) + width, y1 = static_cast<int64_t>(y) + height;
    if (x1 > pageWidth) x1 = pageWidth;
    if (y1 > pageHeight) y1 = pageHeight;
    if (x1 <= x0 || y1 <= y0) return false;
    out->x = static_cast<int32_t>(x0);
    out->y = static_cast<int32_t>(y0);
    out->width = static_cast<uint32_t>(x1 - x0);
    out->height = static_cast<uint32_t>(y1 - y0);
    out->skipX = static_cast<uint32_t>(x0 - x);
    out->skipY = static_cast<uint32_t>(y0 - y);
    return true;
}

// The walks go along whichever logical axis is contiguous in memory: glyph
// rows in orientations 0 and 2, glyph columns in 1 and 3, where a logical
// row runs down a physical column. Every pixel is written once either way,
// so the order does not change the result; it keeps the stores sequential.
// `inner` and `outer` are the pixel steps along the two axes and srcInner,
// srcOuter the matching steps in the coverage data.
struct Walk {
    ptrdiff_t at;
    ptrdiff_t inner, outer;
    ptrdiff_t srcInner, srcOuter;
    uint32_t innerCount, outerCount;
};

Walk WalkOf(ptrdiff_t at, ptrdiff_t stepX, ptrdiff_t stepY, const Visible& v, unsigned stride) {
    if (stepX == 1 || stepX == -1) {
        return Walk{at, stepX, stepY, 1, static_cast<ptrdiff_t>(stride), v.width, v.height};
    }
    return Walk{at, stepY, stepX, static_cast<ptrdiff_t>(stride), 1, v.height, v.width};
}

// Whether a glyph row (contiguous coverage) is empty, read eight bytes at a
// time and then byte by byte, never past the row.
inline bool EmptyRow(const uint8_t* src, uint32_t count) {
    uint32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        uint64_t v;
        memcpy(&v, src + k, sizeof v);
        if (v) return false;
    }
    for (; k < count; k++) {
        if (src[k]) return false;
    }
    return true;
}

inline void BlitLine(uint16_t* pixel, ptrdiff_t step, const uint8_t* src, ptrdiff_t srcStep,
                     uint32_t count, int opaque) {
    const uint16_t* palette = Palette;
    if (opaque) {
        for (uint32_t k = 0; k < count; k++, pixel += step, src += srcStep)
            *pixel = palette[*src];
        return;
    }
    // The rows above and below a letter's ink are empty: one test each.
    if (srcStep == 1 && EmptyRow(src, count)) return;
    for (uint32_t k = 0; k < count; k++, pixel += step, src += srcStep) {
        uint8_t c = *src;
        if (c) *pixel = palette[c];
    }
}

inline void BlitWalk(ptrdiff_t at, ptrdiff_t stepX, ptrdiff_t stepY, const uint8_t* data,
                     const Visible& v, unsigned stride, int opaque) {
    const uint8_t* src = data + static_cast<size_t>(v.skipY) * stride + v.skipX;
    Walk w = WalkOf(at, stepX, stepY, v, stride);
    // The rows of a glyph lie a strip's width apart, each in a cache line
    // of its own: asking for all of them first overlaps their loads.
    for (uint32_t i = 0; i < v.height; i++)
        __builtin_prefetch(src + static_cast<size_t>(i) * stride);
    uint16_t* pixels = g_pixels;
    for (uint32_t o = 0; o < w.outerCount; o++, src += w.srcOuter, w.at += w.outer)
        BlitLine(pixels + w.at, w.inner, src, w.srcInner, w.innerCount, opaque);
}

inline void FillWalk(ptrdiff_t at, ptrdiff_t stepX, ptrdiff_t stepY, const Visible& v,
                     int colourIndex) {
    uint16_t colour = Palette[colourIndex & 0xFF];
    Walk w = WalkOf(at, stepX, stepY, v, 0);
    uint16_t* pixels = g_pixels;
    for (uint32_t o = 0; o < w.outerCount; o++, w.at += w.outer) {
        uint16_t* pixel = pixels + w.at;
        for (uint32_t k = 0; k < w.innerCount; k++, pixel += w.inner)
            *pixel = colour;
    }
}

inline ptrdiff_t Offset(int64_t column, int64_t row) {
    return static_cast<ptrdiff_t>(row * g_rowPixels + column);
}

}  // namespace

void BlitGlyph0(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque) {
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physWidth, g_physHeight, &v)) return;
    BlitWalk(Offset(v.x, v.y), 1, g_rowPixels, data, v, stride, opaque);
}

void BlitGlyph1(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque) {
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physHeight, g_physWidth, &v)) return;
    BlitWalk(Offset(g_physWidth - 1 - v.y, v.x), g_rowPixels, -1, data, v, stride, opaque);
}

void BlitGlyph2(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque) {
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physWidth, g_physHeight, &v)) return;
    BlitWalk(Offset(g_physWidth - 1 - v.x, g_physHeight - 1 - v.y), -1, -g_rowPixels, data, v,
             stride, opaque);
}

void BlitGlyph3(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque) {
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physHeight, g_physWidth, &v)) return;
    BlitWalk(Offset(v.y, g_physHeight - 1 - v.x), -g_rowPixels, 1, data, v, stride, opaque);
}

// Two pixels per 32-bit store, the colour in both halves, and one 16-bit
// store for an odd last pixel. memcpy keeps the store legal at any 2-byte
// alignment and compiles to a single move.
void FillRect0(int x, int y, unsigned w, unsigned h, int colourIndex) {
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physWidth, g_physHeight, &v)) return;
    uint16_t colour = Palette[colourIndex & 0xFF];
    uint32_t pair = colour | static_cast<uint32_t>(colour) << 16;
    uint16_t* row = g_pixels + Offset(v.x, v.y);
    for (uint32_t i = 0; i < v.height; i++, row += g_rowPixels) {
        uint16_t* p = row;
        uint32_t left = v.width;
        for (; left >= 2; left -= 2, p += 2)
            memcpy(p, &pair, sizeof pair);
        if (left) *p = colour;
    }
}

void FillRect1(int x, int y, unsigned w, unsigned h, int colourIndex) {
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physHeight, g_physWidth, &v)) return;
    FillWalk(Offset(g_physWidth - 1 - v.y, v.x), g_rowPixels, -1, v, colourIndex);
}

void FillRect2(int x, int y, unsigned w, unsigned h, int colourIndex) {
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physWidth, g_physHeight, &v)) return;
    FillWalk(Offset(g_physWidth - 1 - v.x, g_physHeight - 1 - v.y), -1, -g_rowPixels, v,
             colourIndex);
}

void FillRect3(int x, int y, unsigned w, unsigned h, int colourIndex) {
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physHeight, g_physWidth, &v)) return;
    FillWalk(Offset(v.y, g_physHeight - 1 - v.x), -g_rowPixels, 1, v, colourIndex);
}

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
//
// A background-free glyph that lies whole on the page is drawn from its
// copy (type/canvas_tiles.h) instead: the copy is already turned to the
// orientation, so its first pixel is the top left corner of its box in
// memory and the two steps are one pixel right and one row down in every
// orientation. The glyph's rectangle in memory starts at
//
//   orientation  top left corner (column, row)   size
//   0            (x, y)                          w x h
//   1            (W - y - h, x)                  h x w
//   2            (W - x - w, H - y - h)          w x h
//   3            (y, H - x - w)                  h x w
#include <stddef.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "type/canvas.h"
#include "type/canvas_tiles.h"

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

inline ptrdiff_t Offset(int64_t column, int64_t row) {
    return static_cast<ptrdiff_t>(row * g_rowPixels + column);
}

// Background-free blits keep the pixel under zero coverage. Zero bytes are
// scattered through a glyph's ink, so the choice is made without a branch:
// the old pixel is read and written back when the coverage is zero.
inline void BlendPixel(uint16_t* pixel, uint8_t c, const uint16_t* palette) {
    uint16_t old = *pixel, ink = palette[c];
    *pixel = c ? ink : old;
}

template <int N>
inline void BlendGroup(uint16_t* pixel, ptrdiff_t step, const uint8_t* src) {
    const uint16_t* palette = Palette;
    for (int k = 0; k < N; k++, pixel += step)
        BlendPixel(pixel, src[k], palette);
}

inline uint64_t Load64(const uint8_t* src) {
    uint64_t v;
    memcpy(&v, src, sizeof v);
    return v;
}

inline uint32_t Load32(const uint8_t* src) {
    uint32_t v;
    memcpy(&v, src, sizeof v);
    return v;
}

// Non-zero when any of the `count` bytes from src is. The loads overlap
// rather than run past the row: the last eight (or four) bytes are read
// whole, and bytes 0, count / 2 and count - 1 are all of a row of three.
inline uint64_t AnyInk(const uint8_t* src, uint32_t count) {
    if (count >= 8) {
        uint64_t any = Load64(src) | Load64(src + count - 8);
        for (uint32_t k = 8; k + 8 < count; k += 8)
            any |= Load64(src + k);
        return any;
    }
    if (count >= 4) return Load32(src) | Load32(src + count - 4);
    return count ? src[0] | src[count / 2] | src[count - 1] : 0;
}

// One glyph row without background. Most rows of a letter are empty (the
// space above and below its ink): one test each. In a row with ink, eight
// bytes without any (a gap between strokes) cost one test more.
inline void BlendRow(uint16_t* pixel, ptrdiff_t step, const uint8_t* src, uint32_t count) {
    if (!AnyInk(src, count)) return;
    uint32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        if (Load64(src + k)) BlendGroup<8>(pixel + k * step, step, src + k);
    }
    for (; k < count; k++)
        BlendGroup<1>(pixel + k * step, step, src + k);
}

inline void OpaqueRow(uint16_t* pixel, ptrdiff_t step, const uint8_t* src, uint32_t count) {
    const uint16_t* palette = Palette;
    for (uint32_t k = 0; k < count; k++, pixel += step)
        *pixel = palette[src[k]];
}

typedef void (*RowFn)(uint16_t* pixel, ptrdiff_t step, const uint8_t* src, uint32_t count);

// A glyph is walked row by row, in the order of its coverage data, in
// every orientation: a row's bytes are contiguous, so empty stretches are
// found eight at a time. The rows lie a strip's width apart, each in a
// cache line of its own: asking for all of them first overlaps their loads.
template <RowFn ROW>
inline void BlitRows(ptrdiff_t at, ptrdiff_t stepX, ptrdiff_t stepY, const uint8_t* src,
                     uint32_t width, uint32_t height, unsigned stride) {
    for (uint32_t i = 0; i < height; i++)
        __builtin_prefetch(src + static_cast<size_t>(i) * stride);
    uint16_t* row = g_pixels + at;
    for (uint32_t i = 0; i < height; i++, src += stride, row += stepY)
        ROW(row, stepX, src, width);
}

inline void BlitWalk(ptrdiff_t at, ptrdiff_t stepX, ptrdiff_t stepY, const uint8_t* data,
                     const Visible& v, unsigned stride, int opaque) {
    const uint8_t* src = data + static_cast<size_t>(v.skipY) * stride + v.skipX;
    if (opaque) {
        BlitRows<OpaqueRow>(at, stepX, stepY, src, v.width, v.height, stride);
    } else {
        BlitRows<BlendRow>(at, stepX, stepY, src, v.width, v.height, stride);
    }
}

// A colour whose two bytes are equal (white and black are) fills a span as
// bytes; any other goes four pixels to a 64-bit store and the rest one by
// one. memcpy keeps the store legal at any 2-byte alignment and compiles to
// a single move.
inline void FillSpan(uint16_t* p, uint32_t count, uint16_t colour) {
    if ((colour >> 8) == (colour & 0xFF)) {
        memset(p, colour & 0xFF, count * sizeof *p);
        return;
    }
    uint64_t quad = colour * 0x0001000100010001ull;
    for (; count >= 4; count -= 4, p += 4)
        memcpy(p, &quad, sizeof quad);
    for (; count > 0; count--)
        *p++ = colour;
}

// A rectangle is filled one physical row at a time, whichever logical axis
// that row runs along: `along` is the step (+1 or -1) of the logical axis
// that runs along memory and `across` the other one; a span that runs
// backwards is filled from its lowest address.
inline void FillWalk(ptrdiff_t at, ptrdiff_t stepX, ptrdiff_t stepY, const Visible& v,
                     int colourIndex) {
    uint16_t colour = Palette[colourIndex & 0xFF];
    bool xAlong = stepX == 1 || stepX == -1;
    ptrdiff_t along = xAlong ? stepX : stepY, across = xAlong ? stepY : stepX;
    uint32_t spanCount = xAlong ? v.width : v.height, spans = xAlong ? v.height : v.width;
    uint16_t* span = g_pixels + at + (along < 0 ? 1 - static_cast<ptrdiff_t>(spanCount) : 0);
    for (uint32_t i = 0; i < spans; i++, span += across)
        FillSpan(span, spanCount, colour);
}

// N pixels of a copy's row laid over memory: its colour where its mask is
// set, the old pixel elsewhere. A group is read (and mixed) when it is
// made and written by Put.
#if defined(__SSE2__)
struct Group8 {
    static const uint32_t PIXELS = 8;
    __m128i v;
    Group8(const uint16_t* pixel, const uint16_t* colours, const uint16_t* masks) {
        __m128i ink = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours));
        __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks));
        __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
        v = _mm_or_si128(ink, _mm_andnot_si128(mask, old));
    }
    void Put(uint16_t* pixel) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), v); }
};
#endif

template <typename T>
struct WordGroup {
    static const uint32_t PIXELS = sizeof(T) / sizeof(uint16_t);
    T v;
    WordGroup(const uint16_t* pixel, const uint16_t* colours, const uint16_t* masks) {
        T ink, mask, old;
        memcpy(&ink, colours, sizeof ink);
        memcpy(&mask, masks, sizeof mask);
        memcpy(&old, pixel, sizeof old);
        v = static_cast<T>(ink | (old & ~mask));
    }
    void Put(uint16_t* pixel) const { memcpy(pixel, &v, sizeof v); }
};

#if !defined(__SSE2__)
struct Group8 {
    static const uint32_t PIXELS = 8;
    WordGroup<uint64_t> low, high;
    Group8(const uint16_t* pixel, const uint16_t* colours, const uint16_t* masks)
        : low(pixel, colours, masks), high(pixel + 4, colours + 4, masks + 4) {}
    void Put(uint16_t* pixel) const {
        low.Put(pixel);
        high.Put(pixel + 4);
    }
};
#endif

// A copy's rows in groups of G::PIXELS; the last group of a row ends at the
// row's end and overlaps the one before it. It is read before the others
// are written and written after them: a pixel's new value depends only on
// its old one and the copy, so the overlap gets the same value twice, and
// no read waits for a write it half covers. Nothing outside the copy's box
// is read or written. Rows of one group and of two are the common cases
// (glyph rows of 8 to 16 pixels) and have loops of their own.
template <typename G>
void InkRows(uint16_t* row, const GlyphTile& tile) {
    const uint32_t columns = tile.columns, last = columns - G::PIXELS;
    const uint16_t* colours = tile.pixels;
    for (uint32_t i = 0; i < tile.rows; i++, row += g_rowPixels, colours += 2 * columns) {
        const uint16_t* masks = colours + columns;
        G end(row + last, colours + last, masks + last);
        for (uint32_t k = 0; k < last; k += G::PIXELS)
            G(row + k, colours + k, masks + k).Put(row + k);
        end.Put(row + last);
    }
}

template <typename G>
void InkRowsOfOne(uint16_t* row, const GlyphTile& tile) {
    const uint16_t* colours = tile.pixels;
    for (uint32_t i = 0; i < tile.rows; i++, row += g_rowPixels, colours += 2 * G::PIXELS)
        G(row, colours, colours + G::PIXELS).Put(row);
}

template <typename G>
void InkRowsOfTwo(uint16_t* row, const GlyphTile& tile) {
    const uint32_t columns = tile.columns, last = columns - G::PIXELS;
    const uint16_t* colours = tile.pixels;
    for (uint32_t i = 0; i < tile.rows; i++, row += g_rowPixels, colours += 2 * columns) {
        const uint16_t* masks = colours + columns;
        G first(row, colours, masks), end(row + last, colours + last, masks + last);
        first.Put(row);
        end.Put(row + last);
    }
}

// Draws a glyph that lies whole on the page from its copy, its rectangle's
// top left corner at (column, row) in memory. False when it has none (the
// caller then draws it directly).
__attribute__((always_inline)) inline bool InkFromCopy(int orientation, int64_t column, int64_t row,
                                                       const uint8_t* data, unsigned w, unsigned h,
                                                       unsigned stride) {
    const GlyphTile* tile = FindGlyphTile(data, w, h, stride, orientation);
    if (!tile) return false;
    if (tile->rows == 0) return true;
    uint16_t* first = g_pixels + Offset(column + tile->left, row + tile->top);
    const uint32_t columns = tile->columns;
    if (columns == 8) {
        InkRowsOfOne<Group8>(first, *tile);
    } else if (columns > 8) {
        if (columns <= 16) {
            InkRowsOfTwo<Group8>(first, *tile);
        } else {
            InkRows<Group8>(first, *tile);
        }
    } else if (columns >= 4) {
        InkRowsOfTwo<WordGroup<uint64_t>>(first, *tile);
    } else if (columns >= 2) {
        InkRowsOfTwo<WordGroup<uint32_t>>(first, *tile);
    } else {
        InkRowsOfOne<WordGroup<uint16_t>>(first, *tile);
    }
    return true;
}

// A glyph that lies whole on a logical page of pageWidth x pageHeight; the
// copies' path is cut to the page by this test alone.
inline bool WholeOnPage(int x, int y, unsigned w, unsigned h, int32_t pageWidth,
                        int32_t pageHeight) {
    return g_pixels && x >= 0 && y >= 0 && static_cast<int64_t>(x) + w <= pageWidth &&
           static_cast<int64_t>(y) + h <= pageHeight;
}

}  // namespace

void BlitGlyph0(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque) {
    if (!opaque && WholeOnPage(x, y, w, h, g_physWidth, g_physHeight) &&
        InkFromCopy(0, x, y, data, w, h, stride)) {
        return;
    }
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physWidth, g_physHeight, &v)) return;
    BlitWalk(Offset(v.x, v.y), 1, g_rowPixels, data, v, stride, opaque);
}

void BlitGlyph1(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque) {
    if (!opaque && WholeOnPage(x, y, w, h, g_physHeight, g_physWidth) &&
        InkFromCopy(1, static_cast<int64_t>(g_physWidth) - y - h, x, data, w, h, stride)) {
        return;
    }
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physHeight, g_physWidth, &v)) return;
    BlitWalk(Offset(g_physWidth - 1 - v.y, v.x), g_rowPixels, -1, data, v, stride, opaque);
}

void BlitGlyph2(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque) {
    if (!opaque && WholeOnPage(x, y, w, h, g_physWidth, g_physHeight) &&
        InkFromCopy(2, static_cast<int64_t>(g_physWidth) - x - w,
                    static_cast<int64_t>(g_physHeight) - y - h, data, w, h, stride)) {
        return;
    }
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physWidth, g_physHeight, &v)) return;
    BlitWalk(Offset(g_physWidth - 1 - v.x, g_physHeight - 1 - v.y), -1, -g_rowPixels, data, v,
             stride, opaque);
}

void BlitGlyph3(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                int opaque) {
    if (!opaque && WholeOnPage(x, y, w, h, g_physHeight, g_physWidth) &&
        InkFromCopy(3, y, static_cast<int64_t>(g_physHeight) - x - w, data, w, h, stride)) {
        return;
    }
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physHeight, g_physWidth, &v)) return;
    BlitWalk(Offset(v.y, g_physHeight - 1 - v.x), -g_rowPixels, 1, data, v, stride, opaque);
}

void FillRect0(int x, int y, unsigned w, unsigned h, int colourIndex) {
    Visible v;
    if (!ClipToPage(x, y, w, h, g_physWidth, g_physHeight, &v)) return;
    FillWalk(Offset(v.x, v.y), 1, g_rowPixels, v, colourIndex);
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

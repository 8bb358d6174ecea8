// Drawing decoded pixels onto the 16-bit frame. The walk is the pixel
// writers' (type/canvas_writers.cpp): one address for the first pixel and
// two fixed steps, one for logical +x and one for logical +y:
//
//   orientation  first pixel (column, row)    +x            +y
//   0            (x, y)                       one right     one row down
//   1            (W - 1 - y, x)               one row down  one left
//   2            (W - 1 - x, H - 1 - y)       one left      one row up
//   3            (y, H - 1 - x)               one row up    one right
//
// Colour goes to RGB565 through a 4 x 4 ordered dither indexed by the
// logical position, so a picture looks the same in every orientation.
// Measured on a grey ramp over 512 pixels (bench/image_bench.cpp): rounding
// leaves bands 16 pixels wide whose 4 x 4 mean is up to 4 levels off the
// ramp; the dither leaves no run longer than a few pixels and its 4 x 4
// mean stays within about a level. A colour the frame holds exactly (black,
// white, the palette's own) is never dithered.
#include <algorithm>
#include <cstddef>

#include "image/image.h"
#include "type/canvas.h"

namespace {

const uint8_t BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A channel of 5 (or 6) bits shows as the level its bits make widened to
// 8 (top bits repeated below: 5-bit 2 is 16, 3 is 24). A level v between
// two of those, L(k) <= v < L(k + 1), becomes k + 1 at the positions whose
// threshold (2 b + 1) / 32 lies below (v - L(k)) / (L(k + 1) - L(k)), k
// elsewhere: over the 16 positions the mean is v within 1/32 of a step,
// and a level the frame holds exactly is never moved.
struct DitherTables {
    uint8_t five[16][256];
    uint8_t six[16][256];

    DitherTables() {
        for (int d = 0; d < 16; d++) {
            int b = BAYER[d / 4][d % 4];
            for (int v = 0; v < 256; v++) {
                five[d][v] = Quantise(v, 5, b);
                six[d][v] = Quantise(v, 6, b);
            }
        }
    }
    static int Widen(int k, int bits) { return k << (8 - bits) | k >> (2 * bits - 8); }
    static uint8_t Quantise(int v, int bits, int b) {
        int k = v >> (8 - bits);
        if (Widen(k, bits) > v) k--;
        int top = (1 << bits) - 1;
        if (k >= top) return static_cast<uint8_t>(top);
        int low = Widen(k, bits), step = Widen(k + 1, bits) - low;
        return static_cast<uint8_t>(k + ((v - low) * 32 > (2 * b + 1) * step ? 1 : 0));
    }
};

const DitherTables& Tables() {
    static const DitherTables tables;
    return tables;
}

// The frame's RGB565 widened back to 8 bits a channel (top bits repeated).
inline void Widen(uint16_t p, uint32_t* r, uint32_t* g, uint32_t* b) {
    uint32_t r5 = p >> 11, g6 = p >> 5 & 0x3F, b5 = p & 0x1F;
    *r = r5 << 3 | r5 >> 2;
    *g = g6 << 2 | g6 >> 4;
    *b = b5 << 3 | b5 >> 2;
}

inline uint32_t Mix(uint32_t over, uint32_t under, uint32_t alpha) {
    return (over * alpha + under * (255 - alpha) + 127) / 255;
}

struct Walk {
    ptrdiff_t first, stepX, stepY;
};

Walk WalkOf(int orientation, int64_t x, int64_t y) {
    int64_t w = g_physWidth, h = g_physHeight, row = g_rowPixels;
    switch (orientation) {
        case 0:
            return {static_cast<ptrdiff_t>(y * row + x), 1, static_cast<ptrdiff_t>(row)};
        case 1:
            return {static_cast<ptrdiff_t>(x * row + (w - 1 - y)), static_cast<ptrdiff_t>(row), -1};
        case 2:
            return {static_cast<ptrdiff_t>((h - 1 - y) * row + (w - 1 - x)), -1,
                    -static_cast<ptrdiff_t>(row)};
        default:
            return {static_cast<ptrdiff_t>((h - 1 - x) * row + y), -static_cast<ptrdiff_t>(row), 1};
    }
}

}  // namespace

void DrawImage(Canvas* canvas, const ImagePixels& pixels, int32_t x, int32_t y) {
    int orientation = canvas ? canvas->m_orientation : -1;
    if (!g_pixels || orientation < 0 || orientation > 3) return;
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.argb.size() != static_cast<size_t>(pixels.width) * pixels.height)
        return;
    int64_t pageW = orientation & 1 ? g_physHeight : g_physWidth;
    int64_t pageH = orientation & 1 ? g_physWidth : g_physHeight;
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + pixels.width, pageW);
    int64_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + pixels.height, pageH);
    if (x1 <= x0 || y1 <= y0) return;

    const DitherTables& tables = Tables();
    Walk walk = WalkOf(orientation, x0, y0);
    uint16_t* rowStart = g_pixels + walk.first;
    for (int64_t ly = y0; ly < y1; ly++, rowStart += walk.stepY) {
        const uint32_t* from = &pixels.argb[static_cast<size_t>(ly - y) * pixels.width + (x0 - x)];
        uint16_t* to = rowStart;
        const int dy = static_cast<int>(ly & 3) * 4;
        for (int64_t lx = x0; lx < x1; lx++, from++, to += walk.stepX) {
            uint32_t p = *from, alpha = p >> 24;
            if (alpha == 0) continue;
            uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            if (alpha != 255) {
                uint32_t ur, ug, ub;
                Widen(*to, &ur, &ug, &ub);
                r = Mix(r, ur, alpha), g = Mix(g, ug, alpha), b = Mix(b, ub, alpha);
            }
            int d = dy + static_cast<int>(lx & 3);
            *to = static_cast<uint16_t>(tables.five[d][r] << 11 | tables.six[d][g] << 5 |
                                        tables.five[d][b]);
        }
    }
}

// The eight pixel writers against a plain per-pixel model of the four
// orientations, on a canvas whose rows are longer than the page and which
// is fenced by guard pixels, so any write outside the page shows.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "type/canvas.h"

namespace {

const uint16_t UNTOUCHED = 0xABCD;
const int GUARD = 64;

// Physical place of logical (x, y), written as the orientation table says.
void PhysicalOf(int orientation, int w, int h, int x, int y, int* column, int* row) {
    switch (orientation) {
        case 0:
            *column = x, *row = y;
            break;
        case 1:
            *column = w - 1 - y, *row = x;
            break;
        case 2:
            *column = w - 1 - x, *row = h - 1 - y;
            break;
        default:
            *column = y, *row = h - 1 - x;
            break;
    }
}

class PixelBuffer {
public:
    PixelBuffer(int width, int height, int rowPixels)
        : m_width(width),
          m_height(height),
          m_rowPixels(rowPixels),
          m_memory(2 * GUARD + rowPixels * height, UNTOUCHED) {
        g_physWidth = width;
        g_physHeight = height;
        g_rowPixels = rowPixels;
        g_pixels = m_memory.data() + GUARD;
    }
    ~PixelBuffer() { g_pixels = nullptr; }

    int m_width, m_height, m_rowPixels;
    std::vector<uint16_t> m_memory;  // what the writers produced

    int LogicalWidth(int orientation) const { return orientation & 1 ? m_height : m_width; }
    int LogicalHeight(int orientation) const { return orientation & 1 ? m_width : m_height; }

    uint16_t& At(std::vector<uint16_t>& memory, int column, int row) {
        return memory[GUARD + row * m_rowPixels + column];
    }
    uint16_t Physical(int column, int row) { return At(m_memory, column, row); }
};

// A palette where every index has a colour of its own and none equals
// UNTOUCHED.
void SetDistinctPalette() {
    for (int i = 0; i < 256; i++)
        Palette[i] = static_cast<uint16_t>(0x1000 + i * 3);
}

struct Rect {
    int x, y;
    unsigned width, height;
};

// Rectangles inside, across every edge, and entirely off the page of a
// 13 x 9 canvas (logical 13 x 9 or 9 x 13).
const Rect RECTS[] = {
    {0, 0, 1, 1},
    {2, 3, 5, 4},
    {1, 1, 6, 2},
    {3, 2, 1, 5},
    {0, 0, 13, 13},
    {-2, 1, 5, 3},
    {1, -3, 4, 6},
    {-5, -5, 40, 40},
    {7, 6, 10, 10},
    {11, 0, 4, 2},
    {20, 2, 3, 3},
    {2, 20, 3, 3},
    {-10, 2, 5, 3},
    {0, 0, 0, 5},
    {0, 0, 5, 0},
    {2147483000, 0, 4000, 2},
    {-2147483647, -3, 0xFFFFFFFFu, 0xFFFFFFFFu},
};

typedef void (*FillFn)(int, int, unsigned, unsigned, int);
typedef void (*BlitFn)(int, int, const uint8_t*, unsigned, unsigned, unsigned, int);
const FillFn FILLS[4] = {FillRect0, FillRect1, FillRect2, FillRect3};
const BlitFn BLITS[4] = {BlitGlyph0, BlitGlyph1, BlitGlyph2, BlitGlyph3};

TEST(PixelWriters, FillMatchesModelAndStaysOnThePage) {
    SetDistinctPalette();
    for (int orientation = 0; orientation < 4; orientation++) {
        for (const Rect& r : RECTS) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << " rect " << r.x
                                            << "," << r.y << " " << r.width << "x" << r.height);
            PixelBuffer canvas(13, 9, 16);
            std::vector<uint16_t> expected = canvas.m_memory;
            int pw = canvas.LogicalWidth(orientation), ph = canvas.LogicalHeight(orientation);
            for (int y = 0; y < ph; y++) {
                for (int x = 0; x < pw; x++) {
                    int64_t dx = static_cast<int64_t>(x) - r.x, dy = static_cast<int64_t>(y) - r.y;
                    if (dx < 0 || dy < 0 || dx >= r.width || dy >= r.height) continue;
                    int column, row;
                    PhysicalOf(orientation, 13, 9, x, y, &column, &row);
                    canvas.At(expected, column, row) = Palette[77];
                }
            }
            FILLS[orientation](r.x, r.y, r.width, r.height, 77);
            EXPECT_EQ(expected, canvas.m_memory);
        }
    }
}

// A glyph is a window into a wider strip of stride 50: every third byte 0,
// or ink broken by runs of 13 to 16 zero bytes and by empty rows, which the
// background-free blits skip eight bytes at a time.
std::vector<uint8_t> BlitStrip(int pattern) {
    std::vector<uint8_t> strip(50 * 50);
    for (size_t i = 0; i < strip.size(); i++) {
        size_t row = i / 50, column = i % 50;
        if (pattern == 0) {
            strip[i] = i % 3 ? static_cast<uint8_t>(i) : 0;
        } else {
            bool ink = row % 4 != 1 && column % 17 >= 13 + row % 4;
            strip[i] = ink ? static_cast<uint8_t>(i | 1) : 0;
        }
    }
    return strip;
}

TEST(PixelWriters, BlitMatchesModelAndStaysOnThePage) {
    SetDistinctPalette();
    for (int pattern = 0; pattern < 2; pattern++) {
        std::vector<uint8_t> strip = BlitStrip(pattern);
        const uint8_t* glyph = strip.data() + 50 * 2 + 5;
        for (int opaque = 0; opaque < 2; opaque++) {
            for (int orientation = 0; orientation < 4; orientation++) {
                for (const Rect& r : RECTS) {
                    if (r.width > 40 || r.height > 40) continue;  // the strip holds no more
                    SCOPED_TRACE(testing::Message()
                                 << "pattern " << pattern << " opaque " << opaque << " orientation "
                                 << orientation << " rect " << r.x << "," << r.y << " " << r.width
                                 << "x" << r.height);
                    PixelBuffer canvas(13, 9, 16);
                    std::vector<uint16_t> expected = canvas.m_memory;
                    int pw = canvas.LogicalWidth(orientation),
                        ph = canvas.LogicalHeight(orientation);
                    for (int y = 0; y < ph; y++) {
                        for (int x = 0; x < pw; x++) {
                            int dx = x - r.x, dy = y - r.y;
                            if (dx < 0 || dy < 0 || dx >= static_cast<int>(r.width) ||
                                dy >= static_cast<int>(r.height)) {
                                continue;
                            }
                            uint8_t c = glyph[dy * 50 + dx];
                            if (!opaque && c == 0) continue;
                            int column, row;
                            PhysicalOf(orientation, 13, 9, x, y, &column, &row);
                            canvas.At(expected, column, row) = Palette[c];
                        }
                    }
                    BLITS[orientation](r.x, r.y, glyph, r.width, r.height, 50, opaque);
                    EXPECT_EQ(expected, canvas.m_memory);
                }
            }
        }
    }
}

TEST(PixelWriters, TransparentBlitOfEmptyGlyphChangesNothing) {
    SetDistinctPalette();
    const uint8_t empty[4 * 3] = {};
    for (int orientation = 0; orientation < 4; orientation++) {
        SCOPED_TRACE(orientation);
        PixelBuffer canvas(13, 9, 13);
        std::vector<uint16_t> before = canvas.m_memory;
        BLITS[orientation](2, 2, empty, 4, 3, 4, 0);
        EXPECT_EQ(before, canvas.m_memory);

        BLITS[orientation](2, 2, empty, 4, 3, 4, 1);
        int painted = 0;
        for (uint16_t p : canvas.m_memory)
            painted += p == Palette[0];
        EXPECT_EQ(12, painted);
    }
}

TEST(PixelWriters, TransparentBlitLaysInkOverEarlierPixels) {
    SetDistinctPalette();
    PixelBuffer canvas(13, 9, 13);
    FillRect0(0, 0, 13, 9, 5);
    const uint8_t glyph[2 * 2] = {0, 200, 0, 0};
    BlitGlyph0(3, 4, glyph, 2, 2, 2, 0);
    EXPECT_EQ(Palette[5], canvas.Physical(3, 4));
    EXPECT_EQ(Palette[200], canvas.Physical(4, 4));
    EXPECT_EQ(Palette[5], canvas.Physical(4, 5));
}

// The corners named for a 600 x 680 window.
TEST(PixelWriters, FirstPixelOfEachOrientationOnFullWindow) {
    struct Case {
        int orientation, column, row;
    } const cases[] = {{0, 0, 0}, {1, 599, 0}, {2, 599, 679}, {3, 0, 679}};
    SetDistinctPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        PixelBuffer canvas(600, 680, 600);
        FILLS[c.orientation](0, 0, 1, 1, 9);
        EXPECT_EQ(Palette[9], canvas.Physical(c.column, c.row));
        int written = 0;
        for (uint16_t p : canvas.m_memory)
            written += p != UNTOUCHED;
        EXPECT_EQ(1, written);
    }
}

TEST(PixelWriters, RectangleColourTakesLowEightBitsOfIndex) {
    SetDistinctPalette();
    PixelBuffer canvas(4, 2, 4);
    FillRect0(0, 0, 1, 1, 256 + 7);
    FillRect1(0, 0, 1, 1, -1);
    EXPECT_EQ(Palette[7], canvas.Physical(0, 0));
    EXPECT_EQ(Palette[255], canvas.Physical(3, 0));
}

}  // namespace

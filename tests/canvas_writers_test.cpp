// The eight pixel writers against a plain per-pixel model of the four
// orientations, on a canvas whose rows are longer than the page and which
// is fenced by guard pixels, so any write outside the page shows; and the
// copies the background-free writers draw whole glyphs from, against the
// same model.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "type/canvas.h"
#include "type/canvas_tiles.h"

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
    NotePaletteChange();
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

// What a blit must leave in memory, pixel by pixel from the orientation
// table: the canvas as it is, with every visible pixel of the glyph laid on.
std::vector<uint16_t> ModelBlit(PixelBuffer& canvas, int orientation, int x, int y,
                                const uint8_t* glyph, int w, int h, int stride, int opaque) {
    std::vector<uint16_t> expected = canvas.m_memory;
    int pw = canvas.LogicalWidth(orientation), ph = canvas.LogicalHeight(orientation);
    for (int gy = 0; gy < h; gy++) {
        for (int gx = 0; gx < w; gx++) {
            int lx = x + gx, ly = y + gy;
            if (lx < 0 || ly < 0 || lx >= pw || ly >= ph) continue;
            uint8_t c = glyph[gy * stride + gx];
            if (!opaque && c == 0) continue;
            int column, row;
            PhysicalOf(orientation, canvas.m_width, canvas.m_height, lx, ly, &column, &row);
            canvas.At(expected, column, row) = Palette[c];
        }
    }
    return expected;
}

// A page whose pixels all differ, so that a pixel kept or laid in the wrong
// place shows.
void PaintBackground(PixelBuffer& canvas) {
    for (int row = 0; row < canvas.m_height; row++) {
        for (int column = 0; column < canvas.m_width; column++)
            canvas.At(canvas.m_memory, column, row) =
                static_cast<uint16_t>(0x8000 + row * 97 + column);
    }
}

// A glyph of its own allocation, the last row ending at the end of it, so a
// read past the glyph leaves the memory (and the address sanitizer sees it).
// Ink in holes, none in the top row and the last column.
std::vector<uint8_t> HoledGlyph(int w, int h, int stride, int seed) {
    std::vector<uint8_t> glyph(static_cast<size_t>(h - 1) * stride + w);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            bool edge = (y == 0 && h > 2) || (x == w - 1 && w > 2);
            bool hole = (x * 7 + y * 3 + seed) % 5 == 0;
            int c = 1 + (x * 31 + y * 17 + seed) % 255;
            glyph[y * stride + x] = edge || hole ? 0 : static_cast<uint8_t>(c);
        }
    }
    return glyph;
}

// Pages from mmap that are closed (no access at all) unless opened, so that
// a writer's read or write outside what it may touch stops the test.
class FencedPages {
public:
    explicit FencedPages(size_t pages)
        : m_page(static_cast<size_t>(sysconf(_SC_PAGESIZE))), m_pages(pages) {
        void* memory =
            mmap(nullptr, m_page * m_pages, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_memory = memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
    }
    ~FencedPages() {
        if (m_memory) munmap(m_memory, m_page * m_pages);
    }
    uint8_t* Page(size_t i) const { return m_memory + i * m_page; }
    void Open(size_t i, bool open) {
        ASSERT_EQ(0, mprotect(Page(i), m_page, open ? PROT_READ | PROT_WRITE : PROT_NONE));
    }
    bool Ok() const { return m_memory != nullptr; }
    size_t m_page;

private:
    size_t m_pages;
    uint8_t* m_memory;
};

// A page of FENCED_HEIGHT physical rows, each one open memory page of
// pixels between closed ones: any pixel written or read off the page, on
// any side, is a fault. Logical sizes follow the orientation.
const int FENCED_HEIGHT = 24;

class FencedCanvas {
public:
    FencedCanvas() : m_pages(2 * FENCED_HEIGHT + 1) {
        m_width = static_cast<int>(m_pages.m_page / sizeof(uint16_t));
        m_rowPixels = 2 * m_width;
        for (int row = 0; row < FENCED_HEIGHT; row++)
            m_pages.Open(1 + 2 * row, true);
        g_physWidth = m_width;
        g_physHeight = FENCED_HEIGHT;
        g_rowPixels = m_rowPixels;
        g_pixels = reinterpret_cast<uint16_t*>(m_pages.Page(1));
        Paint();
    }
    // Pixels that all differ, so that a pixel kept or laid in the wrong
    // place shows.
    void Paint() {
        for (int row = 0; row < FENCED_HEIGHT; row++) {
            for (int column = 0; column < m_width; column++)
                At(column, row) = static_cast<uint16_t>(0x8000 + row * 97 + column);
        }
    }
    ~FencedCanvas() { g_pixels = nullptr; }
    uint16_t& At(int column, int row) {
        return g_pixels[static_cast<ptrdiff_t>(row) * m_rowPixels + column];
    }
    std::vector<uint16_t> Pixels() {
        std::vector<uint16_t> pixels;
        for (int row = 0; row < FENCED_HEIGHT; row++)
            pixels.insert(pixels.end(), &At(0, row), &At(0, row) + m_width);
        return pixels;
    }
    int LogicalWidth(int orientation) const { return orientation & 1 ? FENCED_HEIGHT : m_width; }
    int LogicalHeight(int orientation) const { return orientation & 1 ? m_width : FENCED_HEIGHT; }

    FencedPages m_pages;
    int m_width, m_rowPixels;
};

// A glyph whose visible part (from the left and top edges clipped away,
// skipX and skipY, visibleW x visibleH) is open memory and all the rest
// closed: each row has two pages, the visible bytes start an open page when
// the left is clipped, else end one, and the rows outside the visible ones
// are closed. A glyph clipped on both sides has its right part open.
class FencedGlyph {
public:
    FencedGlyph(const std::vector<uint8_t>& bytes, int w, int h, int stride, int skipX, int skipY,
                int visibleW, int visibleH)
        : m_pages(2 * h + 2) {
        m_stride = 2 * m_pages.m_page;
        uint8_t* secondPage = m_pages.Page(2);
        m_data = skipX > 0 ? secondPage - skipX : secondPage - visibleW;
        for (int y = 0; y < h; y++) {
            m_pages.Open(1 + 2 * y, true);
            m_pages.Open(2 + 2 * y, true);
            memcpy(m_data + static_cast<size_t>(y) * m_stride, bytes.data() + y * stride, w);
        }
        for (int y = 0; y < h; y++) {
            bool visible = y >= skipY && y < skipY + visibleH;
            m_pages.Open(1 + 2 * y, visible && skipX == 0);
            m_pages.Open(2 + 2 * y, visible && skipX > 0);
        }
    }
    FencedPages m_pages;
    uint8_t* m_data;
    size_t m_stride;
};

// What a blit must leave on the fenced page, pixel by pixel from the
// orientation table: the page as it is, with every visible pixel of the
// glyph laid on.
std::vector<uint16_t> ModelFencedBlit(FencedCanvas& canvas, int orientation, int x, int y,
                                      const std::vector<uint8_t>& glyph, int w, int h, int stride,
                                      int opaque) {
    std::vector<uint16_t> expected = canvas.Pixels();
    int pw = canvas.LogicalWidth(orientation), ph = canvas.LogicalHeight(orientation);
    for (int gy = 0; gy < h; gy++) {
        for (int gx = 0; gx < w; gx++) {
            int lx = x + gx, ly = y + gy;
            if (lx < 0 || ly < 0 || lx >= pw || ly >= ph) continue;
            uint8_t c = glyph[gy * stride + gx];
            if (!opaque && c == 0) continue;
            int column, row;
            PhysicalOf(orientation, canvas.m_width, FENCED_HEIGHT, lx, ly, &column, &row);
            expected[static_cast<size_t>(row) * canvas.m_width + column] = Palette[c];
        }
    }
    return expected;
}

int Overlap(int at, int size, int page) {
    int from = at < 0 ? 0 : at, to = at + size > page ? page : at + size;
    return to > from ? to - from : 0;
}

// Every orientation, glyph widths across each way a copy's rows are laid
// (one pixel, two and three, four to seven, eight, nine to sixteen, more),
// ink only at a glyph's right (a box widened inside it), placed whole on
// the page (at each corner and inside) and across each edge and corner
// and off it; each drawn twice (the second time from its copy) with and
// without background. The page and the glyph are fenced: only the page's
// pixels and the visible part of the glyph are memory at all.
TEST(GlyphCopies, MatchTheModelAndTouchOnlyThePageAndTheVisibleGlyph) {
    SetDistinctPalette();
    struct Shape {
        int w, h;
        bool rightInk;
    } const shapes[] = {{1, 1, false}, {2, 5, false},  {3, 16, false},  {5, 16, false},
                        {7, 3, false}, {8, 16, false}, {9, 16, false},  {10, 16, false},
                        {12, 7, true}, {16, 9, false}, {17, 16, false}, {23, 20, false},
                        {12, 20, true}};
    FencedCanvas canvas;
    ASSERT_TRUE(canvas.m_pages.Ok());
    for (int orientation = 0; orientation < 4; orientation++) {
        SelectWriters(orientation);
        for (const Shape& shape : shapes) {
            const int w = shape.w, h = shape.h, stride = w + 3;
            std::vector<uint8_t> glyph = HoledGlyph(w, h, stride, w + h);
            if (shape.rightInk) {
                for (int y = 0; y < h; y++) {
                    for (int x = 0; x < w - 3; x++)
                        glyph[y * stride + x] = 0;
                }
            }
            const int pw = canvas.LogicalWidth(orientation);
            const int ph = canvas.LogicalHeight(orientation);
            const int places[][2] = {{0, 0},
                                     {pw - w, 0},
                                     {0, ph - h},
                                     {pw - w, ph - h},
                                     {5, 3},
                                     {-1, 2},
                                     {1 - w, 2},
                                     {pw - w + 1, 2},
                                     {pw - 1, 2},
                                     {2, -1},
                                     {2, ph - h + 1},
                                     {-1, -1},
                                     {pw - w + 2, ph - h + 2},
                                     {pw, 0},
                                     {-w, 0}};
            for (const auto& place : places) {
                const int x = place[0], y = place[1];
                const int visibleW = Overlap(x, w, pw), visibleH = Overlap(y, h, ph);
                for (int opaque = 0; opaque < 2; opaque++) {
                    SCOPED_TRACE(testing::Message()
                                 << "orientation " << orientation << " glyph " << w << "x" << h
                                 << " at " << x << "," << y << " opaque " << opaque);
                    canvas.Paint();
                    FencedGlyph fenced(glyph, w, h, stride, x < 0 ? -x : 0, y < 0 ? -y : 0,
                                       visibleW, visibleH);
                    ASSERT_TRUE(fenced.m_pages.Ok());
                    for (int pass = 0; pass < 2; pass++) {
                        std::vector<uint16_t> expected =
                            ModelFencedBlit(canvas, orientation, x, y, glyph, w, h, stride, opaque);
                        BlitGlyph(x, y, fenced.m_data, w, h, static_cast<unsigned>(fenced.m_stride),
                                  opaque);
                        ASSERT_EQ(expected, canvas.Pixels()) << "pass " << pass;
                    }
                }
            }
        }
    }
    SelectWriters(0);
}

// A copy stands for the palette and the bytes it was made from: a new
// palette (set, or stored directly and noted), or new bytes at the same
// address, and the glyph is drawn as it now is.
TEST(GlyphCopies, FollowThePaletteAndTheGlyphBytes) {
    const int w = 10, h = 12, stride = 10;
    std::vector<uint8_t> glyph = HoledGlyph(w, h, stride, 1);
    for (int orientation = 0; orientation < 4; orientation++) {
        SCOPED_TRACE(orientation);
        SelectWriters(orientation);
        PixelBuffer canvas(30, 30, 32);
        PaintBackground(canvas);
        auto drawAndCheck = [&](const char* what) {
            SCOPED_TRACE(what);
            std::vector<uint16_t> expected =
                ModelBlit(canvas, orientation, 4, 6, glyph.data(), w, h, stride, 0);
            BlitGlyph(4, 6, glyph.data(), w, h, stride, 0);
            ASSERT_EQ(expected, canvas.m_memory);
        };
        SetPaletteRamp(0xFFFFFF, 0x000000);
        drawAndCheck("white to black");
        SetPaletteRamp(0xF4ECD8, 0x1A2238);
        drawAndCheck("another ramp");
        SetPaletteEntry(glyph[12], 0x00FF00);
        drawAndCheck("one entry set");
        Palette[glyph[13]] = 0x1234;
        NotePaletteChange();
        drawAndCheck("one entry stored and noted");
        SetPaletteRamp(0xFFFFFF, 0x000000);
        drawAndCheck("the first ramp again");
        glyph[14] = 0;
        glyph[w * 5 + 3] = 77;
        glyph[w * (h - 1)] = 0;
        drawAndCheck("bytes changed in place");
        glyph = HoledGlyph(w, h, stride, 1);
    }
    SelectWriters(0);
}

// Glyphs of an image the caller keeps are drawn as any others, in the
// palette of the moment. The copies of many large glyphs outgrow the store,
// which is emptied and filled again within each pass: copies made before
// that are not used after it.
TEST(GlyphCopies, KeptImagesAndAFullStoreDrawTheSame) {
    SetDistinctPalette();
    const int w = 60, h = 60, glyphs = 300, stride = w * glyphs;
    static_assert(glyphs * w * h * 5 > static_cast<int>(TILE_STORE_BYTES), "the store overflows");
    // Kept means kept for the rest of the run, as the font loader keeps its
    // images: never freed.
    static std::vector<uint8_t>& image = *new std::vector<uint8_t>(static_cast<size_t>(stride) * h);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = i % 7 ? static_cast<uint8_t>(i * 13) : 0;
    KeepGlyphImage(image.data(), image.size());
    for (int orientation = 0; orientation < 4; orientation++) {
        SCOPED_TRACE(orientation);
        SelectWriters(orientation);
        PixelBuffer canvas(70, 70, 70);
        PaintBackground(canvas);
        for (int pass = 0; pass < 3; pass++) {
            if (pass == 1) SetPaletteRamp(0xF4ECD8, 0x1A2238);
            if (pass == 2) SetDistinctPalette();
            for (int g = 0; g < glyphs; g++) {
                SCOPED_TRACE(testing::Message() << "pass " << pass << " glyph " << g);
                const uint8_t* data = image.data() + g * w;
                std::vector<uint16_t> expected =
                    ModelBlit(canvas, orientation, 5, 3, data, w, h, stride, 0);
                BlitGlyph(5, 3, data, w, h, stride, 0);
                ASSERT_EQ(expected, canvas.m_memory);
            }
        }
        EXPECT_LT(GlyphTilesHeld(), static_cast<unsigned>(glyphs));
    }
    SelectWriters(0);
}

// Glyphs whose keys name the same place of the store each keep a copy in
// the places after it: drawn in turn, page after page, as the ideographs of
// a page whose hashes meet are, none of them is made again, and each draws
// as the model does. A store of one place per key kept one copy of the set.
TEST(GlyphCopies, GlyphsSharingAPlaceKeepACopyEach) {
    SetDistinctPalette();
    SelectWriters(0);
    PixelBuffer canvas(40, 40, 40);
    PaintBackground(canvas);
    const int w = 8, h = 8, stride = 1 << 18;  // some 16 glyph places per slot
    static std::vector<uint8_t>& image = *new std::vector<uint8_t>(static_cast<size_t>(stride) * h);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = i % 5 ? static_cast<uint8_t>(i * 29 + 1) : 0;
    KeepGlyphImage(image.data(), image.size());
    // A first draw names the palette; then glyphs whose place is that of
    // glyph 0 are sought through the image.
    BlitGlyph(1, 1, image.data(), w, h, stride, 0);
    unsigned home = TileSlotOf(image.data(), 0, g_paletteName);
    std::vector<const uint8_t*> sharing = {image.data()};
    for (int column = 1; column + w <= stride && sharing.size() < TILE_PROBES; column++) {
        if (TileSlotOf(image.data() + column, 0, g_paletteName) == home)
            sharing.push_back(image.data() + column);
    }
    ASSERT_EQ(sharing.size(), TILE_PROBES) << "the image holds too few glyphs sharing a place";
    std::vector<const uint16_t*> made;  // each copy's pixels after the first pass
    for (int pass = 0; pass < 3; pass++) {
        for (const uint8_t* data : sharing) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << " glyph at "
                                            << (data - image.data()));
            std::vector<uint16_t> expected = ModelBlit(canvas, 0, 3, 5, data, w, h, stride, 0);
            BlitGlyph(3, 5, data, w, h, stride, 0);
            ASSERT_EQ(expected, canvas.m_memory);
        }
        // A copy made again takes new room in the store: the same pixels
        // mean the copy of the first pass.
        for (size_t i = 0; i < sharing.size(); i++) {
            const GlyphTile* tile = FindGlyphTile(sharing[i], w, h, stride, 0);
            ASSERT_NE(tile, nullptr);
            if (pass == 0) made.push_back(tile->pixels);
            EXPECT_EQ(made[i], tile->pixels) << "glyph " << i << " copied again in pass " << pass;
        }
    }
    // Every one of them is held at once, each in a place of its own.
    std::vector<const GlyphTile*> tiles;
    for (const uint8_t* data : sharing)
        tiles.push_back(FindGlyphTile(data, w, h, stride, 0));
    for (size_t i = 0; i < tiles.size(); i++)
        for (size_t j = i + 1; j < tiles.size(); j++)
            EXPECT_NE(tiles[i], tiles[j]);
}

}  // namespace

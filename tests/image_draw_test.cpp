// Drawing pictures onto a 16-bit frame in memory, in each of the four
// orientations, against a per-pixel model of where each logical pixel
// lands; the frame's rows are longer than the page and it is fenced by
// guard pixels, so a write anywhere else shows. Then the colour: exact
// colours stay exact, every other level comes out right on average over a
// 4 x 4 block (the dither), and alpha blends over what is there.
#include <gtest/gtest.h>

#include <cmath>

#include "image/image.h"
#include "image_encode.h"
#include "type/canvas.h"

namespace {

const uint16_t UNTOUCHED = 0xABCD;
const int GUARD = 64;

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

// A physical frame of width x height whose rows are rowPixels long, with
// guards before and after, attached to a canvas of the orientation.
struct Frame {
    int width, height, rowPixels, orientation;
    std::vector<uint16_t> memory;
    Canvas canvas = {};

    Frame(int w, int h, int row, int o, uint16_t fill = UNTOUCHED)
        : width(w),
          height(h),
          rowPixels(row),
          orientation(o),
          memory(2 * GUARD + row * h, UNTOUCHED) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                memory[GUARD + y * row + x] = fill;
        canvas.m_physWidth = w;
        canvas.m_physHeight = h;
        canvas.SetOrientation(o);
        canvas.AttachPixels(memory.data() + GUARD, row, w, h);
    }
    ~Frame() { canvas.AttachPixels(nullptr, 0, 0, 0); }

    int LogicalWidth() const { return orientation & 1 ? height : width; }
    int LogicalHeight() const { return orientation & 1 ? width : height; }
    uint16_t& Logical(std::vector<uint16_t>& m, int x, int y) const {
        int column, row;
        PhysicalOf(orientation, width, height, x, y, &column, &row);
        return m[GUARD + row * rowPixels + column];
    }
    uint16_t At(int x, int y) { return Logical(memory, x, y); }
};

uint16_t To565(uint32_t argb) {
    return static_cast<uint16_t>((argb >> 19 & 0x1F) << 11 | (argb >> 10 & 0x3F) << 5 |
                                 (argb >> 3 & 0x1F));
}

// A colour the frame holds exactly: each channel the widening of a 5- or
// 6-bit value (its top bits repeated below).
uint32_t Exact(uint32_t r5, uint32_t g6, uint32_t b5) {
    return 0xFF000000u | (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
}

// Exact colours, a transparent pixel every seventh.
ImagePixels Marked(int32_t w, int32_t h) {
    return MakePixels(w, h, [w](int32_t x, int32_t y) -> uint32_t {
        int i = y * w + x;
        if (i % 7 == 3) return 0x00FFFFFFu;
        return Exact(static_cast<uint32_t>(x + 3 * y) % 32, static_cast<uint32_t>(5 * x + y) % 64,
                     static_cast<uint32_t>(i) % 32);
    });
}

// Places inside, across each edge and corner, and wholly off a 13 x 9
// frame (logical 13 x 9 or 9 x 13), for a 5 x 4 picture.
const struct {
    int x, y;
} PLACES[] = {{0, 0},   {3, 2},  {-2, 1},  {1, -3}, {10, 7},     {6, 10},
              {-4, -3}, {-5, 0}, {13, 13}, {8, 5},  {-100, -100}};

TEST(ImageDraw, EachOrientationWritesTheModelsPixelsOnly) {
    ImagePixels picture = Marked(5, 4);
    for (int o = 0; o < 4; o++)
        for (const auto& place : PLACES) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << o << " at " << place.x << ", " << place.y);
            Frame frame(13, 9, 16, o);
            std::vector<uint16_t> want = frame.memory;
            for (int y = 0; y < picture.height; y++)
                for (int x = 0; x < picture.width; x++) {
                    int lx = place.x + x, ly = place.y + y;
                    uint32_t p = picture.argb[y * picture.width + x];
                    if (lx < 0 || ly < 0 || lx >= frame.LogicalWidth() ||
                        ly >= frame.LogicalHeight() || p >> 24 == 0)
                        continue;
                    frame.Logical(want, lx, ly) = To565(p);
                }
            DrawImage(&frame.canvas, picture, place.x, place.y);
            ASSERT_EQ(want, frame.memory);
        }
}

// The dither is fixed to the logical page, so a picture of any colours is
// the same logical image in every orientation.
TEST(ImageDraw, DitheredTheSameInEveryOrientation) {
    ImagePixels picture = MakePixels(11, 7, [](int32_t x, int32_t y) {
        return 0xFF000000u | static_cast<uint32_t>(x * 23 + y) << 16 |
               static_cast<uint32_t>(y * 37) << 8 | static_cast<uint32_t>(x * y * 3 + 1);
    });
    std::vector<uint16_t> upright;
    for (int o = 0; o < 4; o++) {
        Frame frame(12, 12, 12, o);
        DrawImage(&frame.canvas, picture, 1, 2);
        std::vector<uint16_t> logical;
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 12; x++)
                logical.push_back(frame.At(x, y));
        if (o == 0) upright = logical;
        EXPECT_EQ(upright, logical) << "orientation " << o;
    }
}

uint32_t Widened(uint16_t p, int channel) {
    uint32_t r5 = p >> 11, g6 = p >> 5 & 0x3F, b5 = p & 0x1F;
    if (channel == 0) return r5 << 3 | r5 >> 2;
    if (channel == 1) return g6 << 2 | g6 >> 4;
    return b5 << 3 | b5 >> 2;
}

// The mean of each channel, widened back to 8 bits, over the 4 x 4 block at
// (x, y).
void BlockMean(Frame* frame, int x, int y, double mean[3]) {
    for (int c = 0; c < 3; c++) {
        double sum = 0;
        for (int dy = 0; dy < 4; dy++)
            for (int dx = 0; dx < 4; dx++)
                sum += Widened(frame->At(x + dx, y + dy), c);
        mean[c] = sum / 16;
    }
}

// Every 8-bit level, drawn flat over a 4 x 4 block, averages within half
// a level of itself in each channel (rounding would be up to 4 off); the levels the frame holds
// exactly come out exactly, every pixel alike (no dither noise on flat art).
TEST(ImageDraw, EveryLevelRightOnAverageAndExactOnesExact) {
    Frame frame(4 * 256, 4, 4 * 256, 0);
    ImagePixels ramp = MakePixels(4 * 256, 4, [](int32_t x, int32_t) {
        uint32_t v = static_cast<uint32_t>(x / 4);
        return 0xFF000000u | v << 16 | (255 - v) << 8 | v;
    });
    DrawImage(&frame.canvas, ramp, 0, 0);
    for (int v = 0; v < 256; v++) {
        double mean[3];
        BlockMean(&frame, 4 * v, 0, mean);
        EXPECT_NEAR(v, mean[0], 0.5) << "red " << v;
        EXPECT_NEAR(255 - v, mean[1], 0.5) << "green " << 255 - v;
        EXPECT_NEAR(v, mean[2], 0.5) << "blue " << v;
    }
    Frame flat(8, 8, 8, 2);
    for (uint32_t r5 = 0; r5 < 32; r5++) {
        uint32_t colour = Exact(r5, 63 - 2 * r5, 31 - r5);
        DrawImage(&flat.canvas, MakePixels(8, 8, [&](int32_t, int32_t) { return colour; }), 0, 0);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                ASSERT_EQ(To565(colour), flat.At(x, y)) << std::hex << colour;
    }
}

// Alpha mixes the picture with the frame's colour: over a 4 x 4 block the
// mean is within one level of over * a + under * (1 - a).
TEST(ImageDraw, BlendsByAlphaOverTheFrame) {
    struct Case {
        uint32_t under;  // an exact colour
        uint32_t over;   // colour and alpha
    } cases[] = {
        {Exact(31, 63, 31), 0x80000000u}, {Exact(0, 0, 0), 0x40FFFFFFu},
        {Exact(10, 20, 30), 0xC0FF8000u}, {Exact(31, 0, 0), 0x010000FFu},
        {Exact(0, 63, 0), 0xFE123456u},
    };
    for (const Case& c : cases) {
        Frame frame(4, 4, 4, 1, To565(c.under));
        DrawImage(&frame.canvas, MakePixels(4, 4, [&](int32_t, int32_t) { return c.over; }), 0, 0);
        double mean[3];
        BlockMean(&frame, 0, 0, mean);
        double alpha = (c.over >> 24) / 255.0;
        for (int ch = 0; ch < 3; ch++) {
            int shift = 16 - 8 * ch;
            double want =
                (c.over >> shift & 0xFF) * alpha + (c.under >> shift & 0xFF) * (1 - alpha);
            EXPECT_NEAR(want, mean[ch], 1.0) << std::hex << c.over << " over " << c.under;
        }
    }
}

TEST(ImageDraw, DrawsNothingWithoutAPageOrPixels) {
    ImagePixels picture = Marked(3, 3);
    Frame frame(6, 6, 6, 0);
    std::vector<uint16_t> before = frame.memory;
    frame.canvas.m_orientation = 4;
    DrawImage(&frame.canvas, picture, 0, 0);
    frame.canvas.m_orientation = -1;
    DrawImage(&frame.canvas, picture, 0, 0);
    frame.canvas.m_orientation = 0;
    DrawImage(nullptr, picture, 0, 0);
    ImagePixels lying = picture;
    lying.height = 30;
    DrawImage(&frame.canvas, lying, 0, 0);
    DrawImage(&frame.canvas, ImagePixels(), 0, 0);
    EXPECT_EQ(before, frame.memory);
    frame.canvas.AttachPixels(nullptr, 0, 0, 0);
    DrawImage(&frame.canvas, picture, 0, 0);
    EXPECT_EQ(before, frame.memory);
}

}  // namespace

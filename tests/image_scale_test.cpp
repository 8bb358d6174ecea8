// Fitting a picture into its box, and area-averaged scaling against an
// independent model: the source repeated m times across and n times down
// (so each of its pixels becomes m x n cells), then each output pixel the
// plain mean of its own block of cells. That is the area average by
// counting, with no weights; ScaleImage must stay within 1 level per
// channel of it wherever the mean alpha is 2 or more.
#include <gtest/gtest.h>

#include <cmath>

#include "image/image.h"
#include "image_encode.h"

namespace {

TEST(ImageFit, KeepsAspectFitsAndEnlargesAtMostTwice) {
    struct Case {
        int32_t w, h, boxW, boxH, maxScale, wantW, wantH;
    } cases[] = {
        {400, 300, 500, 500, 2, 500, 375},    // width decides
        {300, 400, 500, 500, 2, 375, 500},    // height decides
        {1600, 1200, 560, 600, 2, 560, 420},  // shrunk
        {100, 50, 560, 600, 2, 200, 100},     // enlarged twice at most
        {100, 50, 560, 600, 1, 100, 50},      // never enlarged
        {100, 50, 560, 600, 0, 100, 50},      // a scale below 1 counts as 1
        {100, 50, 150, 600, 2, 150, 75},      // between one and two times
        {3, 1000, 560, 600, 2, 2, 600},       // a sliver rounds to the nearest pixel
        {1000, 1, 560, 600, 2, 560, 1},       // at least one pixel high
        {10000, 1, 560, 600, 2, 560, 1},      // 0.056 high rounds up to 1
        {560, 600, 560, 600, 2, 560, 600},    // exactly the box
        {0, 0, 560, 600, 2, 2, 2},            // no size counts as 1 x 1
        {-5, 7, 560, 600, 2, 2, 14},
        {640, 480, 0, 0, 2, 1, 1},              // no box
        {32767, 32767, 600, 680, 2, 600, 600},  // no overflow
    };
    for (const Case& c : cases) {
        int32_t w = -1, h = -1;
        FitImage(c.w, c.h, c.boxW, c.boxH, c.maxScale, &w, &h);
        EXPECT_EQ(c.wantW, w) << c.w << " x " << c.h << " in " << c.boxW << " x " << c.boxH;
        EXPECT_EQ(c.wantH, h) << c.w << " x " << c.h << " in " << c.boxW << " x " << c.boxH;
    }
}

// The exact area average by counting cells, unpremultiplied, in doubles
// (alpha 0 to 255, colours 0 to 255).
struct Mean {
    double a, r, g, b;
};

std::vector<Mean> ModelScale(const ImagePixels& s, int32_t m, int32_t n) {
    std::vector<Mean> out(static_cast<size_t>(m) * n);
    for (int32_t oy = 0; oy < n; oy++)
        for (int32_t ox = 0; ox < m; ox++) {
            double a = 0, r = 0, g = 0, b = 0;
            // Output pixel (ox, oy) owns cells [ox * sw, (ox + 1) * sw) across
            // and [oy * sh, (oy + 1) * sh) down; cell (cx, cy) belongs to
            // source pixel (cx / m, cy / n).
            for (int32_t cy = oy * s.height; cy < (oy + 1) * s.height; cy++)
                for (int32_t cx = ox * s.width; cx < (ox + 1) * s.width; cx++) {
                    uint32_t p = s.argb[static_cast<size_t>(cy / n) * s.width + cx / m];
                    double alpha = p >> 24;
                    a += alpha;
                    r += alpha * (p >> 16 & 0xFF);
                    g += alpha * (p >> 8 & 0xFF);
                    b += alpha * (p & 0xFF);
                }
            double cells = static_cast<double>(s.width) * s.height;
            Mean& mean = out[static_cast<size_t>(oy) * m + ox];
            mean.a = a / cells;
            mean.r = a > 0 ? r / a : 0;
            mean.g = a > 0 ? g / a : 0;
            mean.b = a > 0 ? b / a : 0;
        }
    return out;
}

ImagePixels Noise(int32_t w, int32_t h, bool translucent) {
    uint32_t state = 12345;
    return MakePixels(w, h, [&](int32_t, int32_t) {
        state = state * 1103515245u + 12345u;
        uint32_t p = state >> 1;
        state = state * 1103515245u + 12345u;
        uint32_t alpha = translucent ? (state >> 13) % 256 : 255;
        if (translucent && (state >> 7) % 7 == 0) alpha = 0;
        return (p & 0xFFFFFF) | alpha << 24;
    });
}

TEST(ImageScale, WithinOneLevelOfTheAreaAverage) {
    struct Case {
        int32_t sw, sh, w, h;
    } cases[] = {
        {7, 5, 3, 2},     {13, 11, 5, 7}, {16, 16, 8, 8},  {10, 10, 10, 10},
        {3, 3, 7, 5},     {9, 4, 4, 9},   {1, 1, 5, 3},    {31, 2, 1, 1},
        {17, 13, 16, 12}, {5, 8, 11, 3},  {40, 30, 13, 9},
    };
    for (bool translucent : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.sw << " x " << c.sh << " to " << c.w << " x "
                                            << c.h << (translucent ? " translucent" : ""));
            ImagePixels source = Noise(c.sw, c.sh, translucent);
            ImagePixels got;
            ScaleImage(source, c.w, c.h, &got);
            ASSERT_EQ(c.w, got.width);
            ASSERT_EQ(c.h, got.height);
            ASSERT_EQ(static_cast<size_t>(c.w) * c.h, got.argb.size());
            std::vector<Mean> want = ModelScale(source, c.w, c.h);
            for (size_t i = 0; i < want.size(); i++) {
                uint32_t p = got.argb[i];
                ASSERT_LE(std::fabs(want[i].a - (p >> 24)), 1.0) << "pixel " << i;
                if (want[i].a < 2) continue;
                ASSERT_LE(std::fabs(want[i].r - (p >> 16 & 0xFF)), 1.0) << "pixel " << i;
                ASSERT_LE(std::fabs(want[i].g - (p >> 8 & 0xFF)), 1.0) << "pixel " << i;
                ASSERT_LE(std::fabs(want[i].b - (p & 0xFF)), 1.0) << "pixel " << i;
            }
        }
}

// What the model cannot show by tolerance: exact results where the mean is
// exact.
TEST(ImageScale, ExactWhereTheMeanIsExact) {
    // A flat colour stays exactly itself at any size.
    ImagePixels flat = MakePixels(37, 23, [](int32_t, int32_t) { return 0xC8327DB4u; });
    ImagePixels got;
    for (int32_t w : {1, 5, 36, 37, 74}) {
        ScaleImage(flat, w, 11, &got);
        for (uint32_t p : got.argb)
            ASSERT_EQ(0xC8327DB4u, p) << w;
    }
    // Line art halved is an even grey, with no pixel of a line left over:
    // one-pixel black and white stripes give 127 or 128 everywhere.
    ImagePixels stripes =
        MakePixels(64, 64, [](int32_t x, int32_t) { return x % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    ScaleImage(stripes, 32, 32, &got);
    for (uint32_t p : got.argb)
        ASSERT_TRUE(p == 0xFF808080u || p == 0xFF7F7F7Fu) << std::hex << p;
    // Transparent pixels lend no colour: opaque red beside clear green
    // averages to half-transparent pure red.
    ImagePixels pair =
        MakePixels(2, 1, [](int32_t x, int32_t) { return x == 0 ? 0xFFFF0000u : 0x0000FF00u; });
    ScaleImage(pair, 1, 1, &got);
    EXPECT_EQ(0x80FF0000u, got.argb[0]);
    // Where the mean alpha rounds to 0 the pixel is transparent black.
    ImagePixels faint =
        MakePixels(4, 1, [](int32_t x, int32_t) { return x == 0 ? 0x01FF00FFu : 0u; });
    ScaleImage(faint, 1, 1, &got);
    EXPECT_EQ(0u, got.argb[0]);
    // The same size is the picture itself.
    ImagePixels noise = Noise(19, 7, true);
    ScaleImage(noise, 19, 7, &got);
    for (size_t i = 0; i < noise.argb.size(); i++) {
        if (noise.argb[i] >> 24 == 0) continue;
        ASSERT_EQ(noise.argb[i], got.argb[i]) << i;
    }
}

TEST(ImageScale, OddSourcesAndSizes) {
    ImagePixels got;
    ImagePixels empty;
    ScaleImage(empty, 4, 3, &got);
    EXPECT_EQ(4, got.width);
    ASSERT_EQ(12u, got.argb.size());
    for (uint32_t p : got.argb)
        EXPECT_EQ(0u, p);
    // Pixels that do not match the size they claim are not read.
    ImagePixels lying;
    lying.width = 100;
    lying.height = 100;
    lying.argb.assign(10, 0xFFFFFFFFu);
    ScaleImage(lying, 2, 2, &got);
    EXPECT_EQ(std::vector<uint32_t>(4, 0), got.argb);
    // No size counts as 1 x 1; a size past the bound of pixels gives none.
    ScaleImage(Noise(3, 3, false), 0, -4, &got);
    EXPECT_EQ(1, got.width);
    EXPECT_EQ(1u, got.argb.size());
    ScaleImage(Noise(3, 3, false), IMAGE_MAX_SIDE, IMAGE_MAX_SIDE, &got);
    EXPECT_EQ(0, got.width);
    EXPECT_TRUE(got.argb.empty());
}

}  // namespace

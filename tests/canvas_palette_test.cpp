// The colour ramp and the RGB565 conversion.
#include <gtest/gtest.h>

#include "type/canvas.h"

namespace {

uint16_t Rgb565(int r, int g, int b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

TEST(Palette, EntryConvertsToRgb565) {
    struct Case {
        int32_t colour;
        uint16_t rgb565;
    } const cases[] = {
        {0xFF0000, 0xF800},
        {0x00FF00, 0x07E0},
        {0x0000FF, 0x001F},
        {0xE0E0E0, 0xE71C},
        {0xFFFFFF, 0xFFFF},
        {0x000000, 0x0000},
        {0x070307, 0x0000},                                            // below one step
        {0x080408, 0x0821},                                            // exactly one step in each
        {static_cast<int32_t>(0xFF123456), Rgb565(0x12, 0x34, 0x56)},  // top byte ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        SetPaletteEntry(10, c.colour);
        EXPECT_EQ(c.rgb565, Palette[10]);
    }
}

TEST(Palette, EntryOutsideTheTableStoresNothing) {
    for (int i = 0; i < 256; i++)
        Palette[i] = 0x1234;
    SetPaletteEntry(256, 0xFFFFFF);
    SetPaletteEntry(-1, 0xFFFFFF);
    SetPaletteEntry(100000, 0xFFFFFF);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(0x1234, Palette[i]) << i;
}

TEST(Palette, RampWhiteToBlack) {
    SetPaletteRamp(0xFFFFFF, 0x000000);
    EXPECT_EQ(0xFFFF, Palette[0]);
    EXPECT_EQ(Rgb565(254, 254, 254), Palette[1]);
    EXPECT_EQ(Rgb565(1, 1, 1), Palette[254]);
    EXPECT_EQ(0x0000, Palette[255]);
}

TEST(Palette, RampBlackToWhite) {
    SetPaletteRamp(0x000000, 0xFFFFFF);
    EXPECT_EQ(0x0000, Palette[0]);
    EXPECT_EQ(0x0000, Palette[1]);
    EXPECT_EQ(Rgb565(254, 254, 254), Palette[255]);
}

TEST(Palette, RampOfEqualColoursIsFlat) {
    SetPaletteRamp(0x3366CC, 0x3366CC);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(Rgb565(0x33, 0x66, 0xCC), Palette[i]) << i;
}

// Component k of entry i is from + floor(i * (to - from) / 256), rounding
// towards minus infinity, for components that rise and fall independently.
TEST(Palette, RampFollowsClosedForm) {
    const int32_t pairs[][2] = {
        {0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF}, {0xE0E0E0, 0x000000},
        {0x10F080, 0xF01020}, {0x0000FF, 0xFF0000}, {0x7F7F7F, 0x808080},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(testing::Message() << std::hex << pair[0] << " -> " << pair[1]);
        SetPaletteRamp(pair[0], pair[1]);
        for (int i = 0; i < 256; i++) {
            int c[3];
            for (int k = 0; k < 3; k++) {
                int from = (pair[0] >> (16 - 8 * k)) & 0xFF;
                int to = (pair[1] >> (16 - 8 * k)) & 0xFF;
                int diff = i * (to - from);
                int floorDiv = diff >= 0 ? diff / 256 : -((-diff + 255) / 256);
                c[k] = from + floorDiv;
            }
            ASSERT_EQ(Rgb565(c[0], c[1], c[2]), Palette[i]) << "entry " << i;
        }
    }
}

}  // namespace

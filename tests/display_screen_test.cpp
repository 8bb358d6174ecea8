// The window, the orientations and the frame bracket, on SDL's dummy video
// driver; pixels are read back from the surface.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "display/display.h"

namespace {

class Screen : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        m_display.Open();
    }
    void TearDown() override { SDL_Quit(); }

    // The 16-bit pixel at physical (column, row), through the surface's pitch.
    uint16_t PixelAt(int column, int row) {
        SDL_Surface* s = m_display.m_surface;
        const uint8_t* base = static_cast<const uint8_t*>(s->pixels);
        uint16_t pixel;
        memcpy(&pixel, base + row * s->pitch + column * 2, 2);
        return pixel;
    }

    Display m_display;
};

TEST_F(Screen, OpenSetsUpTheWindow) {
    EXPECT_EQ(&m_display, m_display.Open());
    SDL_Surface* s = m_display.m_surface;
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(600, s->w);
    EXPECT_EQ(680, s->h);
    EXPECT_EQ(16, s->format->BitsPerPixel);
    EXPECT_EQ(600, m_display.m_width);
    EXPECT_EQ(680, m_display.m_height);
    EXPECT_EQ(600, m_display.m_physWidth);
    EXPECT_EQ(680, m_display.m_physHeight);
    EXPECT_EQ(0, m_display.m_orientation);
    EXPECT_EQ(600, g_physWidth);
    EXPECT_EQ(680, g_physHeight);
    EXPECT_EQ(&FillRect0, FillRect);
    EXPECT_EQ(&BlitGlyph0, BlitGlyph);
    EXPECT_EQ(0xFFFF, Palette[0]);
    EXPECT_EQ(0x0000, Palette[255]);
    char* title = nullptr;
    char* icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    EXPECT_STREQ("Quillo v1.0", title);
    EXPECT_STREQ("quillo.icon", icon);
}

struct OrientationCase {
    int orientation;
    int width, height;
    FillRectFn fill;
    BlitGlyphFn blit;
};

TEST_F(Screen, SetOrientationSetsLogicalSizeAndWriters) {
    const OrientationCase cases[] = {
        {0, 600, 680, FillRect0, BlitGlyph0},
        {1, 680, 600, FillRect1, BlitGlyph1},
        {2, 600, 680, FillRect2, BlitGlyph2},
        {3, 680, 600, FillRect3, BlitGlyph3},
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.orientation);
        m_display.SetOrientation(c.orientation);
        EXPECT_EQ(c.orientation, m_display.m_orientation);
        EXPECT_EQ(c.width, m_display.m_width);
        EXPECT_EQ(c.height, m_display.m_height);
        EXPECT_EQ(c.fill, FillRect);
        EXPECT_EQ(c.blit, BlitGlyph);
    }
}

TEST_F(Screen, OrientationOutsideRangeKeepsWriters) {
    m_display.SetOrientation(2);
    for (int value : {5, 4, -1, 1000001}) {
        SCOPED_TRACE(value);
        m_display.SetOrientation(value);
        EXPECT_EQ(value, m_display.m_orientation);
        EXPECT_EQ(value & 1 ? 680 : 600, m_display.m_width);
        EXPECT_EQ(value & 1 ? 600 : 680, m_display.m_height);
        EXPECT_EQ(&FillRect2, FillRect);
        EXPECT_EQ(&BlitGlyph2, BlitGlyph);
    }
}

TEST_F(Screen, FourRotationsComeBack) {
    m_display.SetOrientation(1);
    for (int i = 0; i < 4; i++)
        m_display.SetOrientation((m_display.m_orientation + 1) & 3);
    EXPECT_EQ(1, m_display.m_orientation);
    EXPECT_EQ(680, m_display.m_width);
    EXPECT_EQ(600, m_display.m_height);
}

TEST_F(Screen, BeginFrameSelectsWritersAndPixels) {
    m_display.SetOrientation(3);
    FillRect = FillRect0;  // changed behind the display's back
    BlitGlyph = BlitGlyph0;
    g_pixels = nullptr;
    m_display.BeginFrame();
    EXPECT_EQ(&FillRect3, FillRect);
    EXPECT_EQ(&BlitGlyph3, BlitGlyph);
    EXPECT_EQ(m_display.m_surface->pixels, g_pixels);
    EXPECT_EQ(m_display.m_surface->pitch / 2, g_rowPixels);
    m_display.EndFrame();
}

// A frame in each orientation: clear the logical page, then one pixel at
// logical (0, 0) in colour 255 lands in the corner the orientation names.
TEST_F(Screen, FrameDrawsThroughTheOrientation) {
    struct Case {
        int orientation, column, row;
    } const cases[] = {{0, 0, 0}, {1, 599, 0}, {2, 599, 679}, {3, 0, 679}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        m_display.SetOrientation(c.orientation);
        m_display.BeginFrame();
        FillRect(0, 0, m_display.m_width, m_display.m_height, 0);
        FillRect(0, 0, 1, 1, 255);
        m_display.EndFrame();
        int dark = 0;
        for (int row = 0; row < 680; row++) {
            for (int column = 0; column < 600; column++)
                dark += PixelAt(column, row) == 0;
        }
        EXPECT_EQ(1, dark);
        EXPECT_EQ(0x0000, PixelAt(c.column, c.row));
    }
}

TEST_F(Screen, GlyphRowsLandOnSurfaceRows) {
    m_display.BeginFrame();
    FillRect(0, 0, 600, 680, 0);
    const uint8_t glyph[3 * 2] = {255, 0, 128, 0, 255, 0};
    BlitGlyph(597, 678, glyph, 3, 2, 3, 1);
    m_display.EndFrame();
    EXPECT_EQ(Palette[255], PixelAt(597, 678));
    EXPECT_EQ(Palette[0], PixelAt(598, 678));
    EXPECT_EQ(Palette[128], PixelAt(599, 678));
    EXPECT_EQ(Palette[255], PixelAt(598, 679));
}

// A surface whose rows are longer than its width (SDL pads 11 pixels of
// 16 bits to 24 bytes) and one that is smaller than the display believes:
// rows still land in place and nothing is written past the memory.
TEST_F(Screen, PaddedAndUndersizedSurfacesAreRespected) {
    const int rowPixels = 14, rows = 7;
    std::vector<uint16_t> memory(rowPixels * rows + 32, 0x5555);
    SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(memory.data() + 16, 11, rows, 16, rowPixels * 2,
                                                    0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(nullptr, surface);
    SDL_Surface* window = m_display.m_surface;
    m_display.m_surface = surface;
    m_display.m_physWidth = 600;  // larger than the surface
    m_display.m_physHeight = 680;
    for (int orientation = 0; orientation < 4; orientation++) {
        SCOPED_TRACE(orientation);
        std::fill(memory.begin(), memory.end(), 0x5555);
        m_display.SetOrientation(orientation);
        m_display.BeginFrame();
        EXPECT_EQ(rowPixels, g_rowPixels);
        EXPECT_EQ(11, g_physWidth);
        EXPECT_EQ(7, g_physHeight);
        FillRect(-3, -3, 2000, 2000, 255);
        m_display.EndFrame();
        for (int i = 0; i < static_cast<int>(memory.size()); i++) {
            int offset = i - 16, row = offset / rowPixels, column = offset % rowPixels;
            bool inside = offset >= 0 && row < rows && column < 11;
            ASSERT_EQ(inside ? Palette[255] : 0x5555, memory[i]) << "pixel " << offset;
        }
    }
    m_display.m_surface = window;
    SDL_FreeSurface(surface);
}

// The frame's 16-bit pixels into a true-colour display's 32-bit ones, for
// the two channel orders X servers use: every channel reaches its full range.
TEST(FrameConversion, WidensEachChannelToItsFullRange) {
    SDL_PixelFormat rgb = {};
    rgb.BitsPerPixel = 32;
    rgb.Rshift = 16, rgb.Gshift = 8, rgb.Bshift = 0;
    SDL_PixelFormat bgr = rgb;
    bgr.Rshift = 0, bgr.Bshift = 16;
    struct Case {
        uint16_t pixel;
        uint32_t rgb;  // as 0xRRGGBB
    } cases[] = {
        {0xFFFF, 0xFFFFFF},  // white paper is white, not 248, 252, 248
        {0x0000, 0x000000},
        {0xF800, 0xFF0000},
        {0x07E0, 0x00FF00},
        {0x001F, 0x0000FF},
        {0x8410, 0x848284},  // mid grey: 16 of 31, 32 of 63, 16 of 31
        {0x0821, 0x080408},  // the lowest step of each channel
    };
    for (const Case& c : cases) {
        uint16_t from[2] = {c.pixel, 0xFFFF};
        uint32_t to[3] = {1, 1, 0xDEADBEEF};
        ConvertFrameRow(from, to, 2, &rgb);
        EXPECT_EQ(c.rgb, to[0]) << std::hex << c.pixel;
        EXPECT_EQ(0xFFFFFFu, to[1]);
        EXPECT_EQ(0xDEADBEEFu, to[2]);  // nothing past the row
        ConvertFrameRow(from, to, 1, &bgr);
        uint32_t swapped = (c.rgb & 0xFF) << 16 | (c.rgb & 0xFF00) | c.rgb >> 16;
        EXPECT_EQ(swapped, to[0]) << std::hex << c.pixel;
    }
}

TEST(ScreenFailure, NoVideoDeviceEndsWithSdlMessage) {
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            Display display;
            display.Open();
        },
        testing::ExitedWithCode(1), "^Couldn't initialize SDL: No available video device\n$");
}

}  // namespace

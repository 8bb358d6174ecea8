// Pictures written as PNG or BMP by their names, and read back through
// libpng and SDL's own BMP loader.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "picture.h"
#include "png_read.h"
#include "test_support.h"

namespace {

// Odd widths, so that BMP rows need padding; distinct values everywhere.
Picture Sample(bool colour, int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = colour;
    for (int i = 0; i < width * height * picture.Channels(); i++)
        picture.pixels.push_back(uint8_t(i * 37 + 11));
    return picture;
}

// The picture SDL_LoadBMP makes of a BMP: grey through its palette, colour
// as stored.
Picture LoadBmp(const std::string& path) {
    Picture picture;
    SDL_Surface* surface = SDL_LoadBMP(path.c_str());
    if (!surface) return picture;
    picture.width = surface->w;
    picture.height = surface->h;
    picture.colour = surface->format->BitsPerPixel == 24;
    for (int y = 0; y < surface->h; y++) {
        const uint8_t* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; x++) {
            if (!picture.colour) {
                picture.pixels.push_back(surface->format->palette->colors[row[x]].r);
                continue;
            }
            Uint8 r, g, b;
            Uint32 pixel = row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
            SDL_GetRGB(pixel, surface->format, &r, &g, &b);
            picture.pixels.insert(picture.pixels.end(), {r, g, b});
        }
    }
    SDL_FreeSurface(surface);
    return picture;
}

bool Same(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.colour == b.colour &&
           a.pixels == b.pixels;
}

TEST(Picture, TheNameChoosesTheFormat) {
    const struct {
        const char* name;
        bool png;
    } cases[] = {
        {"strip.png", true},  {"PAGE.PNG", true},    {"a.Png", true}, {"strip.bmp", false},
        {"strip", false},     {"x.png.bmp", false},  {"png", false},  {".png", true},
        {"dir.png/x", false}, {"strip.pngx", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(c.png, IsPngName(c.name)) << c.name;
        std::string name = c.name;
        if (name.find('/') != std::string::npos) continue;
        std::string path = dir.File(name);
        std::string error;
        ASSERT_TRUE(WritePicture(path.c_str(), Sample(false, 3, 2), &error)) << error;
        std::string bytes = ReadFileOr(path);
        EXPECT_EQ(c.png ? std::string("\x89PNG\r\n\x1a\n") : std::string("BM"),
                  bytes.substr(0, c.png ? 8 : 2))
            << c.name;
    }
}

TEST(Picture, PngAndBmpHoldEveryPixel) {
    TempDir dir;
    const struct {
        bool colour;
        int width, height;
    } cases[] = {{false, 1, 1}, {false, 5, 3}, {true, 1, 1}, {true, 7, 4}, {true, 600, 680}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.colour ? " colour" : " grey"));
        Picture picture = Sample(c.colour, c.width, c.height);
        std::string error;
        std::string png = dir.File("p.png"), bmp = dir.File("p.bmp");
        ASSERT_TRUE(WritePicture(png.c_str(), picture, &error)) << error;
        ASSERT_TRUE(WritePicture(bmp.c_str(), picture, &error)) << error;
        Picture back;
        ASSERT_TRUE(ReadPng(png.c_str(), &back, &error)) << error;
        EXPECT_TRUE(Same(picture, back));
        EXPECT_TRUE(Same(picture, LoadBmp(bmp)));
    }
}

TEST(Picture, Rgb565WidensEachChannel) {
    const uint16_t pixels[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x1234, 0x4321};
    // Two rows of three, rows four pixels apart: the fourth of each is skipped.
    Picture picture = PictureOfRgb565(pixels, 3, 2, 4);
    ASSERT_EQ(3, picture.width);
    ASSERT_EQ(2, picture.height);
    ASSERT_TRUE(picture.colour);
    const std::vector<uint8_t> expected = {
        0, 0, 0,   255, 255, 255, 255, 0,  0,    // black, white, red
        0, 0, 255, 132, 130, 132, 16,  69, 165,  // blue, mid grey, 0x1234 (2, 17, 20)
    };
    EXPECT_EQ(expected, picture.pixels);
}

TEST(Picture, EmptyPicturesAndUnwritablePathsFail) {
    TempDir dir;
    Picture mismatched = Sample(true, 4, 4);
    mismatched.pixels.pop_back();
    Picture empty;
    std::string error;
    for (const char* name : {"e.png", "e.bmp"}) {
        std::string path = dir.File(name);
        EXPECT_FALSE(WritePicture(path.c_str(), empty, &error));
        EXPECT_EQ("an empty picture cannot be saved", error);
        EXPECT_FALSE(WritePicture(path.c_str(), mismatched, &error));
        std::string missing = dir.File("no/such/") + name;
        EXPECT_FALSE(WritePicture(missing.c_str(), Sample(false, 2, 2), &error));
        EXPECT_NE(std::string::npos, error.find("cannot write " + missing)) << error;
    }
    std::string bytes;
    EXPECT_FALSE(ReadFile(dir.File("e.png"), &bytes));  // nothing was left behind
    EXPECT_FALSE(ReadFile(dir.File("e.bmp"), &bytes));
    EXPECT_FALSE(ReadPng(dir.File("e.png").c_str(), &empty, &error));
}

}  // namespace

// The built-in 5 x 8 font: its image, its record, the rules its glyphs keep,
// and a picture of all 95 characters drawn through the real display.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "type/canvas.h"
#include "picture.h"
#include "png_read.h"
#include "type/type.h"

namespace {

const int CELL = 5;
const int ROWS = 8;
const int STRIDE = 480;

int Pixel(int code, int row, int column) {
    return BuiltinFont[FONT_HEADER_SIZE + row * STRIDE + (code - 32) * CELL + column];
}

std::string GlyphPicture(int code) {
    std::string s;
    for (int row = 0; row < ROWS; row++) {
        for (int column = 0; column < CELL; column++)
            s += Pixel(code, row, column) ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(BuiltinFont, HeaderAndRecord) {
    ASSERT_EQ(sizeof BuiltinFont, 3848u);
    const uint8_t header[8] = {0x00, 0x00, 0x20, 0x7F, 0x05, 0x08, 0xE0, 0x01};
    EXPECT_EQ(memcmp(BuiltinFont, header, sizeof header), 0);

    Font* font = BuiltinFontRecord();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, BuiltinFontRecord());  // built once, shared
    EXPECT_EQ(font, g_builtinFont);
    EXPECT_EQ(font->flags, 0);
    EXPECT_EQ(font->spacing, 0);
    EXPECT_EQ(font->firstChar, 32);
    EXPECT_EQ(font->endChar, 127);
    EXPECT_EQ(font->width, 5);
    EXPECT_EQ(font->height, 8);
    EXPECT_EQ(font->stride, 480);
    EXPECT_EQ(font->table, nullptr);
    EXPECT_EQ(font->offsets, nullptr);
    EXPECT_EQ(font->sequences, nullptr);
    EXPECT_EQ(font->bitmap, BuiltinFont + 8);
    EXPECT_STREQ(font->name, "fixed");
    EXPECT_EQ(font->glyphCount, 95);
}

TEST(BuiltinFont, GlyphsKeepTheCellRules) {
    const std::string descenders = ",gjpqy";
    for (int code = 32; code < 128; code++) {
        SCOPED_TRACE(code);
        int ink = 0;
        for (int row = 0; row < ROWS; row++) {
            for (int column = 0; column < CELL; column++) {
                int v = Pixel(code, row, column);
                ASSERT_TRUE(v == 0 || v == 255);
                if (!v) continue;
                ink++;
                EXPECT_TRUE(column < 4 || code == '_') << "fifth column inked";
                EXPECT_TRUE(row < 7 ||
                            descenders.find(static_cast<char>(code)) != std::string::npos)
                    << "row 7 inked";
            }
        }
        if (code == ' ' || code == 127) {
            EXPECT_EQ(ink, 0);
        } else {
            EXPECT_GT(ink, 0);
        }
    }
    for (char d : descenders) {
        int row7 = 0;
        for (int column = 0; column < CELL; column++)
            row7 += Pixel(d, 7, column) != 0;
        EXPECT_GT(row7, 0) << d << " has no descender";
    }
    for (int column = 0; column < CELL; column++)
        EXPECT_EQ(Pixel('_', 6, column), 255);
}

TEST(BuiltinFont, EveryCharacterHasItsOwnShape) {
    std::set<std::string> seen;
    for (int code = 33; code < 127; code++) {
        EXPECT_TRUE(seen.insert(GlyphPicture(code)).second)
            << static_cast<char>(code) << " looks like another character:\n"
            << GlyphPicture(code);
    }
}

// Draws the 95 characters in three lines through the canvas's own writers,
// checks every pixel against the image, and leaves the picture in the build
// directory as builtin-font.png for a person to look at.
TEST(BuiltinFont, PictureOfAllCharacters) {
    const int pageWidth = 600, pageHeight = 680;
    std::vector<uint16_t> frame(pageWidth * pageHeight);
    Canvas display = {};
    display.m_physWidth = pageWidth;
    display.m_physHeight = pageHeight;
    display.SetOrientation(0);
    display.AttachPixels(frame.data(), pageWidth, pageWidth, pageHeight);
    SetPaletteRamp(0xFFFFFF, 0x000000);
    Font* fonts[1] = {BuiltinFontRecord()};
    const int margin = 2, lineHeight = 10, perLine = 32;
    FillRect(0, 0, display.m_width, display.m_height, 0);
    for (int line = 0; line < 3; line++) {
        char text[perLine + 1] = {};
        for (int i = 0; i < perLine && 32 + line * perLine + i < 127; i++) {
            text[i] = static_cast<char>(32 + line * perLine + i);
        }
        int index = 0;
        DrawText(margin + line * lineHeight, text, fonts, 1, &index, margin);
    }
    const uint16_t* pixels = frame.data();
    int rowPixels = pageWidth;
    for (int code = 32; code < 127; code++) {
        int line = (code - 32) / perLine, slot = (code - 32) % perLine;
        for (int row = 0; row < ROWS; row++) {
            for (int column = 0; column < CELL; column++) {
                int x = margin + slot * CELL + column, y = margin + line * lineHeight + row;
                ASSERT_EQ(pixels[y * rowPixels + x], Palette[Pixel(code, row, column)])
                    << static_cast<char>(code) << " row " << row << " column " << column;
            }
        }
    }
    g_pixels = nullptr;

    const int width = 2 * margin + perLine * CELL, height = 2 * margin + 3 * lineHeight - 2;
    std::string path = std::string(QUILLO_BINARY_DIR) + "/builtin-font.png";
    std::string error;
    EXPECT_TRUE(
        WritePicture(path.c_str(), PictureOfRgb565(pixels, width, height, rowPixels), &error))
        << path << ": " << error;
    // Read back, the picture holds every pixel as drawn, widened to 8 bits.
    Picture back;
    ASSERT_TRUE(ReadPng(path.c_str(), &back, &error)) << error;
    ASSERT_EQ(back.width, width);
    ASSERT_EQ(back.height, height);
    ASSERT_TRUE(back.colour);
    for (int code = 32; code < 127; code++) {
        int line = (code - 32) / perLine, slot = (code - 32) % perLine;
        for (int row = 0; row < ROWS; row++) {
            for (int column = 0; column < CELL; column++) {
                int x = margin + slot * CELL + column, y = margin + line * lineHeight + row;
                const uint8_t* rgb = &back.pixels[(size_t(y) * width + x) * 3];
                Picture drawn = PictureOfRgb565(&Palette[Pixel(code, row, column)], 1, 1, 1);
                ASSERT_EQ(memcmp(rgb, drawn.pixels.data(), 3), 0)
                    << static_cast<char>(code) << " row " << row << " column " << column;
            }
        }
    }
}

}  // namespace

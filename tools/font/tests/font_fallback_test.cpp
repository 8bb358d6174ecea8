// The compiler's fallback options: a second face filling gaps, the line of
// another face, strips of equal cells, a face split over several files, and
// the fallback fonts the build makes beside the default ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "font_test_support.h"
#include "type/canvas.h"
#include "type/font_chain.h"
#include "test_support.h"

namespace {

const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/";

// Encodes each part and builds its record, the image kept for the run.
std::vector<Font*> BuildParts(const std::vector<FontParts>& parts) {
    std::vector<Font*> fonts;
    for (const FontParts& part : parts) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(EncodeFont(part, &bytes, &error)) << error;
        static std::vector<std::unique_ptr<std::vector<uint8_t>>> images;  // fonts live for good
        images.emplace_back(new std::vector<uint8_t>(bytes));
        fonts.push_back(MakeFont(images.back()->data(), images.back()->size(), "part"));
        EXPECT_NE(fonts.back(), nullptr);
    }
    return fonts;
}

int32_t Measure(Font* font, const char* text) {
    Font* fonts[1] = {font};
    int index = 0;
    return DrawText(-1, text, fonts, 1, &index, 0);
}

std::string Utf8Of(int32_t c) {
    std::string out;
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

TEST(FontFallback, AFillFaceDrawsWhatTheFirstLacksOnItsLine) {
    CompileOptions options = Options("LiberationSans-Regular.ttf", 18);
    options.ranges = {{0x2190, 0x21FF}};
    Font* without = CompileForTest(options);
    ASSERT_NE(without, nullptr);
    options.fillFacePaths = {DEJAVU + "DejaVuSans.ttf"};
    Font* with = CompileForTest(options);
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(with->height, without->height);
    EXPECT_GT(with->glyphCount, without->glyphCount);
    int filled = 0;
    for (int32_t c = 0x2190; c <= 0x21FF; c++) {
        std::string text = Utf8Of(c);
        int32_t own = Measure(without, text.c_str());
        // Liberation's own glyphs stay first; the others come from DejaVu.
        if (own > 0) {
            EXPECT_EQ(Measure(with, text.c_str()), own) << c;
        } else if (Measure(with, text.c_str()) > 0) {
            filled++;
        }
    }
    EXPECT_EQ(filled, with->glyphCount - without->glyphCount);
}

// How many columns right of the pen the ink of c begins in a strip font:
// its first inked column less the start of its slice.
int InkFromPen(const Font* font, int32_t c) {
    int32_t glyph = 0;
    for (const int32_t* run = font->sequences; run[0] >= 0; run += 2) {
        if (c >= run[0] && c <= run[1]) {
            glyph += c - run[0];
            for (int column = font->offsets[glyph]; column < font->offsets[glyph + 1]; column++) {
                for (int row = 0; row < font->height; row++) {
                    if (font->bitmap[row * font->stride + column]) return column - font->offsets[glyph];
                }
            }
            return -1;
        }
        glyph += run[1] - run[0] + 1;
    }
    return -1;
}

// A supplement's glyphs reach further left than the face's own font's (the
// fill face's marks and symbols), which widened its left pad and drew every
// letter from it a few columns right of the pen, apart from its word. Made
// with the origin of the default ranges, a letter sits where the face's own
// font puts it.
TEST(FontFallback, TheOriginOfTheDefaultRangesLinesASupplementUpWithItsFont) {
    CompileOptions primaryOptions = Options("LiberationSans-Regular.ttf", 14);
    Font* primary = CompileForTest(primaryOptions);
    ASSERT_NE(primary, nullptr);
    CompileOptions options = primaryOptions;
    options.ranges = SupplementRanges();
    options.ranges.push_back({'A', 'Z'});
    options.fillFacePaths = {DEJAVU + "DejaVuSans.ttf"};
    Font* apart = CompileForTest(options);
    options.originOfDefault = true;
    Font* together = CompileForTest(options);
    ASSERT_NE(apart, nullptr);
    ASSERT_NE(together, nullptr);
    for (const char* letter : {"A", "W", "Q"}) {
        int own = InkFromPen(primary, letter[0]);
        ASSERT_GE(own, 0) << letter;
        EXPECT_GT(InkFromPen(apart, letter[0]), own) << letter;
        EXPECT_EQ(InkFromPen(together, letter[0]), own) << letter;
        EXPECT_EQ(Measure(together, letter), Measure(primary, letter)) << letter;
    }
}

TEST(FontFallback, ALineFaceGivesItsRowsAndCellsGiveEqualAdvances) {
    CompileOptions options = Options("LiberationMono-Regular.ttf", 14);
    options.ranges = {{0x391, 0x3A9}, {0x2500, 0x2503}, {0x2713, 0x2713}};
    options.fillFacePaths = {DEJAVU + "DejaVuSansMono.ttf", DEJAVU + "DejaVuSans.ttf"};
    options.cells = true;
    options.lineFacePath = FacePath("LiberationSans-Regular.ttf");
    Font* font = CompileForTest(options);
    ASSERT_NE(font, nullptr);
    ReferenceFace sans("LiberationSans-Regular.ttf", 14);
    EXPECT_EQ(font->height, sans.LineHeight());
    ASSERT_NE(font->offsets, nullptr);
    for (int32_t g = 0; g < font->glyphCount; g++) {
        EXPECT_EQ(font->offsets[g + 1] - font->offsets[g], font->width) << g;
    }
    EXPECT_EQ(font->spacing, 0);
    EXPECT_EQ(Measure(font, "\xE2\x9C\x93"), font->width);  // from the second fill face
}

TEST(FontFallback, AFaceTooWideForOneFileIsSplitInCodePointOrderWithAnIndex) {
    CompileOptions options = Options("LiberationSans-Regular.ttf", 160);
    std::vector<FontParts> parts;
    CompileReport report;
    std::string error;
    ASSERT_FALSE(CompileFontParts(options, &parts, &report, &error));  // as CompileFont
    EXPECT_NE(error.find("--split"), std::string::npos) << error;
    options.split = true;
    ASSERT_TRUE(CompileFontParts(options, &parts, &report, &error)) << error;
    ASSERT_GE(parts.size(), 2u);
    // The index: the count of parts, then the last code point of each.
    const FontParts& first = parts.front();
    ASSERT_TRUE(first.flags & FONT_TABLE);
    ASSERT_EQ(first.table.size(), 2 * parts.size() + 1);
    EXPECT_EQ(first.table[0], parts.size());
    int32_t glyphs = 0;
    for (size_t p = 0; p < parts.size(); p++) {
        int32_t last = first.table[1 + 2 * p] | first.table[2 + 2 * p] << 16;
        EXPECT_EQ(last, parts[p].runs.back().last) << p;
        if (p > 0) {
            EXPECT_GT(parts[p].runs.front().first, parts[p - 1].runs.back().last);
        }
        EXPECT_LE(parts[p].stride, FONT_STRIDE_MAX);
        EXPECT_EQ(parts[p].height, first.height);
        glyphs += FontPartsGlyphCount(parts[p]);
    }
    EXPECT_EQ(glyphs, report.glyphCount);
    std::vector<Font*> fonts = BuildParts(parts);
    ReferenceFace face("LiberationSans-Regular.ttf", 160);
    EXPECT_EQ(Measure(fonts.front(), "A"), face.Advance('A'));
    int32_t ya = 0;  // one part holds it, the others measure 0
    for (Font* font : fonts)
        ya += Measure(font, "\xD1\x8F");
    EXPECT_EQ(ya, face.Advance(0x44F));
}

// The build's rules name the CJK fonts by the rows of the font they stand
// behind: those rows must be the rows the default fonts have.
TEST(FontFallback, TheBuiltFallbacksHaveTheRowsOfTheirFonts) {
    const std::string dir = std::string(QUILLO_BINARY_DIR) + "/demo/fonts/";
    const char* const pairs[][2] = {
        {"arial14", "fallback/cjk16"}, {"arial18", "fallback/cjk21"},
        {"arial24", "fallback/cjk28"}, {"cour14", "fallback/cjk17"},
        {"arial24i", "fallback/arial24i-sup"}, {"cour14", "fallback/cour14-sup"},
    };
    for (const auto& pair : pairs) {
        Font* font = LoadFont(pair[0], dir.c_str());
        Font* fallback = LoadFont(pair[1], dir.c_str());
        ASSERT_NE(font, nullptr) << pair[0];
        ASSERT_NE(fallback, nullptr) << pair[1];
        EXPECT_EQ(fallback->height, font->height) << pair[1];
    }
}

}  // namespace

namespace {

// The files quillo-font --split writes are the ones the viewer's chain
// reads as one font: every part is found, a character of the last part
// included.
TEST(FontFallback, TheSplitFilesAreReadBackAsOneChain) {
    TempDir dir;
    std::string command = std::string("'") + QUILLO_FONT_BIN + "' --size 160 --split '" +
                          FacePath("LiberationSans-Regular.ttf") + "' '" + dir.File("big.font") +
                          "' >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    std::vector<std::string> files = Entries(dir.path());
    std::sort(files.begin(), files.end());  // "big-2.font" to "big-N.font", then "big.font"
    ASSERT_GE(files.size(), 2u);
    EXPECT_EQ(files[0], "big-2.font");
    EXPECT_EQ(files.back(), "big.font");

    CompileOptions options = Options("LiberationSans-Regular.ttf", 160);
    options.ranges = {{'Q', 'Q'}};
    Font* primary = CompileForTest(options);  // 'Q' only, on the same line
    ASSERT_NE(primary, nullptr);
    ClearFontChains();
    ASSERT_TRUE(SetFontChain(primary, "primary", "big", dir.path().c_str()));
    ReferenceFace face("LiberationSans-Regular.ttf", 160);
    for (const char* text : {"A", "\xC3\xA9", "\xC5\x81", "\xCE\xA9", "\xD1\x8F"}) {
        EXPECT_EQ(Measure(primary, text), face.TextAdvance(text)) << text;
    }
    ClearFontChains();
}

}  // namespace

namespace {

const char CJK_FACE[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Full lines of the font's characters spread over its runs (punctuation,
// kana and ideographs in the first part of the CJK face), as a page of a
// CJK book.
std::vector<std::string> CjkLines(const std::vector<FontRun>& runs, int lines, int perLine) {
    std::vector<int32_t> held;
    for (const FontRun& run : runs)
        for (int32_t c = run.first; c <= run.last; c++)
            held.push_back(c);
    std::vector<std::string> out;
    size_t k = 0;
    for (int i = 0; i < lines && !held.empty(); i++) {
        std::string line;
        for (int j = 0; j < perLine; j++, k += 2749)
            line += Utf8Of(held[k % held.size()]);
        out.push_back(line);
    }
    return out;
}

// The page drawn through the real pixel writers, upright and turned.
std::vector<uint16_t> DrawCjkPage(Font* font, const std::vector<FontRun>& runs,
                                  int orientation) {
    const int width = 600, height = 680;
    std::vector<uint16_t> pixels(width * height, 0x1234);
    Canvas canvas = {};
    canvas.m_physWidth = width;
    canvas.m_physHeight = height;
    canvas.SetOrientation(orientation);
    canvas.AttachPixels(pixels.data(), width, width, height);
    SetPaletteRamp(0xFFFFFF, 0x000000);
    Font* fonts[1] = {font};
    std::vector<std::string> lines = CjkLines(runs, 24, 36);
    for (size_t i = 0; i < lines.size(); i++) {
        int index = 0;
        DrawText(4 + 17 * static_cast<int>(i), lines[i].c_str(), fonts, 1, &index, 6);
    }
    canvas.AttachPixels(nullptr, 0, 0, 0);
    SelectWriters(0);
    return pixels;
}

// The CJK fallback of the default body font, compiled as the build compiles
// it, draws the same page pixel for pixel packed and in 8 bits, every
// glyph's coverage kept to the byte; packed it takes some 56% of the bytes
// at this size, the smallest share of ink-free bytes of any (a third at
// 32 px).
TEST(FontFallback, APackedCjkFontDrawsThePagesOfItsEightBitForm) {
    CompileOptions options;
    options.facePath = CJK_FACE;
    options.pixelSize = 14;
    options.lineFacePath = FacePath("LiberationSans-Regular.ttf");
    options.split = true;
    std::string error;
    ASSERT_TRUE(ParseRanges("cjk", &options.ranges, &error)) << error;
    std::vector<FontParts> plainParts, packedParts;
    CompileReport report;
    ASSERT_TRUE(CompileFontParts(options, &plainParts, &report, &error)) << error;
    options.packed = true;
    ASSERT_TRUE(CompileFontParts(options, &packedParts, &report, &error)) << error;
    ASSERT_EQ(plainParts.size(), packedParts.size());
    // The first part holds the punctuation, kana and the first ideographs.
    std::vector<FontParts> firsts = {plainParts.front(), packedParts.front()};
    std::vector<uint8_t> plainBytes, packedBytes;
    ASSERT_TRUE(EncodeFont(firsts[0], &plainBytes, &error)) << error;
    ASSERT_TRUE(EncodeFont(firsts[1], &packedBytes, &error)) << error;
    EXPECT_LT(packedBytes.size(), plainBytes.size() * 3 / 5);  // 56% at 14 px
    std::vector<Font*> fonts = BuildParts(firsts);
    ASSERT_TRUE(fonts[1]->flags & FONT_PACKED);
    for (int orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        std::vector<uint16_t> plain = DrawCjkPage(fonts[0], firsts[0].runs, orientation);
        std::vector<uint16_t> packed = DrawCjkPage(fonts[1], firsts[0].runs, orientation);
        EXPECT_TRUE(plain == packed);
        EXPECT_GT(std::count_if(plain.begin(), plain.end(), [](uint16_t p) { return p != 0x1234; }),
                  100000);
    }
}

// Every fallback the build made is packed, and loads.
TEST(FontFallback, TheBuiltFallbacksArePacked) {
    const std::string dir = std::string(QUILLO_BINARY_DIR) + "/demo/fonts/fallback";
    std::vector<std::string> files = Entries(dir);
    ASSERT_GT(files.size(), 100u);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        size_t size = 0;
        FontFileFault fault;
        Font* font = MapFontFile((dir + "/" + name).c_str(), &size, &fault);
        ASSERT_NE(font, nullptr);
        EXPECT_TRUE(font->flags & FONT_PACKED);
        ReleaseFontFile(font, size);
    }
}

}  // namespace

// Text runs: switch bytes, UTF-8, bold, spaces, and measuring equal to drawing.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "type/type.h"
#include "type_fixture.h"

namespace {

int Measure(const std::string& text, Font* const* fonts, int count, int index = 0) {
    return DrawText(-1, text.c_str(), fonts, count, &index, -1);
}

int MeasureOne(const std::string& text, Font* font) {
    Font* fonts[1] = {font};
    return Measure(text, fonts, 1);
}

TEST(DrawText, BuiltinABMeasuresTenAndPaintsTwoWholeCells) {
    Font* fonts[1] = {BuiltinFontRecord()};
    int index = 0;
    EXPECT_EQ(DrawText(-1, "AB", fonts, 1, &index, -1), 10);

    WriterSpy canvas;
    EXPECT_EQ(DrawText(2, "AB", fonts, 1, &index, 3), 10);
    EXPECT_EQ(canvas.blits, 2);
    const uint8_t* bitmap = BuiltinFont + FONT_HEADER_SIZE;
    for (int y = 0; y < WriterSpy::HEIGHT; y++) {
        for (int x = 0; x < WriterSpy::WIDTH; x++) {
            bool inCells = x >= 3 && x < 13 && y >= 2 && y < 10;
            if (!inCells) {
                ASSERT_EQ(canvas.At(x, y), -1) << x << "," << y;
                continue;
            }
            int cell = x < 8 ? 'A' - 32 : 'B' - 32;
            int column = (x - 3) % 5;
            ASSERT_EQ(canvas.At(x, y), bitmap[(y - 2) * 480 + cell * 5 + column]) << x << "," << y;
        }
    }
    EXPECT_EQ(canvas.outside, 0);
}

TEST(DrawText, SwitchByteSelectsTheNextFontAndLeavesTheIndex) {
    // Four fonts with one glyph each for 'x' and 'y', told apart by ink value.
    FontSet set;
    for (int style = 0; style < FONT_SET_SIZE; style++) {
        set[style] = BuildFont(StripFont({2, 3}, 'x', 3, static_cast<uint8_t>(10 * (style + 1))));
    }
    WriterSpy canvas;
    int index = 0;
    EXPECT_EQ(DrawText(0, "x\x02y", set, FONT_SET_SIZE, &index, 0), 5);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(canvas.At(0, 0), 10);      // x in the normal font (glyph 0)
    EXPECT_EQ(canvas.At(2, 0), 20 + 1);  // y in the italic font (glyph 1)
    EXPECT_EQ(canvas.At(5, 0), -1);

    // The index carries into the next run drawn with the same variable.
    canvas.Clear();
    EXPECT_EQ(DrawText(0, "x", set, FONT_SET_SIZE, &index, 0), 2);
    EXPECT_EQ(canvas.At(0, 0), 20);
}

TEST(DrawText, EmptyTextReturnsZeroAndKeepsTheIndex) {
    Font* fonts[1] = {BuiltinFontRecord()};
    WriterSpy canvas;
    int index = 0;
    EXPECT_EQ(DrawText(0, "", fonts, 1, &index, 0), 0);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(canvas.Untouched());
}

// A font with glyphs for A to Z (widths 1 to 6, repeating), é, the em
// dash and U+1F600, through a sequences table.
Font* SequenceFont(uint8_t flags = 0, int8_t spacing = 0) {
    std::vector<int> widths;
    for (int i = 0; i < 26; i++)
        widths.push_back(1 + i % 6);
    widths.push_back(3);  // U+00E9
    widths.push_back(7);  // U+2014
    widths.push_back(9);  // U+1F600
    FontImage f = StripFont(widths, 'A', 4, 60);
    f.flags |= FONT_SEQUENCES | flags;
    f.spacing = spacing;
    f.runs = {{'A', 'Z'}, {0xE9, 0xE9}, {0x2014, 0x2014}, {0x1F600, 0x1F600}};
    return BuildFont(f);
}

TEST(DrawText, DecodesUtf8Sequences) {
    Font* font = SequenceFont();
    struct Case {
        const char* text;
        int width;
    } cases[] = {
        {"\xC3\xA9", 3},          // U+00E9
        {"\xE2\x80\x94", 7},      // U+2014
        {"\xF0\x9F\x98\x80", 9},  // U+1F600
        {"A\xC3\xA9"
         "B",
         1 + 3 + 2},
        {"\x80"
         "AB",
         2},  // a stray continuation byte eats one byte
        {"\xA0\x3F\x3F"
         "C",
         3},  // 101xxxxx counts on from bit 4: two bytes
        {"\xFF"
         "AAAAAAAB",
         2},  // 0xFF: seven continuation bytes
        {"\xC3\x29"
         "A",
         3 + 1},  // consumed whatever its top bits: U+00E9
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeasureOne(c.text, font), c.width) << c.text;

    // The built-in font has no glyph for either: advance 0, nothing painted.
    WriterSpy canvas;
    Font* fonts[1] = {BuiltinFontRecord()};
    int index = 0;
    EXPECT_EQ(DrawText(0, "\xC3\xA9\xE2\x80\x94", fonts, 1, &index, 0), 0);
    EXPECT_TRUE(canvas.Untouched());
}

TEST(DrawText, IncompleteSequenceStopsAtTheTerminator) {
    Font* font = SequenceFont();
    const char* cuts[] = {"A\xC3", "A\xE2\x80", "A\xF0\x9F\x98", "A\xFF\x80\x80\x80", "A\xA0"};
    for (const char* cut : cuts) {
        // Glyphs lie behind the terminator: reading on would count them.
        std::vector<char> text(cut, cut + strlen(cut) + 1);
        text.insert(text.end(), {'B', 'B', 'B', 'B', 'B', 'B', 'B', 0});
        EXPECT_EQ(MeasureOne(text.data(), font), 1) << cut;
    }
}

TEST(DrawText, SwitchBytesStayInsideTheTable) {
    Font* a = BuildFont(StripFont({2}, 'A', 3, 10));
    Font* b = BuildFont(StripFont({5}, 'A', 3, 20));
    Font* twoFonts[2] = {a, b};
    struct Case {
        const char* text;
        int start;
        int width;
        int endIndex;
    } cases[] = {
        {"A\x02"
         "A",
         0, 7, 1},
        {"A\x05"
         "A",
         0, 4, 0},  // entry 4 is beyond the table: ignored
        {"\x02\x08"
         "A",
         0, 5, 1},       // only the switch to entry 7 is ignored
        {"A", 7, 2, 7},  // an index beyond the table draws with entry 0
        {"A", -3, 2, -3},
        {"\x01"
         "A",
         9, 2, 0},
    };
    for (const Case& c : cases) {
        int index = c.start;
        EXPECT_EQ(DrawText(-1, c.text, twoFonts, 2, &index, -1), c.width) << c.text;
        EXPECT_EQ(index, c.endIndex) << c.text;
    }

    // An empty entry falls back to entry 0; a table without a usable entry 0
    // draws nothing at all.
    Font* withHole[3] = {a, nullptr, b};
    int index = 0;
    EXPECT_EQ(DrawText(-1,
                       "\x02"
                       "A\x03"
                       "A",
                       withHole, 3, &index, -1),
              2 + 5);
    Font* empty[2] = {nullptr, nullptr};
    index = 0;
    EXPECT_EQ(DrawText(-1, "AAA", empty, 2, &index, -1), 0);
    EXPECT_EQ(DrawText(-1, "AAA", nullptr, 0, &index, -1), 0);
}

TEST(DrawText, SmallAdvancesAreAtLeastOne) {
    FontImage narrow = StripFont({3, 0}, 'A', 3, 90);
    narrow.spacing = -5;
    Font* negative = BuildFont(narrow);
    Font* zero = BuildFont(StripFont({3, 0}, 'A', 3, 90));
    WriterSpy canvas;
    EXPECT_EQ(DrawGlyph(0, 0, negative, 'A'), 1);  // 3 - 5
    EXPECT_EQ(canvas.At(2, 2), 90);                // the glyph is still drawn whole
    canvas.Clear();
    EXPECT_EQ(DrawGlyph(0, 0, zero, 'B'), 1);  // 0 columns, spacing 0
    EXPECT_EQ(canvas.InkedColumns(), std::make_pair(0, 0));
}

// A record whose glyph count is below what its runs or range name (one
// built by hand, say) never reads an offset beyond that count.
TEST(DrawText, GlyphNumbersFromTheCountOnHaveNoGlyph) {
    Font* plain = BuildFont(StripFont({2, 3, 4}));
    Font* runs = SequenceFont();
    plain->glyphCount = 1;
    runs->glyphCount = 26;
    EXPECT_EQ(DrawGlyph(0, -1, plain, 'A'), 2);
    EXPECT_EQ(DrawGlyph(0, -1, plain, 'B'), 0);
    EXPECT_EQ(DrawGlyph(0, -1, runs, 'Z'), 2);
    EXPECT_EQ(DrawGlyph(0, -1, runs, 0xE9), 0);
}

TEST(DrawText, SpaceInProportionalAndFixedCellFonts) {
    FontImage spaced = StripFont({2, 3}, 'A', 4);
    spaced.width = 6;
    spaced.spacing = 3;
    Font* strip = BuildFont(spaced);
    spaced.flags |= FONT_NOFILL;
    Font* stripNoFill = BuildFont(spaced);
    Font* cells = BuildFont(CellFont(32, 4, 5, 4));
    Font* cellsFromA = BuildFont(CellFont('A', 4, 5, 4));

    WriterSpy canvas;
    EXPECT_EQ(DrawGlyph(1, 1, strip, ' '), 6);  // width, whatever the spacing
    for (int y = 0; y < WriterSpy::HEIGHT; y++) {
        for (int x = 0; x < WriterSpy::WIDTH; x++) {
            bool inCell = x >= 1 && x < 7 && y >= 1 && y < 5;
            ASSERT_EQ(canvas.At(x, y), inCell ? 0 : -1) << x << "," << y;
        }
    }
    canvas.Clear();
    EXPECT_EQ(DrawGlyph(1, 1, stripNoFill, ' '), 6);
    EXPECT_EQ(DrawGlyph(1, -1, strip, ' '), 6);
    EXPECT_TRUE(canvas.Untouched());

    EXPECT_EQ(DrawGlyph(0, 0, cells, ' '), 5);
    EXPECT_EQ(canvas.fills, 1);
    EXPECT_EQ(canvas.At(4, 3), 0);
    canvas.Clear();
    EXPECT_EQ(DrawGlyph(0, 0, cellsFromA, ' '), 0);  // firstChar above 32: no space
    EXPECT_TRUE(canvas.Untouched());
}

TEST(DrawText, BoldAddsOnePixelToEveryCharacter) {
    FontImage cell = CellFont('A', 3, 4);
    FontImage strip = StripFont({2, 3, 4});
    FontImage narrow = StripFont({2, 3, 4});
    narrow.spacing = -4;
    const FontImage images[] = {cell, strip, narrow};
    const char* texts[] = {"A", "C", " ", "\x7F", "\xC3\xA9"};  // \x7F and é have no glyph
    for (const FontImage& image : images) {
        FontImage boldImage = image;
        boldImage.flags |= FONT_BOLD;
        Font* plain = BuildFont(image);
        Font* bold = BuildFont(boldImage);
        for (const char* text : texts) {
            EXPECT_EQ(MeasureOne(text, bold), MeasureOne(text, plain) + 1) << text;
        }
        EXPECT_EQ(MeasureOne("ABC", bold), MeasureOne("ABC", plain) + 3);
        EXPECT_EQ(bold->flags, boldImage.flags);
    }
}

TEST(DrawText, BoldLaysTheInkAgainOnePixelRight) {
    FontImage image = CellFont('A', 2, 4, 3, 77);  // ink only in each cell's left column
    image.flags |= FONT_BOLD;
    Font* bold = BuildFont(image);
    WriterSpy canvas;
    EXPECT_EQ(DrawGlyph(10, 0, bold, 'A'), 5);
    EXPECT_EQ(canvas.At(10, 1), 77);
    EXPECT_EQ(canvas.At(11, 1), 77);  // the second pass
    EXPECT_EQ(canvas.At(12, 1), 0);   // background of the first pass, left alone
    EXPECT_EQ(canvas.At(14, 1), -1);  // the second pass paints no background
    EXPECT_EQ(bold->flags & FONT_NOFILL, 0);
}

// Random runs over several fonts: measuring returns the drawn width and
// draws nothing, every drawn pixel lies inside the run's width, and a run
// measured in two parts (the font index carried) adds up to the whole.
// A fixed-cell font numbers its cells from firstChar; a sequences table it
// carries plays no part, in measuring as in drawing.
TEST(DrawText, FixedCellFontIgnoresItsSequences) {
    FontImage image = CellFont(32, 4, 3);
    image.flags |= FONT_SEQUENCES;
    image.runs = {{65, 70}};
    Font* font = BuildFont(image);
    ASSERT_NE(font, nullptr);
    const struct {
        const char* text;
        int width;
    } cases[] = {{" ", 3}, {"!#", 6}, {"A", 0}, {" A!", 6}};
    for (const auto& c : cases) {
        int index = 0;
        EXPECT_EQ(c.width, DrawText(-1, c.text, &font, 1, &index, 0)) << c.text;
        WriterSpy canvas;
        EXPECT_EQ(c.width, DrawText(0, c.text, &font, 1, &index, 0)) << c.text;
    }
}

// Drawing remembers the gap between runs where a character without a
// glyph fell: the characters at either edge of that gap, drawn right after
// it, still have theirs (the runs are A-Z, U+00E9, U+2014, U+1F600).
TEST(DrawText, AMissBetweenRunsLeavesTheGlyphsAtTheGapsEdges) {
    Font* font = SequenceFont();
    struct Case {
        const char* text;
        int width;  // the drawn width, each character's own advance added up
    } cases[] = {
        {"[Z", 2},                              // after Z: Z itself (width 2) ends a run
        {"\xC3\xA8\xC3\xA9", 3},                // U+00E8 misses, U+00E9 is the next run
        {"\xC3\xAA\xC3\xA9", 3},                // U+00EA misses above it
        {"@A", 1},                              // below the first run
        {"\xE2\x80\x93\xE2\x80\x94", 7},        // U+2013, then the em dash
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", 9},    // an ideograph, then U+1F600 above its gap
        {"\xE4\xB8\xAD\xE2\x80\x94", 7},        // and the em dash below it
    };
    for (const Case& c : cases) {
        WriterSpy canvas;
        Font* fonts[1] = {font};
        int index = 0;
        EXPECT_EQ(DrawText(0, c.text, fonts, 1, &index, 0), c.width) << c.text;
        EXPECT_EQ(MeasureOne(c.text, font), c.width) << c.text;
        EXPECT_GT(canvas.blits, 0) << c.text;
    }
}

TEST(DrawText, MeasuredWidthEqualsDrawnWidth) {
    FontImage boldCells = CellFont(32, 95, 3, 6, 40);
    boldCells.flags |= FONT_BOLD;
    FontImage spacedStrip = StripFont({1, 2, 3, 0, 5, 6}, 'a', 5, 70);
    spacedStrip.spacing = 1;
    FontImage cellsWithRuns = CellFont(40, 60, 2, 4, 30);
    cellsWithRuns.flags |= FONT_SEQUENCES;
    cellsWithRuns.runs = {{65, 70}, {200, 210}};
    Font* fonts[7] = {BuiltinFontRecord(),     SequenceFont(),         SequenceFont(FONT_BOLD),
                      BuildFont(boldCells),    BuildFont(spacedStrip), SequenceFont(FONT_NOFILL, 2),
                      BuildFont(cellsWithRuns)};
    const int fontCount = 7;  // switch byte 8 reaches past the table
    const char* pieces[] = {"\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\t",
                            " ",        "\x7F"};

    std::mt19937 random(42);
    for (int round = 0; round < 2000; round++) {
        std::vector<std::string> tokens;
        int length = random() % 40;
        for (int i = 0; i < length; i++) {
            int kind = random() % 10;
            if (kind < 5) {
                tokens.push_back(std::string(1, static_cast<char>(32 + random() % 95)));
            } else if (kind < 7) {
                tokens.push_back(std::string(1, static_cast<char>(1 + random() % 8)));
            } else if (kind < 9) {
                tokens.push_back(pieces[random() % (sizeof pieces / sizeof *pieces)]);
            } else {
                std::string raw(1, static_cast<char>(0x80 + random() % 0x80));
                for (int k = random() % 4; k > 0; k--)
                    raw += static_cast<char>(1 + random() % 255);
                tokens.push_back(raw);
            }
        }
        std::string text;
        for (const std::string& t : tokens)
            text += t;
        int start = random() % fontCount;

        WriterSpy canvas;
        int measureIndex = start;
        int measured = DrawText(-1, text.c_str(), fonts, fontCount, &measureIndex, -1);
        ASSERT_TRUE(canvas.Untouched()) << "round " << round;
        int drawIndex = start;
        int drawn = DrawText(3, text.c_str(), fonts, fontCount, &drawIndex, 5);
        ASSERT_EQ(measured, drawn) << "round " << round;
        ASSERT_EQ(measureIndex, drawIndex) << "round " << round;
        std::pair<int, int> inked = canvas.InkedColumns();
        if (inked.second > 0) {
            ASSERT_GE(inked.first, 5) << "round " << round;
            ASSERT_LE(inked.second, 5 + drawn) << "round " << round;
        }
        ASSERT_EQ(canvas.outside, 0);

        // Raw tokens may swallow what follows them, so split only runs
        // made of whole characters.
        bool whole = true;
        for (const std::string& t : tokens)
            whole = whole && static_cast<uint8_t>(t[0]) < 0x80;
        if (!whole || tokens.empty()) continue;
        size_t cut = random() % tokens.size();
        std::string head, tail;
        for (size_t i = 0; i < tokens.size(); i++)
            (i < cut ? head : tail) += tokens[i];
        int index = start;
        int parts = DrawText(-1, head.c_str(), fonts, fontCount, &index, -1);
        parts += DrawText(-1, tail.c_str(), fonts, fontCount, &index, -1);
        ASSERT_EQ(parts, measured) << "round " << round;
    }
}

TEST(DrawText, NegativeSpacingStillMeasuresAsItDraws) {
    FontImage tight = StripFont({1, 2, 3, 4, 5, 6}, 'A', 3, 30);
    tight.spacing = -2;
    FontImage tightBold = tight;
    tightBold.flags |= FONT_BOLD;
    Font* fonts[3] = {BuildFont(tight), BuildFont(tightBold), SequenceFont(0, -3)};
    std::mt19937 random(7);
    for (int round = 0; round < 300; round++) {
        std::string text;
        for (int i = random() % 30; i > 0; i--) {
            int kind = random() % 4;
            text += kind == 0 ? static_cast<char>(1 + random() % 3)
                              : static_cast<char>('A' + random() % 8);
        }
        WriterSpy canvas;
        int a = 0, b = 0;
        int measured = DrawText(-1, text.c_str(), fonts, 3, &a, -1);
        EXPECT_EQ(DrawText(0, text.c_str(), fonts, 3, &b, 20), measured);
        EXPECT_EQ(a, b);
    }
}

}  // namespace

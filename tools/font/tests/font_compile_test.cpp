// Fonts compiled from the Liberation faces, checked against FreeType's own
// metrics and rendering after the trip through the file format, MakeFont,
// DrawText and the pixel writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"
#include "type/canvas.h"
#include "font_image.h"
#include "font_test_support.h"
#include "test_support.h"

namespace {

const char* const REGULAR = "LiberationSans-Regular.ttf";
const char* const ITALIC = "LiberationSans-Italic.ttf";
const char* const BOLD = "LiberationSans-Bold.ttf";
const char* const MONO = "LiberationMono-Regular.ttf";

// Mixed scripts: ASCII, Latin-1, Latin Extended-A, dashes and quotes,
// the euro, Greek, Cyrillic, and spaces.
const char SAMPLE[] =
    "Quick \xE2\x80\x9C"
    "caf\xC3\xA9\xE2\x80\x9D \xE2\x80\x94 \xC5\x81\xC3\xB3\x64\xC5\xBA "
    "fjord \xE2\x82\xAC 12 \xCE\x96\xCE\xB5\xCF\x8D\xCF\x82 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA"
    "\xD0\xB2\xD0\xB0\xE2\x80\xA6";

int32_t Measure(Font* font, const char* text) {
    Font* fonts[1] = {font};
    int index = 0;
    return DrawText(-1, text, fonts, 1, &index, 0);
}

std::vector<FontRun> Runs(const Font* font) {
    std::vector<FontRun> runs;
    for (const int32_t* run = font->sequences; run && run[0] >= 0; run += 2)
        runs.push_back({run[0], run[1]});
    return runs;
}

// The runs a proportional font of the face should hold: every wanted code
// point up to the euro sign but the space that the face has with an advance,
// consecutive ones joined.
std::vector<FontRun> ExpectedRuns(ReferenceFace* face, const std::vector<FontRun>& wanted) {
    std::vector<FontRun> runs;
    for (int32_t code = 0; code <= 0x20AC; code++) {
        bool want = false;
        for (const FontRun& r : wanted)
            want = want || (r.first <= code && code <= r.last);
        if (!want || code == ' ' || face->Advance(code) <= 0) continue;
        if (!runs.empty() && runs.back().last + 1 == code) {
            runs.back().last = code;
        } else {
            runs.push_back({code, code});
        }
    }
    return runs;
}

TEST(FontCompile, DefaultRangesLoadWithExpectedHeaderRunsAndGlyphCount) {
    TempDir dir;
    std::string path = dir.File("arial14.font");
    FontParts parts;
    CompileReport report;
    std::string error;
    ASSERT_TRUE(CompileFont(Options(REGULAR, 14), &parts, &report, &error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeFont(parts, &bytes, &error)) << error;
    ASSERT_TRUE(WriteFontFile(path.c_str(), bytes, &error)) << error;
    Font* font = KeepFont(LoadFontFile(path.c_str()));
    ASSERT_NE(font, nullptr);

    ReferenceFace face(REGULAR, 14);
    ASSERT_TRUE(face.ok());
    EXPECT_STREQ(font->name, "arial14.font");
    EXPECT_EQ(font->flags & (FONT_OFFSETS | FONT_SEQUENCES | FONT_BOLD),
              FONT_OFFSETS | FONT_SEQUENCES);
    EXPECT_EQ(font->height, face.LineHeight());
    EXPECT_EQ(font->height, 16);  // Liberation Sans at 14 px: 13 above the baseline, 3 below
    EXPECT_EQ(font->width, face.Advance(' '));
    EXPECT_EQ(font->spacing, -(report.padLeft + report.padRight));
    EXPECT_EQ((font->flags & FONT_NOFILL) != 0, font->spacing != 0);

    std::vector<FontRun> runs = Runs(font);
    std::vector<FontRun> expected = ExpectedRuns(&face, DefaultRanges());
    ASSERT_EQ(runs.size(), expected.size());
    int32_t glyphs = 0;
    for (size_t i = 0; i < runs.size(); i++) {
        EXPECT_EQ(runs[i].first, expected[i].first) << "run " << i;
        EXPECT_EQ(runs[i].last, expected[i].last) << "run " << i;
        glyphs += expected[i].last - expected[i].first + 1;
    }
    // Printable ASCII after the space is one run, and Latin-1 runs on into
    // Latin Extended-A without a break.
    EXPECT_EQ(runs[0].first, 0x21);
    EXPECT_EQ(runs[0].last, 0x7E);
    EXPECT_EQ(runs[1].first, 0xA0);
    EXPECT_EQ(runs[1].last, 0x17F);
    EXPECT_EQ(font->glyphCount, glyphs);
    EXPECT_EQ(report.glyphCount, glyphs);
    EXPECT_EQ(font->offsets[glyphs], font->stride);
}

struct WidthCase {
    const char* face;
    int size;
};

void PrintTo(const WidthCase& c, std::ostream* os) {
    *os << c.face << " " << c.size;
}

class FontWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(FontWidths, SampleWidthIsTheSumOfFreeTypeAdvances) {
    Font* font = CompileForTest(Options(GetParam().face, GetParam().size));
    ASSERT_NE(font, nullptr);
    ReferenceFace face(GetParam().face, GetParam().size);
    ASSERT_TRUE(face.ok());
    EXPECT_EQ(Measure(font, SAMPLE), face.TextAdvance(SAMPLE));
    // Every glyph on its own, so that one wrong advance cannot hide behind
    // another one wrong the other way.
    for (int32_t code : DecodeUtf8(SAMPLE)) {
        char one[UTF8_SEQUENCE_MAX + 1] = {};
        Utf8Encode(static_cast<uint32_t>(code), one);
        EXPECT_EQ(Measure(font, one), face.Advance(code)) << "U+" << std::hex << code;
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, FontWidths,
                         ::testing::Values(WidthCase{REGULAR, 14}, WidthCase{ITALIC, 14},
                                           WidthCase{BOLD, 14}, WidthCase{ITALIC, 18},
                                           WidthCase{REGULAR, 24}, WidthCase{BOLD, 24}),
                         [](const ::testing::TestParamInfo<WidthCase>& info) {
                             std::string name = info.param.face;
                             name =
                                 name.substr(15, name.find('.') - 15);  // after "LiberationSans-"
                             return name + std::to_string(info.param.size);
                         });

// Coverage as FreeType draws the word: each glyph at its pen, the pens
// advanced by the rounded advances, one baseline. Where two glyphs ink the
// same pixel, lo and hi keep the smaller and larger of their values.
struct Reference {
    int width, height;
    std::vector<int> lo, hi, inked;
    Reference(int w, int h) : width(w), height(h), lo(w * h, 0), hi(w * h, 0), inked(w * h, 0) {}
};

bool DrawReference(ReferenceFace* face, const char* text, int x, int top, Reference* ref) {
    int baseline = top + face->Baseline();
    for (int32_t code : DecodeUtf8(text)) {
        int left, glyphTop, width, rows;
        std::vector<uint8_t> coverage;
        if (face->Render(code, &left, &glyphTop, &width, &rows, &coverage)) {
            for (int r = 0; r < rows; r++) {
                for (int c = 0; c < width; c++) {
                    int value = coverage[r * width + c];
                    int px = x + left + c, py = baseline - glyphTop + r;
                    if (value == 0) continue;
                    if (px < 0 || py < 0 || px >= ref->width || py >= ref->height) return false;
                    int at = py * ref->width + px;
                    ref->lo[at] = ref->inked[at] ? std::min(ref->lo[at], value) : value;
                    ref->hi[at] = std::max(ref->hi[at], value);
                    ref->inked[at]++;
                }
            }
        }
        x += face->Advance(code);
    }
    return true;
}

void SaveForLooking(const Raster& drawn, const Reference& ref, const std::string& stem) {
    std::vector<uint8_t> drawnBytes, refBytes;
    for (size_t i = 0; i < drawn.pixels.size(); i++) {
        drawnBytes.push_back(static_cast<uint8_t>(drawn.pixels[i]));
        refBytes.push_back(static_cast<uint8_t>(ref.hi[i]));
    }
    std::string error;
    std::string base = std::string(QUILLO_BINARY_DIR) + "/" + stem;
    WriteCoveragePicture((base + "-drawn.bmp").c_str(), drawnBytes.data(), drawn.width, drawn.height,
                     drawn.width, &error);
    WriteCoveragePicture((base + "-freetype.bmp").c_str(), refBytes.data(), drawn.width, drawn.height,
                     drawn.width, &error);
    ADD_FAILURE() << "pictures of both in " << base << "-{drawn,freetype}.bmp";
}

struct WordCase {
    const char* face;
    int size;
    const char* word;
    const char* stem;
};

void PrintTo(const WordCase& c, std::ostream* os) {
    *os << c.face << " " << c.size;
}

class RenderedWord : public ::testing::TestWithParam<WordCase> {};

// The palette maps each coverage value to itself, so the canvas holds the
// coverage that reached the screen. A pixel that one glyph inks must carry
// FreeType's value exactly. Where two glyphs ink the same pixel, FreeType
// leaves the combining to its caller and the viewer lets the later glyph
// win (a glyph drawn without background writes only its inked pixels): the
// value must lie between the two. Nothing may be cut off.
TEST_P(RenderedWord, MatchesFreeTypeCoverage) {
    const WordCase& c = GetParam();
    CompileReport report;
    Font* font = CompileForTest(Options(c.face, c.size), &report);
    ASSERT_NE(font, nullptr);
    ReferenceFace face(c.face, c.size);
    ASSERT_TRUE(face.ok());

    const int x = 6, y = 4;
    Raster canvas(320, font->height + 2 * y);
    canvas.Bind();
    for (int i = 0; i < 256; i++)
        Palette[i] = static_cast<uint16_t>(i);
    Font* fonts[1] = {font};
    int index = 0;
    int32_t advance = DrawText(y, c.word, fonts, 1, &index, x);
    EXPECT_EQ(advance, face.TextAdvance(c.word));

    // Every slice is widened by the same columns on the left, so the run's
    // pens lie that far right of x.
    Reference ref(canvas.width, canvas.height);
    ASSERT_TRUE(DrawReference(&face, c.word, x + report.padLeft, y, &ref))
        << "the word leaves the picture";
    int mismatches = 0, overlaps = 0;
    for (int py = 0; py < canvas.height; py++) {
        for (int px = 0; px < canvas.width; px++) {
            int at = py * canvas.width + px;
            int got = canvas.At(px, py);
            bool ok =
                ref.inked[at] <= 1 ? got == ref.hi[at] : ref.lo[at] <= got && got <= ref.hi[at];
            overlaps += ref.inked[at] > 1;
            if (!ok && mismatches++ < 5)
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): drawn " << got
                              << ", FreeType " << ref.lo[at] << " to " << ref.hi[at];
        }
    }
    if (mismatches) SaveForLooking(canvas, ref, c.stem);
    EXPECT_EQ(mismatches, 0);
    RecordProperty("overlapping_pixels", overlaps);
}

INSTANTIATE_TEST_SUITE_P(
    Words, RenderedWord,
    ::testing::Values(WordCase{REGULAR, 14,
                               "Quillo caf\xC3\xA9\xE2\x80\x94"
                               "d\xC3\xA9j\xC3\xA0",
                               "word-regular14"},
                      // j and ( reach left of their pens, f right of its advance.
                      WordCase{ITALIC, 14, "fjord (jiffy) caf\xC3\xA9\xE2\x80\x94",
                               "word-italic14"},
                      WordCase{BOLD, 18,
                               "Wavy fa\xC3\xA7"
                               "ade \xE2\x80\x94 \xC3\x9F",
                               "word-bold18"},
                      WordCase{ITALIC, 24,
                               "\xCE\x96\xCE\xB5\xCF\x8D\xCF\x82 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA"
                               "\xD0\xB2\xD0\xB0 \xE2\x82\xAC",
                               "word-italic24"}),
    [](const ::testing::TestParamInfo<WordCase>& info) {
        std::string name = info.param.stem;
        return name.substr(5);  // after "word-"
    });

TEST(FontCompile, AccentAndDashDrawThroughTheSequences) {
    Font* font = CompileForTest(Options(REGULAR, 14));
    ASSERT_NE(font, nullptr);
    ReferenceFace face(REGULAR, 14);
    struct {
        const char* text;
        int32_t code;
    } cases[] = {{"\xC3\xA9", 0xE9}, {"\xE2\x80\x94", 0x2014}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        bool inRun = false;
        for (const FontRun& run : Runs(font))
            inRun = inRun || (run.first <= c.code && c.code <= run.last);
        EXPECT_TRUE(inRun);
        EXPECT_GT(face.Advance(c.code), 0);
        EXPECT_EQ(Measure(font, c.text), face.Advance(c.code));

        Raster canvas(40, font->height);
        canvas.Bind();
        for (int i = 0; i < 256; i++)
            Palette[i] = static_cast<uint16_t>(i);
        Font* fonts[1] = {font};
        int index = 0;
        DrawText(0, c.text, fonts, 1, &index, 2);
        int ink = 0;
        for (uint16_t p : canvas.pixels)
            ink += p != 0;
        EXPECT_GT(ink, 4);
    }
    // The built-in font has neither, so a font that drew them fell back to nothing.
    EXPECT_EQ(Measure(BuiltinFontRecord(), "\xC3\xA9\xE2\x80\x94"), 0);
}

TEST(FontCompile, FixedCellsAdvanceEveryCharacterByTheCell) {
    CompileOptions options = Options(MONO, 14);
    options.fixed = true;
    Font* font = CompileForTest(options);
    ASSERT_NE(font, nullptr);
    ReferenceFace face(MONO, 14);
    int cell = face.Advance('M');
    ASSERT_GT(cell, 0);
    EXPECT_EQ(font->offsets, nullptr);
    EXPECT_EQ(font->sequences, nullptr);
    EXPECT_EQ(font->flags, 0);
    EXPECT_EQ(font->firstChar, 32);
    EXPECT_EQ(font->endChar, 255);
    EXPECT_EQ(font->width, cell);
    EXPECT_EQ(font->stride, 223 * cell);
    EXPECT_EQ(font->height, face.LineHeight());

    struct {
        const char* text;
        int cells;
    } cases[] = {
        {"i", 1},
        {"W", 1},
        {" ", 1},
        {"il WM", 5},
        {"\xC3\xA9\xC3\xBE", 2},  // e acute and thorn: Latin-1 in cells too
        {"\xC3\xBF", 0},          // y diaeresis is 255, past endChar
        {"\xE2\x80\x94", 0},      // beyond one byte: no cell
    };
    for (const auto& c : cases)
        EXPECT_EQ(Measure(font, c.text), c.cells * cell) << c.text;

    // Each character's ink lands in its own cell.
    Raster canvas(4 * cell, font->height);
    canvas.Bind();
    for (int i = 0; i < 256; i++)
        Palette[i] = static_cast<uint16_t>(i);
    Font* fonts[1] = {font};
    int index = 0;
    DrawText(0, "W i", fonts, 1, &index, 0);
    int inkPerCell[4] = {};
    for (int py = 0; py < canvas.height; py++)
        for (int px = 0; px < canvas.width; px++)
            inkPerCell[px / cell] += canvas.At(px, py) != 0;
    EXPECT_GT(inkPerCell[0], 10);
    EXPECT_EQ(inkPerCell[1], 0);
    EXPECT_GT(inkPerCell[2], 4);
    EXPECT_EQ(inkPerCell[3], 0);
}

TEST(FontCompile, BoldEmulationWidensEveryCharacterByOne) {
    CompileOptions options = Options(REGULAR, 14);
    Font* plain = CompileForTest(options);
    options.bold = true;
    Font* bold = CompileForTest(options);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->flags & FONT_BOLD);
    EXPECT_FALSE(plain->flags & FONT_BOLD);
    EXPECT_EQ(Measure(bold, "fjord"), Measure(plain, "fjord") + 5);
}

// Accents on capitals reach above the ascender of Liberation Sans Bold at
// 14 px: the line keeps its height and the cut is reported, or --fit-ink
// grows the rows until nothing is cut.
TEST(FontCompile, InkOutsideTheLineIsReportedOrKept) {
    ReferenceFace face(BOLD, 14);
    CompileOptions options = Options(BOLD, 14);
    options.ranges = {{0xC0, 0xDD}};
    CompileReport line, fitted;
    Font* lineFont = CompileForTest(options, &line);
    options.fitInk = true;
    Font* fittedFont = CompileForTest(options, &fitted);
    ASSERT_NE(lineFont, nullptr);
    ASSERT_NE(fittedFont, nullptr);
    EXPECT_EQ(lineFont->height, face.LineHeight());
    EXPECT_GT(line.rowsCut, 0);
    EXPECT_EQ(fitted.rowsCut, 0);
    EXPECT_GT(fittedFont->height, lineFont->height);
    // The advances do not change with the rows.
    EXPECT_EQ(Measure(fittedFont, "\xC3\x82\xC3\x8A"), Measure(lineFont, "\xC3\x82\xC3\x8A"));
}

TEST(FontCompile, RangesChooseTheGlyphs) {
    CompileOptions options = Options(REGULAR, 14);
    std::string error;
    ASSERT_TRUE(ParseRanges("0x41-0x43,U+00E9,euro,66", &options.ranges, &error)) << error;
    Font* font = CompileForTest(options);
    ASSERT_NE(font, nullptr);
    std::vector<FontRun> runs = Runs(font);
    ASSERT_EQ(runs.size(), 3u);  // B (66) merges into A-C
    EXPECT_EQ(runs[0].first, 0x41);
    EXPECT_EQ(runs[0].last, 0x43);
    EXPECT_EQ(runs[1].first, 0xE9);
    EXPECT_EQ(runs[1].last, 0xE9);
    EXPECT_EQ(runs[2].first, 0x20AC);
    EXPECT_EQ(runs[2].last, 0x20AC);
    EXPECT_EQ(font->glyphCount, 5);
    EXPECT_EQ(Measure(font, "D"), 0);
    EXPECT_GT(Measure(font, "A"), 0);
}

TEST(FontCompile, BadRangesNameTheItem) {
    const char* bad[] = {"", "0x", "U+", "5-3", "U+110000", "latin9", "1,,2", "-5", "0x41-"};
    for (const char* text : bad) {
        std::vector<FontRun> ranges;
        std::string error;
        EXPECT_FALSE(ParseRanges(text, &ranges, &error)) << text;
        EXPECT_NE(error.find("bad range"), std::string::npos) << text;
    }
}

TEST(FontCompile, FailuresSayWhy) {
    TempDir dir;
    std::string notFace = dir.File("notes.txt");
    ASSERT_TRUE(WriteFile(notFace, "not a face at all\n"));
    struct Case {
        std::string face;
        int size;
        const char* style;
        std::vector<FontRun> ranges;
        const char* message;
    } cases[] = {
        {FacePath(REGULAR), 3, "", {}, "out of range"},
        {FacePath(REGULAR), 256, "", {}, "out of range"},
        {dir.File("missing.ttf"), 14, "", {}, "cannot open face"},
        {notFace, 14, "", {}, "is not a face FreeType can read"},
        {FacePath(REGULAR), 14, "Bold", {}, "no face of style \"Bold\""},
        {FacePath(REGULAR), 14, "", {{0xE000, 0xE0FF}}, "no glyph in the chosen ranges"},
        // 700 glyphs of some 90 columns each cannot fit a 16-bit row.
        {FacePath(REGULAR), 160, "", {}, "columns"},
        // U+0460 is the widest glyph: 268 columns at 200 px.
        {FacePath(REGULAR), 200, "", {}, "advances 268 px, more than the 255"},
    };
    for (const Case& c : cases) {
        CompileOptions options;
        options.facePath = c.face;
        options.pixelSize = c.size;
        options.style = c.style;
        options.ranges = c.ranges;
        FontParts parts;
        CompileReport report;
        std::string error;
        EXPECT_FALSE(CompileFont(options, &parts, &report, &error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace

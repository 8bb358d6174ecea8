// Packed fonts, the later version of the font format that fallback files
// use: they draw pixel for pixel as their 8-bit form, their tables are
// checked as strictly as the old ones, and a glyph that does not unpack
// takes its place empty, reported once.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "type/canvas.h"
#include "type/glyph_unpack.h"
#include "type/type.h"
#include "type/type_write.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const int32_t FIRST = 0x4E00;  // the glyphs stand for ideographs from here on

// A strip of ideograph-like glyphs: strokes of full ink with anti-aliased
// edges, empty rows above and below, a glyph of no columns and, with
// `wide`, glyphs of the widest packed size.
FontParts Strip(int glyphs, int rows, bool wide) {
    FontParts parts;
    parts.flags = FONT_OFFSETS | FONT_SEQUENCES;
    parts.width = 5;
    parts.height = static_cast<uint8_t>(rows);
    parts.runs = {{FIRST, FIRST + glyphs - 1}};
    std::vector<int> widths;
    for (int g = 0; g < glyphs; g++)
        widths.push_back(wide ? FONT_PACKED_COLUMNS_MAX - g % 3 : g == 3 ? 0 : 9 + g % 8);
    uint16_t column = 0;
    for (int w : widths) {
        parts.offsets.push_back(column);
        column = static_cast<uint16_t>(column + w);
    }
    parts.offsets.push_back(column);
    parts.stride = column;
    parts.bitmap.assign(static_cast<size_t>(rows) * column, 0);
    for (int g = 0; g < glyphs; g++) {
        for (int r = 1; r + 1 < rows; r++) {
            for (int c = parts.offsets[g]; c < parts.offsets[g + 1]; c++) {
                int k = c - parts.offsets[g];
                bool stroke = (r + g) % 5 == 0 || (k + g) % 4 == 1;
                bool edge = (r + g) % 5 == 1 || (k + g) % 4 == 2;
                uint8_t v = stroke ? 255 : edge ? static_cast<uint8_t>(17 * (r + k + g) % 250 + 1) : 0;
                parts.bitmap[static_cast<size_t>(r) * column + c] = v;
            }
        }
    }
    return parts;
}

std::vector<uint8_t> Encode(FontParts parts, bool packed) {
    if (packed) parts.flags |= FONT_PACKED;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeFont(parts, &bytes, &error)) << error;
    return bytes;
}

// Fonts are never released: their images stay for the run, reachable.
Font* Make(const std::vector<uint8_t>& bytes, const char* name = "test") {
    static std::vector<std::vector<uint8_t>*>& kept = *new std::vector<std::vector<uint8_t>*>;
    kept.push_back(new std::vector<uint8_t>(bytes));
    return MakeFont(kept.back()->data(), kept.back()->size(), name);
}

std::string Utf8(uint32_t c) {
    std::string out;
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

std::string Ideographs(int count) {
    std::string text;
    for (int g = 0; g < count; g++)
        text += Utf8(static_cast<uint32_t>(FIRST + g));
    return text;
}

// A page in memory, drawn through the real pixel writers of an
// orientation, on a background that shows what a blit left alone.
struct Page {
    static const int WIDTH = 600, HEIGHT = 680;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(WIDTH * HEIGHT, 0x5A5A);
    Canvas canvas = {};
    explicit Page(int orientation) {
        canvas.m_physWidth = WIDTH;
        canvas.m_physHeight = HEIGHT;
        canvas.SetOrientation(orientation);
        canvas.AttachPixels(pixels.data(), WIDTH, WIDTH, HEIGHT);
    }
};

// The text drawn in lines of `perLine` characters, each line twice over
// (the second time from the writers' copies), in every orientation.
std::vector<std::vector<uint16_t>> Frames(Font* font, const std::string& text, int perLine) {
    SetPaletteRamp(0xF4ECD8, 0x1A2238);
    std::vector<std::vector<uint16_t>> frames;
    for (int orientation = 0; orientation < 4; orientation++) {
        Page page(orientation);
        Font* fonts[1] = {font};
        int y = 3;
        for (size_t at = 0; at < text.size(); at += 3 * perLine, y += font->height + 1) {
            std::string line = text.substr(at, 3 * perLine);
            for (int pass = 0; pass < 2; pass++) {
                int index = 0;
                DrawText(y, line.c_str(), fonts, 1, &index, 2 + pass);
            }
        }
        frames.push_back(page.pixels);
    }
    SelectWriters(0);
    return frames;
}

TEST(PackedFonts, DrawPixelForPixelAsTheirEightBitForm) {
    struct Case {
        const char* what;
        int glyphs, rows;
        bool wide;
        uint8_t extraFlags;
        int perLine;
    } cases[] = {
        {"ideographs of 16 rows", 60, 16, false, 0, 30},
        {"without background", 60, 16, false, FONT_NOFILL, 30},
        {"emboldened", 40, 20, false, FONT_BOLD, 30},
        // 150 glyphs of 64 x 255 bytes outgrow the store of unpacked
        // glyphs, which is emptied and filled again while they are drawn.
        {"glyphs wider than the writers copy, outgrowing the store", 150, 64, true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontParts parts = Strip(c.glyphs, c.rows, c.wide);
        parts.flags |= c.extraFlags;
        std::vector<uint8_t> plainBytes = Encode(parts, false), packedBytes = Encode(parts, true);
        EXPECT_LT(packedBytes.size(), plainBytes.size());
        Font* plain = Make(plainBytes);
        Font* packed = Make(packedBytes);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(packed, nullptr);
        EXPECT_TRUE(packed->flags & FONT_PACKED);
        EXPECT_EQ(packed->glyphCount, plain->glyphCount);
        std::string text = Ideographs(c.glyphs);
        Font* plainTable[1] = {plain};
        Font* packedTable[1] = {packed};
        int index = 0;
        EXPECT_EQ(DrawText(-1, text.c_str(), packedTable, 1, &index, 0),
                  DrawText(-1, text.c_str(), plainTable, 1, &index, 0));
        uint64_t unpackedBefore = GlyphsUnpacked();
        std::vector<std::vector<uint16_t>> expected = Frames(plain, text, c.perLine);
        std::vector<std::vector<uint16_t>> got = Frames(packed, text, c.perLine);
        for (int orientation = 0; orientation < 4; orientation++) {
            EXPECT_TRUE(got[orientation] == expected[orientation]) << "orientation " << orientation;
        }
        EXPECT_NE(expected[0], std::vector<uint16_t>(Page::WIDTH * Page::HEIGHT, 0x5A5A))
            << "nothing drawn";
        // Every glyph is unpacked once for all orientations and passes,
        // unless the store had to be emptied on the way.
        uint64_t unpacked = GlyphsUnpacked() - unpackedBefore;
        if (c.wide) {
            EXPECT_GT(unpacked, static_cast<uint64_t>(c.glyphs));
        } else {
            EXPECT_EQ(unpacked, static_cast<uint64_t>(c.glyphs));
        }
    }
}

// The packed bytes of Strip(4, 6), laid out: the streams' count at 8, the
// streams, then runs, offsets and starts.
struct Layout {
    std::vector<uint8_t> bytes;
    size_t countAt = 8, startsAt = 0;
    uint32_t streams = 0;
    Layout() {
        bytes = Encode(Strip(4, 6, false), true);
        memcpy(&streams, bytes.data() + countAt, 4);
        startsAt = bytes.size() - 4 * 5;
    }
    void SetStart(int g, uint32_t value) { memcpy(bytes.data() + startsAt + 4 * g, &value, 4); }
    uint32_t Start(int g) const {
        uint32_t v;
        memcpy(&v, bytes.data() + startsAt + 4 * g, 4);
        return v;
    }
};

TEST(PackedFonts, DamagedTablesAreRefusedByMakeFontAndTheLoader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, std::vector<uint8_t> bytes, const char* reason) {
        cases.push_back(Case{what, std::move(bytes), reason});
    };
    {
        Layout l;
        l.bytes[0] &= ~FONT_OFFSETS;
        add("packed without offsets", l.bytes, "without an offsets table");
    }
    {
        Layout l;
        uint32_t huge = 0xFFFFFFF0u;
        memcpy(l.bytes.data() + l.countAt, &huge, 4);
        add("stream count past the end", l.bytes, "glyph streams run past");
    }
    {
        Layout l;
        l.bytes.resize(10);
        add("file ends inside the count", l.bytes, "glyph streams run past");
    }
    {
        Layout l;
        l.SetStart(0, 1);
        add("first start not 0", l.bytes, "does not start at 0");
    }
    {
        Layout l;
        l.SetStart(2, l.Start(1) - 1);
        add("starts decrease", l.bytes, "starts decrease");
    }
    {
        Layout l;
        l.SetStart(3, l.streams - 1);  // glyph 3 has no columns: its stream ends at the end
        l.SetStart(4, l.streams - 1);
        add("last start short of the streams' end", l.bytes, "last start is not the end");
    }
    {
        Layout l;
        l.SetStart(4, l.streams + 1);
        add("last start past the streams' end", l.bytes, "last start is not the end");
    }
    {
        Layout l;
        l.bytes.resize(l.bytes.size() - 2);
        add("starts table cut short", l.bytes, "runs beyond the starts");
    }
    {
        // One glyph of 256 columns: header, count 0, offsets 0 and 256, starts 0 and 0.
        std::vector<uint8_t> b = {FONT_OFFSETS | FONT_PACKED, 0, 'A', 'B', 4, 1, 0, 1,
                                  0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        add("glyph wider than 255 columns", b, "wider than 255 columns");
    }
    TempDir dir(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureStderr();
        Font* made = Make(c.bytes, "damaged");
        std::string said = GetCapturedStderr();
        EXPECT_EQ(made, nullptr);
        EXPECT_NE(said.find("Bad font damaged: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        // The loader checks its copy of the header and tables the same way.
        ASSERT_TRUE(WriteFile("damaged", std::string(c.bytes.begin(), c.bytes.end())));
        CaptureStderr();
        Font* loaded = LoadFontFile("damaged");
        said = GetCapturedStderr();
        EXPECT_EQ(loaded, nullptr);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
    // The sound layout loads both ways, and the loaded font draws.
    Layout sound;
    ASSERT_TRUE(WriteFile("sound", std::string(sound.bytes.begin(), sound.bytes.end())));
    CaptureStderr();
    Font* loaded = LoadFontFile("sound");
    Font* made = Make(sound.bytes);
    GetCapturedStderr();
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(made, nullptr);
    std::string text = Ideographs(4);
    EXPECT_TRUE(Frames(loaded, text, 4) == Frames(made, text, 4));
    ReleaseFontFile(loaded, sound.bytes.size());
}

TEST(PackedFonts, AGlyphThatDoesNotUnpackLeavesItsPlaceAndIsSaidOnce) {
    struct Case {
        const char* what;
        int shortened;  // the stream of glyph 1 loses this many bytes to glyph 2
        uint8_t flags;
    } cases[] = {
        {"a stream cut short, opaque", 1, 0},
        {"a stream cut short, without background", 1, FONT_NOFILL},
        {"a stream cut to nothing", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontParts parts = Strip(4, 6, false);
        parts.flags |= c.flags;
        Font* sound = Make(Encode(parts, true));
        Layout l;
        l.bytes = Encode(parts, true);
        l.SetStart(2, c.shortened < 0 ? l.Start(1) : l.Start(2) - c.shortened);
        Font* damaged = Make(l.bytes, "broken");
        ASSERT_NE(damaged, nullptr);
        std::string text = Ideographs(4);
        Font* fonts[1] = {damaged};
        int index = 0;
        int32_t measured = DrawText(-1, text.c_str(), fonts, 1, &index, 0);
        CaptureStderr();
        std::vector<std::vector<uint16_t>> frames = Frames(damaged, text, 4);
        std::string said = GetCapturedStderr();
        EXPECT_EQ(said, "Bad font broken: glyph 1 does not unpack\n");
        Page page(0);
        EXPECT_EQ(DrawText(3, text.c_str(), fonts, 1, &index, 2), measured);
        // Glyph 0 draws as in the sound font; glyphs 1 and 2 leave their
        // columns as the background (opaque) or the page (without) has them.
        std::vector<std::vector<uint16_t>> soundFrames = Frames(sound, text, 4);
        const std::vector<uint16_t>& got = frames[0];
        const std::vector<uint16_t>& want = soundFrames[0];
        for (int y = 3; y < 3 + parts.height; y++) {
            for (int x = 0; x < Page::WIDTH; x++) {
                int column = x - 3;  // the second pass starts one pixel right
                size_t at = static_cast<size_t>(y) * Page::WIDTH + x;
                if (column < 0 || column >= parts.offsets[3]) {
                    continue;
                }
                if (column < parts.offsets[1] - 1) {
                    EXPECT_EQ(got[at], want[at]) << x << "," << y;
                } else if (column >= parts.offsets[1] + 1 && column < parts.offsets[3] - 1) {
                    uint16_t empty = (c.flags & FONT_NOFILL) ? 0x5A5A : Palette[0];
                    EXPECT_EQ(got[at], empty) << x << "," << y;
                }
            }
        }
        // Glyph 3 (no columns) and glyph 0 unpack as ever.
        EXPECT_NE(UnpackGlyph(damaged, 0), nullptr);
        EXPECT_EQ(UnpackGlyph(damaged, 1), nullptr);
    }
}

}  // namespace

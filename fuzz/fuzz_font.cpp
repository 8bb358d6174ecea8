// Font files: MakeFont on the fuzzed bytes. A font it returns must describe
// only bytes inside the image, and drawing every glyph it has through
// DrawText must measure what it draws, advance as the font's fields say,
// leave the font's flags as they were and write no pixel below the font's
// height. LoadFontFile on the same bytes as a file must decide as MakeFont
// did, with the same glyphs. Then the same bytes as the fallback file of a
// chain behind a font of one glyph: every character must measure what it
// draws, and come from the fallback (its advance), the box or nothing
// (invisible ones). A packed font's glyphs are unpacked as they are drawn:
// a stream that does not give exactly its glyph's bytes leaves its place
// empty, measured as before.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "type/font_chain.h"
#include "type/glyph_unpack.h"

namespace {

const int GLYPHS_DRAWN_MAX = 1024;  // code points drawn per font
const int SURFACE_WIDTH = 96;
const int SURFACE_HEIGHT = 48;

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool Inside(const uint8_t* image, size_t size, const void* p, size_t bytes) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    return q >= image && static_cast<size_t>(q - image) <= size &&
           bytes <= size - static_cast<size_t>(q - image);
}

void CheckRecord(const Font* font, const uint8_t* image, size_t size) {
    FUZZ_CHECK(font->flags == image[0] && font->spacing == static_cast<int8_t>(image[1]) &&
                   font->firstChar == image[2] && font->endChar == image[3] &&
                   font->width == image[4] && font->height == image[5] &&
                   font->stride == Read16(image + 6),
               "the record does not copy the header");
    FUZZ_CHECK(strcmp(font->name, "fuzz.font") == 0, "the font is named \"%s\"", font->name);
    if (font->flags & FONT_PACKED) {
        // The streams lie in the image, the starts rise through them from 0
        // to their end, and no glyph is wider than a packed one may be.
        FUZZ_CHECK(font->offsets && font->packedStarts, "a packed font without its tables");
        FUZZ_CHECK(Inside(image, size, font->packed, font->packedBytes),
                   "the glyph streams leave the image");
        FUZZ_CHECK(font->packedStarts[0] == 0 &&
                       font->packedStarts[font->glyphCount] == font->packedBytes,
                   "the starts do not span the streams");
        for (int32_t g = 0; g < font->glyphCount; g++) {
            FUZZ_CHECK(font->packedStarts[g] <= font->packedStarts[g + 1], "starts decrease at %d",
                       g);
            FUZZ_CHECK(font->offsets[g + 1] - font->offsets[g] <= FONT_PACKED_COLUMNS_MAX,
                       "packed glyph %d is too wide", g);
        }
    } else {
        size_t bitmapBytes = static_cast<size_t>(font->height) * font->stride;
        FUZZ_CHECK(Inside(image, size, font->bitmap, bitmapBytes), "the bitmap leaves the image");
    }
    FUZZ_CHECK(font->glyphCount >= 0, "negative glyph count");
    FUZZ_CHECK(!font->offsets == !(font->flags & FONT_OFFSETS), "offsets table and flag disagree");
    if (font->offsets) {
        FUZZ_CHECK(
            Inside(image, size, font->offsets, 2 * (static_cast<size_t>(font->glyphCount) + 1)),
            "the offsets table leaves the image");
        for (int32_t g = 0; g < font->glyphCount; g++) {
            FUZZ_CHECK(font->offsets[g] <= font->offsets[g + 1], "offsets decrease at %d", g);
        }
        FUZZ_CHECK(font->offsets[font->glyphCount] <= font->stride, "offsets pass the stride");
    } else {
        int cells = font->endChar > font->firstChar ? font->endChar - font->firstChar : 0;
        FUZZ_CHECK(font->glyphCount <= cells, "more glyphs than character codes");
        FUZZ_CHECK(static_cast<size_t>(font->glyphCount) * font->width <= font->stride,
                   "cells pass the stride");
    }
    if (font->table) {
        FUZZ_CHECK(font->flags & FONT_TABLE, "a table without FONT_TABLE");
        size_t n = Read16(reinterpret_cast<const uint8_t*>(font->table) - 2);
        FUZZ_CHECK(Inside(image, size, font->table, 2 * (n + 1)), "the table leaves the image");
    }
    FUZZ_CHECK(!font->sequences == !(font->flags & FONT_SEQUENCES),
               "sequences table and flag disagree");
}

// The advance that the font's fields give a code point, from the rules of
// the two glyph routines and the bold emulation.
int ExpectedAdvance(const Font* font, uint32_t codePoint, int32_t glyph) {
    int advance = 0;
    if (font->offsets) {
        if (codePoint == ' ') {
            advance = font->width;
        } else if (glyph >= 0) {
            int w = font->offsets[glyph + 1] - font->offsets[glyph] + font->spacing;
            advance = (w > 0 ? w : 1) & 0xFF;
        }
    } else if (glyph >= 0) {
        advance = font->width;
    }
    if (font->flags & FONT_BOLD) advance = (advance + 1) & 0xFF;
    return advance;
}

void DrawOne(Font* font, FuzzSurface* surface, uint32_t codePoint, int32_t glyph, std::string* run,
             int64_t* runAdvance) {
    std::string text = EncodeCodePoint(codePoint);
    Font* table[1] = {font};
    uint8_t flags = font->flags;
    int index = 0;
    int32_t measured = DrawText(-1, text.c_str(), table, 1, &index, 0);
    surface->Clear();
    int x = static_cast<int>(codePoint % 13) - 4;  // some glyphs start left of the page
    int32_t drawn = DrawText(0, text.c_str(), table, 1, &index, x);
    FUZZ_CHECK(font->flags == flags, "flags changed by drawing U+%X", codePoint);
    FUZZ_CHECK(measured == drawn, "U+%X measures %d, draws %d", codePoint, measured, drawn);
    int expected = ExpectedAdvance(font, codePoint, glyph);
    FUZZ_CHECK(measured == expected, "U+%X advances %d, expected %d", codePoint, measured,
               expected);
    FUZZ_CHECK(surface->UntouchedFromRow(font->height), "U+%X drew below the font's %d rows",
               codePoint, font->height);
    FUZZ_CHECK(index == 0, "the font index moved");
    *run += text;
    *runAdvance += measured;
}

// The glyph number DrawText should find for a code point: the first run
// that holds it, or the character code's cell; -1 for none.
int32_t ExpectedGlyph(const Font* font, uint32_t codePoint) {
    int64_t g = -1;
    if ((font->flags & FONT_SEQUENCES) && font->offsets) {
        int64_t base = 0;
        for (const int32_t* pair = font->sequences; pair[0] >= 0; pair += 2) {
            if (pair[0] <= static_cast<int64_t>(codePoint) &&
                codePoint <= static_cast<uint32_t>(pair[1])) {
                g = base + codePoint - pair[0];
                break;
            }
            base += static_cast<int64_t>(pair[1]) - pair[0] + 1;
        }
    } else if (codePoint >= font->firstChar && codePoint < font->endChar) {
        g = codePoint - font->firstChar;
    }
    return g >= 0 && g < font->glyphCount ? static_cast<int32_t>(g) : -1;
}

// Every code point the font names, in glyph order, up to GLYPHS_DRAWN_MAX,
// and the space; then all of them as one run, which must measure the sum.
void DrawGlyphs(Font* font) {
    FuzzSurface surface(SURFACE_WIDTH, SURFACE_HEIGHT);
    std::string run;
    int64_t runAdvance = 0;
    int drawn = 0;
    auto drawOne = [&](uint32_t c) {
        DrawOne(font, &surface, c, ExpectedGlyph(font, c), &run, &runAdvance);
        drawn++;
    };
    if ((font->flags & FONT_SEQUENCES) && font->offsets) {
        for (const int32_t* pair = font->sequences; pair[0] >= 0 && drawn < GLYPHS_DRAWN_MAX;
             pair += 2) {
            for (int64_t c = pair[0]; c <= pair[1] && drawn < GLYPHS_DRAWN_MAX; c++) {
                drawOne(static_cast<uint32_t>(c));
            }
        }
    } else {
        for (int c = font->firstChar; c < font->endChar && drawn < GLYPHS_DRAWN_MAX; c++) {
            drawOne(static_cast<uint32_t>(c));
        }
    }
    drawOne(' ');
    drawOne(0x7FFFFFFF);

    Font* table[1] = {font};
    int index = 0;
    int32_t measured = DrawText(-1, run.c_str(), table, 1, &index, 0);
    surface.Clear();
    int32_t drawnWidth = DrawText(0, run.c_str(), table, 1, &index, -3);
    FUZZ_CHECK(measured == drawnWidth, "the run measures %d, draws %d", measured, drawnWidth);
    FUZZ_CHECK(measured == static_cast<int32_t>(runAdvance), "the run measures %d, its glyphs %lld",
               measured, static_cast<long long>(runAdvance));
    FUZZ_CHECK(surface.UntouchedFromRow(font->height), "the run drew below the font");
}

// The same bytes as a file: LoadFontFile checks a copy of the file's header
// and tables and builds the record over its mapping; it must decide as
// MakeFont did and describe the same glyphs.
void CheckLoadedFile(const uint8_t* data, size_t size, const Font* made) {
    static std::string path = "/tmp/quillo-fuzz-font-" + std::to_string(getpid()) + ".font";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) FuzzFail("cannot write %s", path.c_str());
    bool written = fwrite(data, 1, size, file) == size;
    if (fclose(file) != 0 || !written) FuzzFail("cannot write %s", path.c_str());
    Font* loaded = LoadFontFile(path.c_str());
    unlink(path.c_str());
    FUZZ_CHECK(!loaded == !made, "LoadFontFile %s what MakeFont %s", loaded ? "took" : "refused",
               made ? "took" : "refused");
    if (!loaded) return;
    FUZZ_CHECK(loaded->glyphCount == made->glyphCount && loaded->stride == made->stride &&
                   loaded->height == made->height && loaded->flags == made->flags,
               "the loaded record differs from the made one");
    if (made->offsets) {
        FUZZ_CHECK(memcmp(loaded->offsets, made->offsets, 2 * (size_t(made->glyphCount) + 1)) == 0,
                   "the loaded offsets differ");
    }
    ReleaseFontFile(loaded, size);
}

char g_chainDir[] = "/tmp/quillo-fuzz-chain-XXXXXX";  // the fallback file of each input

// A proportional font of the one glyph 'A', two columns of full ink, with
// the fallback's rows so that the fallback is never refused as too tall.
Font* ChainPrimary(uint8_t height, std::string* bytes) {
    *bytes = std::string("\x01\x00\x41\x42\x03", 5);
    *bytes += static_cast<char>(height);
    *bytes += std::string("\x02\x00", 2);
    *bytes += std::string(2u * height, '\xFF');
    *bytes += std::string("\x00\x00\x02\x00", 4);
    return MakeFont(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), "primary");
}

// The advance a character may have through the chain: the fallback's own,
// the box's, or 0.
bool PlausibleChained(const Font* fallback, const Font* primary, uint32_t c, int32_t advance) {
    if (c == 'A') return advance == 2;
    if (c == ' ') return advance == primary->width;
    int32_t glyph = fallback ? ExpectedGlyph(fallback, c) : -1;
    if (glyph >= 0 && advance == ExpectedAdvance(fallback, c, glyph)) return true;
    return advance == 0 || advance == MissingBoxAdvance(primary->height);
}

void DrawChained(const uint8_t* data, size_t size, const Font* fallback) {
    if (size < FONT_HEADER_SIZE || data[5] == 0) return;
    std::string path = std::string(g_chainDir) + "/fallback.font";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return;
    fwrite(data, 1, size, file);
    fclose(file);
    std::string primaryBytes;
    // MakeFont wants an even address for the offsets: a std::string's data
    // from the heap is aligned.
    Font* primary = ChainPrimary(data[5], &primaryBytes);
    FUZZ_CHECK(primary != nullptr, "the chain's primary font is refused");
    FUZZ_CHECK(SetFontChain(primary, "primary", "fallback", g_chainDir), "no chain");
    FuzzSurface surface(SURFACE_WIDTH, SURFACE_HEIGHT);
    Font* table[1] = {primary};
    const uint32_t probes[] = {'A', ' ', 'B', 0x301, 0xE9, 0x4E2D, 0x10FFFF, 0x7FFFFFFF};
    std::string run;
    int64_t runAdvance = 0;
    for (uint32_t c : probes) {
        std::string text = EncodeCodePoint(c);
        int index = 0;
        int32_t measured = DrawText(-1, text.c_str(), table, 1, &index, 0);
        surface.Clear();
        int32_t drawn = DrawText(0, text.c_str(), table, 1, &index, 1);
        FUZZ_CHECK(measured == drawn, "chained U+%X measures %d, draws %d", c, measured, drawn);
        FUZZ_CHECK(PlausibleChained(fallback, primary, c, measured), "chained U+%X advances %d", c,
                   measured);
        run += text;
        runAdvance += measured;
    }
    int index = 0;
    FUZZ_CHECK(DrawText(-1, run.c_str(), table, 1, &index, 0) == runAdvance,
               "the chained run measures other than its characters");
    ClearFontChains();
    free(primary);
}

}  // namespace

void RemoveChainDir() {
    unlink((std::string(g_chainDir) + "/fallback.font").c_str());
    rmdir(g_chainDir);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    if (!mkdtemp(g_chainDir)) abort();
    atexit(RemoveChainDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader keeps the image, which starts on a malloc'd (even) address
    // as a file's buffer does.
    uint8_t* image = static_cast<uint8_t*>(malloc(size ? size : 1));
    memcpy(image, data, size);
    Font* font = MakeFont(image, size, "fuzz.font");
    CheckLoadedFile(data, size, font);
    if (font) {
        CheckRecord(font, image, size);
        DrawGlyphs(font);
        DrawChained(data, size, font);
        // Fonts live for the whole run in the viewer; here each one goes,
        // and with it the glyphs unpacked from its image.
        if (font->flags & FONT_PACKED) ForgetUnpackedGlyphs(font);
        free(const_cast<uint32_t*>(font->packedStarts));
        free(const_cast<int32_t*>(font->sequences));
        free(font);
    }
    if (!font) DrawChained(data, size, nullptr);
    free(image);
    return 0;
}

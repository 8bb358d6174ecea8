// --dump: what a font file holds, through the viewer's own loader.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "font_image.h"
#include "font_tools.h"
#include "type/glyph_unpack.h"
#include "type/type.h"

namespace {

// Prints the raw byte in hex before the names, so a bit that NAMES does not list still shows in
// the number.
void PrintFlags(uint8_t flags) {
    static const struct {
        uint8_t bit;
        const char* name;
    } NAMES[] = {{FONT_OFFSETS, "FONT_OFFSETS"},
                 {FONT_TABLE, "FONT_TABLE"},
                 {FONT_NOFILL, "FONT_NOFILL"},
                 {FONT_BOLD, "FONT_BOLD"},
                 {FONT_SEQUENCES, "FONT_SEQUENCES"},
                 {FONT_PACKED, "FONT_PACKED"}};
    printf("flags     0x%02X", flags);
    for (const auto& named : NAMES) {
        if (flags & named.bit) printf(" %s", named.name);
    }
    printf("\n");
}

// Walks sequences as a flat array of first and last code point pairs, ended by a pair whose first
// value is negative. The array carries no length, so one pass counts the runs for the heading and
// a second prints them.
void PrintRuns(const Font* font) {
    if (!font->sequences) {
        printf("runs      none (characters %d to %d)\n", font->firstChar, font->endChar - 1);
        return;
    }
    int count = 0;
    for (const int32_t* run = font->sequences; run[0] >= 0; run += 2)
        count++;
    printf("runs      %d\n", count);
    for (const int32_t* run = font->sequences; run[0] >= 0; run += 2) {
        // Both ends belong to the run, hence the + 1: U+0041-U+005A gives 90 - 65 + 1 = 26.
        printf("          U+%04X-U+%04X %d\n", static_cast<unsigned>(run[0]),
               static_cast<unsigned>(run[1]), run[1] - run[0] + 1);
    }
}

// The strip of a packed font, each glyph unpacked into its columns (a glyph
// that does not unpack left blank, after the loader's line).
std::vector<uint8_t> UnpackedStrip(const Font* font) {
    // Starting from zeros is what leaves a glyph blank when its coverage comes back null and the
    // row loop below is skipped.
    std::vector<uint8_t> strip(size_t(font->height) * font->stride, 0);
    for (int32_t g = 0; g < font->glyphCount; g++) {
        // A glyph ends where the next begins, so offsets needs glyphCount + 1 entries: with
        // offsets 0, 7, 15, glyph 1 starts at column 7 and is 8 wide.
        unsigned start = font->offsets[g], width = font->offsets[g + 1] - start, stride = 0;
        const uint8_t* coverage = GlyphCoverage(font, g, start, width, &stride);
        for (int r = 0; coverage && r < font->height; r++)
            memcpy(strip.data() + size_t(r) * font->stride + start, coverage + size_t(r) * stride,
                   width);
    }
    return strip;
}

}  // namespace

bool DumpFont(const char* fontPath, const char* picturePath, std::string* error) {
    // Opened only to report the system's reason from errno; a null font further down yields just a
    // general message.
    FILE* probe = fopen(fontPath, "rb");
    if (!probe) {
        *error = std::string("cannot open ") + fontPath + ": " + strerror(errno);
        return false;
    }
    fclose(probe);
    Font* font = KeepFont(LoadFontFile(fontPath));
    if (!font) {
        *error = std::string(fontPath) + " is not a font file the viewer can load";
        return false;
    }
    printf("font      %s\n", font->name);
    PrintFlags(font->flags);
    printf("kind      %s\n", font->offsets ? "proportional" : "fixed cells");
    printf("spacing   %d\n", font->spacing);
    printf("firstChar %d\n", font->firstChar);
    printf("endChar   %d\n", font->endChar);
    printf("width     %d\n", font->width);
    printf("height    %d\n", font->height);
    printf("stride    %d\n", font->stride);
    printf("table     %s\n", font->table ? "present" : "none");
    PrintRuns(font);
    printf("glyphs    %d\n", font->glyphCount);
    // For a packed font this is redirected to the unpacked copy, which is declared out here so
    // that it outlives the block and is still there for the picture writer.
    const uint8_t* strip = font->bitmap;
    std::vector<uint8_t> unpacked;
    if (font->flags & FONT_PACKED) {
        printf("packed    %u bytes of glyph streams for %zu of coverage\n", font->packedBytes,
               size_t(font->height) * font->stride);
        // Without a picture path nothing is unpacked and strip comes from an empty vector; the
        // picturePath test below keeps it from being used.
        if (picturePath) unpacked = UnpackedStrip(font);
        strip = unpacked.data();
    }
    if (picturePath && !WriteCoveragePicture(picturePath, strip, font->stride, font->height,
                                             font->stride, error))
        return false;
    return true;
}

// Text runs: font-switch bytes, UTF-8 decoding, bold emulation and the two
// glyph routines. Measuring (y < 0) and drawing walk the same code, so a
// measured width is always the drawn width.
#include <stdint.h>

#include "display.h"
#include "type.h"

namespace {

// The entry of the caller's table that an index selects: entry 0 stands in
// for an index outside the table or an empty entry. Null only when the
// table has no usable entry 0, and then every character is skipped.
Font* SelectFont(Font* const* fonts, int fontCount, int index) {
    if (!fonts || fontCount <= 0) return nullptr;
    if (index >= 0 && index < fontCount && fonts[index]) return fonts[index];
    return fonts[0];
}

// Decodes the sequence whose lead byte is `lead`; *p points behind it and
// is moved over the continuation bytes. A terminator inside the sequence is
// never stepped over: the sequence is then incomplete and false returned.
bool DecodeSequence(uint8_t lead, const uint8_t** p, uint32_t* codePoint) {
    int continuations = 1;
    for (uint8_t mask = 0x20; lead & mask; mask >>= 1)
        continuations++;
    uint32_t value = lead & (0x3F >> continuations);
    const uint8_t* q = *p;
    for (int i = 0; i < continuations; i++) {
        if (*q == 0) {
            *p = q;
            return false;
        }
        value = value << 6 | (*q++ & 0x3F);
    }
    *p = q;
    *codePoint = value;
    return true;
}

// The glyph number of a code point in a font with offsets, or -1.
int32_t StripGlyphNumber(const Font* font, uint32_t codePoint) {
    int64_t g = -1;
    if ((font->flags & FONT_SEQUENCES) && font->sequences) {
        int64_t base = 0;
        for (const int32_t* run = font->sequences; run[0] >= 0; run += 2) {
            if (run[0] <= static_cast<int64_t>(codePoint) &&
                codePoint <= static_cast<uint32_t>(run[1])) {
                g = base + (codePoint - run[0]);
                break;
            }
            base += static_cast<int64_t>(run[1]) - run[0] + 1;
        }
    } else if (codePoint >= font->firstChar && codePoint < font->endChar) {
        g = codePoint - font->firstChar;
    }
    return g >= 0 && g < font->glyphCount ? static_cast<int32_t>(g) : -1;
}

}  // namespace

int32_t DrawText(int y, const char* text, Font* const* fonts, int fontCount, int* fontIndex,
                 int x) {
    if (!text) return 0;
    int ownIndex = 0;
    if (!fontIndex) fontIndex = &ownIndex;
    Font* font = SelectFont(fonts, fontCount, *fontIndex);
    uint32_t total = 0;  // unsigned so that no run length can overflow it
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint8_t b = *p++;
        uint32_t codePoint = b;
        if (b <= 8) {
            // A switch to an entry the table does not hold is ignored.
            if (b - 1 < fontCount) {
                *fontIndex = b - 1;
                font = SelectFont(fonts, fontCount, b - 1);
            }
            continue;
        }
        if (b >= 0x80 && !DecodeSequence(b, &p, &codePoint)) break;
        total += DrawGlyph(x + static_cast<int32_t>(total), y, font, codePoint);
    }
    return static_cast<int32_t>(total);
}

uint8_t DrawGlyph(int x, int y, Font* font, uint32_t codePoint) {
    if (!font) return 0;
    uint8_t (*routine)(int, int, Font*, uint32_t) = font->offsets ? DrawStripGlyph : DrawCellGlyph;
    if (!(font->flags & FONT_BOLD)) return routine(x, y, font, codePoint);
    routine(x, y, font, codePoint);
    uint8_t saved = font->flags;
    font->flags |= FONT_NOFILL;
    uint8_t advance = routine(x + 1, y, font, codePoint);
    font->flags = saved;
    return static_cast<uint8_t>(advance + 1);
}

uint8_t DrawCellGlyph(int x, int y, Font* font, uint32_t codePoint) {
    if (codePoint < font->firstChar || codePoint >= font->endChar) return 0;
    uint32_t g = codePoint - font->firstChar;
    if (g >= static_cast<uint32_t>(font->glyphCount)) return 0;
    if (y < 0) return font->width;
    if (codePoint == ' ') {
        if (!(font->flags & FONT_NOFILL)) FillRect(x, y, font->width, font->height, 0);
        return font->width;
    }
    BlitGlyph(x, y, font->bitmap + g * font->width, font->width, font->height, font->stride,
              !(font->flags & FONT_NOFILL));
    return font->width;
}

uint8_t DrawStripGlyph(int x, int y, Font* font, uint32_t codePoint) {
    if (codePoint == ' ') {
        if (y >= 0 && !(font->flags & FONT_NOFILL)) {
            FillRect(x, y, font->width, font->height, 0);
        }
        return font->width;
    }
    int32_t g = StripGlyphNumber(font, codePoint);
    if (g < 0) return 0;
    unsigned start = font->offsets[g];
    unsigned width = font->offsets[g + 1] - start;
    if (y >= 0) {
        BlitGlyph(x, y, font->bitmap + start, width, font->height, font->stride,
                  !(font->flags & FONT_NOFILL));
    }
    int advance = static_cast<int>(width) + font->spacing;
    return static_cast<uint8_t>(advance > 0 ? advance : 1);
}

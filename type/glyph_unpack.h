// The glyphs of packed fonts (FONT_PACKED, type.h) unpacked when first
// drawn: each glyph's stream is inflated into a store of unpacked glyphs,
// which the glyph writers then treat as any kept font image (their copies
// turned to the orientation are made from it once).
#pragma once

#include <cstddef>
#include <cstdint>

#include "type/type.h"

// Bounds of the store: a page of ideographs at the largest text size (some
// 250 glyphs of 36 x 36) or at the smallest (1,500 of 16 x 16, 0.4 MB)
// fits many times over. When a glyph no longer fits, the store is emptied
// whole and filled again, so its memory stays bounded whatever is drawn.
const size_t UNPACKED_STORE_BYTES = 2 << 20;
const unsigned UNPACKED_SLOTS = 8192;  // a power of two
const unsigned UNPACKED_PROBES = 4;    // places a glyph may take from its hash's

// The coverage of glyph g of a packed font, width x font->height bytes in
// rows `width` apart, width being its offsets' difference. Unpacked on the
// first call, then found again while the store holds it; the bytes stay in
// place until the store is emptied, which tells the glyph writers first.
// Null for a glyph whose stream does not inflate to exactly its bytes
// (reported once per font on standard error: "Bad font NAME: glyph G does
// not unpack"), or when the store cannot be allocated; drawing then leaves
// the glyph's place empty and measures it as before. g must be a glyph of
// the font (below glyphCount), as the glyph routines give.
const uint8_t* UnpackGlyph(const Font* font, int32_t g);
// Drops every glyph of the store before the font is released (the store
// is emptied whole, as when it is full); with a null font, just that.
void ForgetUnpackedGlyphs(const Font* font);
// Glyphs unpacked since the start, and inflations that failed (for tests
// and benchmarks).
uint64_t GlyphsUnpacked();

// Counts the times the store was emptied: an address UnpackGlyph gave
// holds that glyph while the count is the one it was then.
extern uint32_t g_unpackedGeneration;

// Where the glyph routines find the coverage of glyph g, whose columns
// start at `start` of the strip: the strip itself (rows stride apart) for
// today's fonts, the unpacked copy (rows its width apart) for packed ones.
inline const uint8_t* GlyphCoverage(const Font* font, int32_t g, unsigned start, unsigned width,
                                    unsigned* stride) {
    if (!(font->flags & FONT_PACKED)) {
        *stride = font->stride;
        return font->bitmap + start;
    }
    *stride = width;
    return UnpackGlyph(font, g);
}

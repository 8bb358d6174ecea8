// Letters followed by combining marks drawn as the precomposed letter: a
// font file cannot overlay a mark on its base, but the fonts hold the
// precomposed letters of Latin (Vietnamese included), Greek and Cyrillic.
// A mark left over (no precomposed letter exists: Cyrillic stress, a Latin
// letter with a dot below and a circumflex) is drawn over or under its base
// from the font's own spacing form of the mark.
#pragma once

#include <cstdint>

#include "type/type.h"

// When `font` has a chain (type/font_chain.h) and the zero-terminated text
// at p goes on with combining marks that compose with `base`, one after the
// other, into a letter the font or its chain has, returns that letter and
// sets *end after the last mark composed. Otherwise returns base, *end = p.
// Never reads past the terminator.
uint32_t ComposeWithMarks(const Font* font, uint32_t base, const uint8_t* p, const uint8_t** end);
// Draws `letter` at x and returns what base and the marks from `marks` to
// `end` measure one by one, so that the drawn run is exactly as wide as the
// measured one (the precomposed letter takes its base letter's room).
uint32_t DrawComposed(int x, int y, Font* font, uint32_t letter, uint32_t base,
                      const uint8_t* marks, const uint8_t* end);

// Where the marks of one base letter stand: the base's pen and advance,
// and how many marks are drawn above and below it so far.
struct MarkBase {
    int x = 0;
    uint32_t advance = 0;  // 0: no base yet, marks are not drawn
    int above = 0;
    int below = 0;
};
// True for the combining marks drawn over their base (U+0300 to U+036F).
bool IsCombiningMark(uint32_t codePoint);
// Draws `mark` (y >= 0) centred over or under base in `font` from its
// spacing form (acute U+00B4 for U+0301, full stop for the dot below,
// ...), without background, each further mark of the base above the last;
// nothing when the font has no chain, the base is empty, the mark has no
// spacing form or the chain lacks it. Takes no room: text measures as it
// did without marks.
void DrawCombiningMark(int y, Font* font, uint32_t mark, MarkBase* base);

// Letters followed by combining marks drawn as the precomposed letter: a
// font file cannot overlay a mark on its base, but the fonts hold the
// precomposed letters of Latin (Vietnamese included), Greek and Cyrillic.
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

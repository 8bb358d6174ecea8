// Font chains: behind a slot's own font, fallback fonts tried per character,
// so that a character the font lacks is drawn, and measured, from the first
// fallback that has it, and a character that none has is drawn as a box.
//
// A chain is described by a list of font names, separated by commas, in
// which "%f" stands for the name the slot's own font was loaded by (its
// setting value, "arial14"), "%h" for that font's rows ("16") and "%%" for
// "%": the default "fallback/%f-sup,fallback/cjk%h" gives arial14 the chain
// fallback/arial14-sup, fallback/cjk16. Names are composed with the font directory as LoadFont does.
//
// A fallback may be one font file or a split font: a first file whose table
// section is a split index (value 0 the number of parts P, then for each
// part the low and high 16 bits of the last code point it holds; N = 2P),
// and its further parts beside it, NAME-2.font to NAME-P.font, each a font
// of its own holding the code points after the previous part's last. Today's
// font files are read as they are; a file whose table is not such an index
// is a fallback of one file.
//
// Files load lazily, one at a time, when a character first needs them, and
// stay loaded for good (fonts are never released). A file that cannot be
// read, is damaged or has more rows than the font it stands behind is
// reported once on standard error with one line "Bad font PATH: reason"
// and skipped; the chain goes on, and the slot's own font is never touched.
//
// Fonts without a chain (the built-in font, fonts of tests, any font when no
// chain is set) keep the rule that a character without a glyph is skipped
// with advance 0.
#pragma once

#include <cstdint>

#include "type/type.h"

// The chain of the compiled fallbacks, for a quillo.cfg without FONT_FALLBACK.
const char FONT_FALLBACK_DEFAULT[] = "fallback/%f-sup,fallback/cjk%h";

const int FONT_CHAIN_MAX = 12;            // names in one chain; more are ignored
// Fonts that can have a chain: the twelve slots, and the 71 distinct fonts
// of the eight text size steps with room for fonts of the user's own.
const int FONT_CHAIN_FONTS_MAX = 96;
// Distinct fallback names over all chains: the text size steps' 71
// supplements and 29 CJK row counts, with room to spare.
const int FONT_FALLBACK_MAX = 128;
const int FONT_SPLIT_PARTS_MAX = 64;      // files of one split font (a CJK face at 24 px: 14)
// Code points remembered per chain: a page of Chinese holds some 1,500
// distinct characters, and each one missed walks the chain's runs again.
const int FONT_CHAIN_CACHE_SIZE = 4096;

// Gives `font` a chain of the fallbacks `list` names (see above), ownName
// being the name it was loaded by. Replaces an earlier chain of the font.
// False when the font is null, the built-in font, or all chains are in use;
// an empty list removes the font's chain.
bool SetFontChain(Font* font, const char* ownName, const char* list, const char* directory);
// The viewer's start-up: a chain for each slot whose font was loaded from
// its file (names[slot] as for LoadFontSlots); slots holding the built-in
// font get none.
void SetSlotChains(FontSlots slots, const char* const names[FONT_SLOT_COUNT], const char* list,
                   const char* directory);
// Forgets every chain and releases the fallback fonts the chains loaded,
// which no one may hold afterwards; for tests and fuzzing.
void ClearFontChains();

// The glyph routines' fallback, called for a character that `font` has no
// glyph for: draws it (y >= 0) from the chain, or the missing-glyph box,
// and returns its advance; returns 0 without drawing when the font has no
// chain, or for characters that are invisible by nature (control codes,
// combining marks, format characters such as the soft hyphen).
uint8_t ChainGlyph(int x, int y, const Font* font, uint32_t codePoint);

// True when the font has a chain.
bool FontHasChain(const Font* font);
// True when the font or a fallback of its chain has a glyph for the code
// point (loading the fallback files the answer needs).
bool FontChainCovers(const Font* font, uint32_t codePoint);

// The advance of the missing-glyph box in a font of `height` rows.
uint8_t MissingBoxAdvance(int height);

// The control bytes of a book's text, shared by the importers that write
// them, the packer, the layout engine that reads them and the search that
// passes over them.
//
// At the very start of a line an escape byte followed by one code byte
// (read as a signed byte) changes the alignment, the font size or the
// block indent, or marks a chapter; a run of such pairs may follow one
// another. A code without a meaning is skipped with its escape.
//
//   0x0B 0x11 T i t l e 0x0A     a centred line "Title"
//
// Inside the text the bytes 1 to 8 switch to the font of that number less
// one within the current size (0: normal, 1: italic, 2: bold, 3: fixed).
#pragma once

#include <stdint.h>

const char CTRL_ESCAPE = 0x0B;

enum ControlCode {
    CC_INDENT_OFF = 1,
    CC_INDENT_ON = 2,
    CC_ALIGN_LEFT = 16,
    CC_ALIGN_CENTRE = 17,
    CC_ALIGN_RIGHT = 18,
    CC_FONTSET_0 = 22,  // font sizes: normal, larger, largest
    CC_FONTSET_1 = 23,
    CC_FONTSET_2 = 24,
    CC_CHAPTER = 33,
    CC_MARK = 34,  // a secondary mark: ends the page like a chapter
};

const uint8_t FONT_SWITCH_FIRST = 1;  // switches to font 0
const uint8_t FONT_SWITCH_LAST = 8;   // switches to font 7

// The byte that switches to font (0 to 7).
inline char FontSwitchByte(int font) {
    return static_cast<char>(FONT_SWITCH_FIRST + font);
}

inline bool IsFontSwitch(uint8_t byte) {
    return byte >= FONT_SWITCH_FIRST && byte <= FONT_SWITCH_LAST;
}

// ---------------------------------------------------------------------------
// Codes of converted text. Only the converter writes them, and a book says
// that its text carries them: a container book whose HEAD holds a "CODE"
// chunk with TEXT_CODES_CONVERTED set. The layout engine and the search read
// them only in such a book, so plain text, PalmDoc and every other container
// book lay out byte for byte as they always have, whatever bytes they hold.
const uint32_t TEXT_CODES_CONVERTED = 1;

// Line-start codes of converted text (after CTRL_ESCAPE, as above). A
// reader that does not know them skips them with their escape.
enum ConvertedCode {
    CC_HEADING = 40,       // a heading: space above and below, kept with the line after it
    CC_PREFORMATTED = 41,  // preformatted: spaces kept and as wide as the fixed font's, never justified
    CC_LIST_ITEM = 42,     // a list item: its later lines hang under the text after its marker
    CC_PICTURE = 43,       // a picture block: the rest of the line names the picture
    CC_CAPTION = 44,       // a picture's caption: kept with the picture above it
    CC_COVER = 60,         // the book's cover: a picture block alone on the first page
};

// Deeper block indents of converted text (nested lists and quotations),
// line-start codes for this line only, after the indent is on: the line's
// block is indented by 2, 3 or 4 steps of the block indent. Deeper nesting
// stays at 4.
enum ConvertedIndentCode {
    CC_INDENT_2 = 55,
    CC_INDENT_3 = 56,
    CC_INDENT_4 = 57,
};

// Inside the words of converted text: a place where the word may break,
// invisible unless a line ends there, when the line ends in a hyphen. The
// search passes over it.
const char CTRL_BREAK_POINT = 0x1F;

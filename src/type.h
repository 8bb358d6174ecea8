// Fonts in the program's own bitmap format, the built-in 5 x 8 font, drawing
// and measuring text runs, and the title bar above the page.
#pragma once

#include <cstddef>
#include <cstdint>

struct Display;

enum FontFlags {
    FONT_OFFSETS = 0x01,    // proportional: an offsets table follows
    FONT_TABLE = 0x04,      // a table section follows the header
    FONT_NOFILL = 0x08,     // glyphs and spaces are drawn without background
    FONT_BOLD = 0x10,       // emboldened by drawing each glyph twice
    FONT_SEQUENCES = 0x40,  // a table of code-point runs follows the bitmap
};

const int FONT_HEADER_SIZE = 8;
const int FONT_PATH_MAX = 128;  // path buffer of LoadFont, terminator included

// A font record laid over a font image without converting it. The record
// and its name are one allocation; bitmap, table and offsets point into the
// image, which must live as long as the font. Fonts are never released.
struct Font {
    uint8_t flags;
    int8_t spacing;  // added to every glyph's advance in a proportional font
    uint8_t firstChar;
    uint8_t endChar;
    uint8_t width;  // cell width; the advance of the space in every font
    uint8_t height;
    uint16_t stride;
    const char* name;
    const uint16_t* table;      // null when absent or empty
    const uint8_t* bitmap;      // height rows of stride bytes
    const uint16_t* offsets;    // glyphCount + 1 column positions, or null
    const int32_t* sequences;   // (first, last) pairs ended by a negative first, or null
    int32_t glyphCount;         // glyphs the image holds; every glyph number is below it
};

typedef Font* FontSet[4];     // normal, italic, bold, fixed
typedef Font* FontSlots[12];  // set 0, set 1, set 2: slot 4 x size + style

const int FONT_SET_SIZE = 4;
const int FONT_SLOT_COUNT = 12;

extern const uint8_t BuiltinFont[3848];
extern Font* g_builtinFont;

// Builds a record over an image of `size` bytes. Returns null (and says why
// on standard error) when the image is malformed: sections running past the
// end, unterminated or inconsistent runs, offsets out of order or past the
// stride. A returned font can be drawn without any read outside the image.
Font* MakeFont(const uint8_t* image, size_t size, const char* name);
// Reads a font file whole; the file name part of the path names the font.
Font* LoadFontFile(const char* path);
// Composes directory + "/" + name (+ ".font" when the name has no ".") and
// loads it. Null when the path would not fit FONT_PATH_MAX.
Font* LoadFont(const char* name, const char* directory);
// g_builtinFont, built on first use under the name "fixed".
Font* BuiltinFontRecord();

// Draws (y >= 0) or measures (y < 0) a zero-terminated run and returns its
// width. Bytes 1 to 8 select fonts[b - 1] and update *fontIndex; a switch
// beyond fontCount entries is ignored, and an index beyond them draws with
// entry 0. UTF-8 sequences are decoded; an incomplete one at the end of the
// text stops at the terminator.
int32_t DrawText(int y, const char* text, Font* const* fonts, int fontCount, int* fontIndex, int x);
uint8_t DrawGlyph(int x, int y, Font* font, uint32_t codePoint);
uint8_t DrawCellGlyph(int x, int y, Font* font, uint32_t codePoint);
uint8_t DrawStripGlyph(int x, int y, Font* font, uint32_t codePoint);

// Title bar.
struct TitleVar {
    const char* text;  // not copied
    int32_t number;
    char key;
    bool isNumber;
};

const int TITLE_VAR_MAX = 32;
const int TITLE_FIELD_MAX = 128;  // expansion buffer, terminator included

struct TitleBar {
    TitleVar vars[TITLE_VAR_MAX];
    int32_t count;
    Display* display;
    int32_t y;
    const char* format;  // not copied
    Font* const* fonts;
    int fontCount;

    TitleBar(const char* format, Display* display, Font* const* fonts, int fontCount);
    void SetText(char key, const char* text);
    void SetNumber(char key, int32_t value);
    // Expands field n (tab-separated) into out, which holds TITLE_FIELD_MAX
    // bytes; the expansion is cut to fit. False when there is no field n.
    bool FormatField(int n, char* out) const;
    void Draw();
};

// Fonts in the program's own bitmap format, the built-in 5 x 8 font, drawing
// and measuring text runs, and the title bar above the page.
#pragma once

#include <cstddef>
#include <cstdint>

struct Canvas;

enum FontFlags {
    FONT_OFFSETS = 0x01,    // proportional: an offsets table follows
    FONT_TABLE = 0x04,      // a table section follows the header
    FONT_NOFILL = 0x08,     // glyphs and spaces are drawn without background
    FONT_BOLD = 0x10,       // emboldened by drawing each glyph twice
    FONT_SEQUENCES = 0x40,  // a table of code-point runs follows the bitmap
    FONT_PACKED = 0x80,     // the later version: each glyph packed on its own (see below)
};

const int FONT_HEADER_SIZE = 8;
const int FONT_PATH_MAX = 128;  // path buffer of LoadFont, terminator included
// Larger files are refused before anything is allocated: the largest sound
// font (255 rows of 65535 bytes plus its tables) stays well below this.
const long FONT_FILE_MAX = 32L * 1024 * 1024;
// A packed font (FONT_PACKED, the fallback files' version of the format)
// has offsets, and in place of the bitmap the glyphs one by one: a 32-bit
// byte count B, then B bytes in which each glyph's coverage (its columns
// of every row, top row first) is a raw deflate stream of its own, and a
// filler byte when B is odd; after the offsets a table of glyphCount + 1
// 32-bit starts, where each glyph's stream begins in the B bytes, from 0
// up to B. A glyph of a packed font is at most this many columns wide (no
// advance is wider), so that one unpacks into 255 x 255 bytes at most.
const int FONT_PACKED_COLUMNS_MAX = 255;

// A font record laid over a font image without converting it. The record
// and its name are one allocation; bitmap, table and offsets point into the
// image, which must live as long as the font (a loaded file's offsets are a
// copy: see LoadFontFile). Fonts are never released.
struct Font {
    uint8_t flags;
    int8_t spacing;  // added to every glyph's advance in a proportional font
    uint8_t firstChar;
    uint8_t endChar;
    uint8_t width;  // cell width; the advance of the space in every font
    uint8_t height;
    uint16_t stride;
    const char* name;
    const uint16_t* table;     // null when absent or empty
    const uint8_t* bitmap;     // height rows of stride bytes
    const uint16_t* offsets;   // glyphCount + 1 column positions, or null
    const int32_t* sequences;  // (first, last) pairs ended by a negative first, or null
    int32_t glyphCount;        // glyphs the image holds; every glyph number is below it
    // FONT_PACKED: the streams (bitmap is then their byte count's place,
    // never drawn from), the copy of the starts table, and their bytes.
    const uint8_t* packed;
    const uint32_t* packedStarts;
    uint32_t packedBytes;
};

typedef Font* FontSet[4];     // normal, italic, bold, fixed
typedef Font* FontSlots[12];  // set 0, set 1, set 2: slot 4 x size + style

const int FONT_SET_SIZE = 4;
const int FONT_SLOT_COUNT = 12;

const int BUILTIN_FONT_SIZE = 3848;
// The built-in 5 x 8 font image: header 00 00 20 7F 05 08 E0 01, 96 cells of
// 5 columns in 8 rows of 480 bytes. Generated at compile time from the glyph
// pictures in type_builtin.cpp, hence a reference; sizeof gives 3848.
extern const uint8_t (&BuiltinFont)[BUILTIN_FONT_SIZE];
extern Font* g_builtinFont;

// Builds a record over an image of `size` bytes. Returns null (and says why
// on standard error) when the image is malformed: sections running past the
// end, unterminated or inconsistent runs, offsets out of order or past the
// stride, and in a packed font starts out of order or past the streams and
// glyphs wider than FONT_PACKED_COLUMNS_MAX (a stream itself is checked
// when its glyph is first drawn: type/glyph_unpack.h). A returned font can be drawn without any read outside the image.
// The image must stay allocated as long as the font and, when it has a table
// or offsets, start on an even address (malloc'd buffers do).
Font* MakeFont(const uint8_t* image, size_t size, const char* name);
// Maps a font file whole, read-only: the header and tables are checked in a
// copy of those bytes (as MakeFont checks an image, with its messages), the
// record points into the mapping, whose pages are read as measuring and
// drawing need them, and its offsets are a copy of the checked ones. The
// file name part of the path names the font. Null (after "FONT: %p\n") when
// the file cannot be opened or read, is not a regular file, is larger than
// FONT_FILE_MAX, or its bytes are refused.
Font* LoadFontFile(const char* path);
// What MapFontFile met when it returned null.
enum FontFileFault {
    FONT_FILE_UNOPENED = 1,    // no such file, or no right to read it
    FONT_FILE_UNREADABLE = 2,  // not a regular file, larger than FONT_FILE_MAX, or a read failed
    FONT_FILE_REFUSED = 3,     // its bytes were refused, with MakeFont's line on standard error
};
// LoadFontFile without its trace line, for the fallbacks of a font chain:
// the file is mapped, its bitmap's pages read only as drawing needs them.
// *size is the file's size (for ReleaseFontFile). Null with *fault set.
Font* MapFontFile(const char* path, size_t* size, FontFileFault* fault);
// Releases a font LoadFontFile made from a file of fileBytes bytes: its
// mapping, its sequences, its offsets and its record (the built-in font is
// left alone).
// For benchmarks that load fonts again and again; the viewer never does.
void ReleaseFontFile(Font* font, size_t fileBytes);
// Composes directory + "/" + name (+ ".font" when the name has no ".") and
// loads it; no "/" is added after a directory that ends in one, nor to an
// empty directory (the working directory). Null, with a message on standard
// error, when the path would not fit FONT_PATH_MAX.
Font* LoadFont(const char* name, const char* directory);
// g_builtinFont, built on first use under the name "fixed".
Font* BuiltinFontRecord();

// The settings that name the font of each slot, in slot order.
extern const char* const FONT_SLOT_KEYS[FONT_SLOT_COUNT];
// Start-up's font loading: names[slot] is the setting value of slot `slot`
// (FONT_SLOT_KEYS). Loads each size in the order normal, bold, fixed,
// italic, sizes 0 to 2, then walks the slots 0 to 11 and puts the built-in
// font into each empty one after "Could not load font %d\n". Every slot
// holds a font afterwards.
void LoadFontSlots(FontSlots slots, const char* const names[FONT_SLOT_COUNT],
                   const char* directory);

// Draws (y >= 0) or measures (y < 0) a zero-terminated run and returns its
// width. Bytes 1 to 8 select fonts[b - 1] and update *fontIndex; a switch
// beyond fontCount entries is ignored (index and font stay), and an index
// outside the table, or an empty entry, draws with entry 0 (nothing at all
// when that is empty too). UTF-8 sequences are decoded; an incomplete one
// at the end of the text is dropped without reading past the terminator.
int32_t DrawText(int y, const char* text, Font* const* fonts, int fontCount, int* fontIndex, int x);
// What measuring a word needs of one font, prepared once and kept while the
// font stays as it was: the advance DrawText measures for each single byte
// 9 to 127 (the bulk of any text), and the last code points of multi-byte
// characters measured, so that curly quotes and dashes are looked up once.
// Entries for other bytes are 0 and are never the measure of anything.
const int CODE_POINT_CACHE_SIZE = 256;

struct ByteAdvances {
    const Font* font;  // null: not made yet (or made for no font)
    Font record;       // the font's record when the table was made
    uint8_t advance[256];
    int64_t cachedCodePoint[CODE_POINT_CACHE_SIZE];  // -1: empty, never a code point
    uint8_t cachedAdvance[CODE_POINT_CACHE_SIZE];
};

// Fills table for font (which may be null: every advance 0).
void MakeByteAdvances(const Font* font, ByteAdvances* table);
// True when table was made for font and the font's record has not changed.
bool ByteAdvancesHold(const ByteAdvances& table, const Font* font);
// The advance DrawText measures for one decoded code point in table's font.
uint8_t MeasureCodePoint(ByteAdvances* table, uint32_t codePoint);

// One character's 8-bit advance, drawn when y >= 0; bold fonts get a second,
// background-free pass one pixel right and one pixel more advance.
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
    Canvas* display;  // the page the bar spans
    int32_t y;
    const char* format;  // not copied
    Font* const* fonts;
    int fontCount;

    // One variable to begin with: key "%" with the text "%".
    TitleBar(const char* format, Canvas* display, Font* const* fonts, int fontCount);
    // Enter or change a variable; a new key is not entered once all
    // TITLE_VAR_MAX entries are in use.
    void SetText(char key, const char* text);
    void SetNumber(char key, int32_t value);
    // Expands field n (tab-separated; a tab that is an escape's key does not
    // separate) into out, which holds TITLE_FIELD_MAX bytes; the expansion is
    // cut to 127 bytes and terminated. Any number of digits may follow "%"
    // (read as printf reads them); an escape without key at the end of the
    // format yields nothing. False, out untouched, when there is no field n.
    bool FormatField(int n, char* out) const;
    // Left field from column 0, right field ending at the right edge, and
    // the rule under the bar; inside the caller's frame bracket.
    void Draw();
};

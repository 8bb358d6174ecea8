// The built-in 5 x 8 font: the glyph sheet below is the font. Each block is
// one bitmap row per line for twelve character cells, "#" full ink and "."
// background, so the sheet reads as the picture it draws. The image is built
// from it at compile time, and static_asserts hold it to the font's rules:
// glyphs use the left four columns (only "_" fills all five), bodies rows 0
// to 6, row 7 only the descenders of , g j p q y. The 96th cell lies beyond
// endChar and stays empty.

#include "type/type.h"

namespace {

const int CELL_WIDTH = 5;
const int CELL_ROWS = 8;
const int CELLS_PER_LINE = 12;
const int SHEET_BLOCKS = 8;
const int CELL_COUNT = CELLS_PER_LINE * SHEET_BLOCKS;  // codes 32 to 127
const int FIRST_CODE = 32;
const int STRIDE = CELL_COUNT * CELL_WIDTH;  // 480

constexpr const char* SHEET[SHEET_BLOCKS * CELL_ROWS] = {
    // sp    !     "     #     $     %     &     '     (     )     *     +
    "..... .#... #.#.. ..... ..#.. ##... .#... .#... ..#.. #.... ..... .....",
    "..... .#... #.#.. .#.#. .###. ##.#. #.#.. .#... .#... .#... #.#.. .#...",
    "..... .#... ..... ####. #.#.. ..#.. #.#.. ..... #.... ..#.. .#... .#...",
    "..... .#... ..... .#.#. .##.. .#... .#... ..... #.... ..#.. ###.. ###..",
    "..... .#... ..... ####. ..##. #.... #.##. ..... #.... ..#.. .#... .#...",
    "..... ..... ..... .#.#. ###.. #.##. #..#. ..... .#... .#... #.#.. .#...",
    "..... .#... ..... ..... .#... ..##. .##.. ..... ..#.. #.... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    // ,     -     .     /     0     1     2     3     4     5     6     7
    "..... ..... ..... ...#. .##.. .#... .##.. ###.. ..#.. ####. .##.. ####.",
    "..... ..... ..... ..#.. #..#. ##... #..#. ...#. .##.. #.... #.... ...#.",
    "..... ..... ..... ..#.. #..#. .#... ...#. ...#. #.#.. ###.. #.... ..#..",
    "..... ###.. ..... .#... #.##. .#... ..#.. .##.. #.#.. ...#. ###.. ..#..",
    "..... ..... ..... .#... ##.#. .#... .#... ...#. ####. ...#. #..#. .#...",
    ".#... ..... ..... #.... #..#. .#... #.... ...#. ..#.. #..#. #..#. .#...",
    ".#... ..... .#... #.... .##.. ###.. ####. ###.. ..#.. .##.. .##.. .#...",
    "#.... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    // 8     9     :     ;     <     =     >     ?     @     A     B     C
    ".##.. .##.. ..... ..... ..... ..... ..... .##.. .##.. .##.. ###.. .##..",
    "#..#. #..#. ..... ..... ..#.. ..... #.... #..#. #..#. #..#. #..#. #..#.",
    "#..#. #..#. .#... .#... .#... ####. .#... ...#. #.##. #..#. #..#. #....",
    ".##.. .###. ..... ..... #.... ..... ..#.. ..#.. #.##. ####. ###.. #....",
    "#..#. ...#. ..... ..... .#... ####. .#... .#... #.##. #..#. #..#. #....",
    "#..#. ...#. .#... .#... ..#.. ..... #.... ..... #.... #..#. #..#. #..#.",
    ".##.. .##.. ..... #.... ..... ..... ..... .#... .###. #..#. ###.. .##..",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    // D     E     F     G     H     I     J     K     L     M     N     O
    "###.. ####. ####. .##.. #..#. ###.. ..##. #..#. #.... #..#. #..#. .##..",
    "#..#. #.... #.... #..#. #..#. .#... ...#. #..#. #.... ####. ##.#. #..#.",
    "#..#. #.... #.... #.... #..#. .#... ...#. #.#.. #.... ####. ##.#. #..#.",
    "#..#. ###.. ###.. #.##. ####. .#... ...#. ##... #.... #..#. #.##. #..#.",
    "#..#. #.... #.... #..#. #..#. .#... ...#. #.#.. #.... #..#. #.##. #..#.",
    "#..#. #.... #.... #..#. #..#. .#... #..#. #..#. #.... #..#. #..#. #..#.",
    "###.. ####. #.... .###. #..#. ###.. .##.. #..#. ####. #..#. #..#. .##..",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    // P     Q     R     S     T     U     V     W     X     Y     Z     [
    "###.. .##.. ###.. .###. ###.. #..#. #..#. #..#. #..#. #.#.. ####. ###..",
    "#..#. #..#. #..#. #.... .#... #..#. #..#. #..#. #..#. #.#.. ...#. #....",
    "#..#. #..#. #..#. #.... .#... #..#. #..#. #..#. .##.. #.#.. ...#. #....",
    "###.. #..#. ###.. .##.. .#... #..#. #..#. #..#. .##.. .#... ..#.. #....",
    "#.... #.##. #.#.. ...#. .#... #..#. .##.. ####. .##.. .#... .#... #....",
    "#.... .##.. #..#. ...#. .#... #..#. .##.. ####. #..#. .#... #.... #....",
    "#.... ...#. #..#. ###.. .#... .##.. .##.. #..#. #..#. .#... ####. ###..",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    // \     ]     ^     _     `     a     b     c     d     e     f     g
    "#.... ###.. .#... ..... #.... ..... #.... ..... ...#. ..... ..##. .....",
    ".#... ..#.. #.#.. ..... .#... ..... #.... ..... ...#. ..... .#... .....",
    ".#... ..#.. ..... ..... ..... .##.. ###.. .###. .###. .##.. .#... .###.",
    "..#.. ..#.. ..... ..... ..... ...#. #..#. #.... #..#. #..#. ###.. #..#.",
    "..#.. ..#.. ..... ..... ..... .###. #..#. #.... #..#. ####. .#... #..#.",
    "...#. ..#.. ..... ..... ..... #..#. #..#. #.... #..#. #.... .#... .###.",
    "...#. ###.. ..... ##### ..... .###. ###.. .###. .###. .###. .#... ...#.",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .##..",
    // h     i     j     k     l     m     n     o     p     q     r     s
    "#.... .#... ..#.. #.... ##... ..... ..... ..... ..... ..... ..... .....",
    "#.... ..... ..... #.... .#... ..... ..... ..... ..... ..... ..... .....",
    "###.. ##... .##.. #..#. .#... #.#.. ###.. .##.. ###.. .###. #.##. .###.",
    "#..#. .#... ..#.. #.#.. .#... ####. #..#. #..#. #..#. #..#. ##... #....",
    "#..#. .#... ..#.. ##... .#... ####. #..#. #..#. #..#. #..#. #.... .##..",
    "#..#. .#... ..#.. #.#.. .#... #..#. #..#. #..#. ###.. .###. #.... ...#.",
    "#..#. ###.. ..#.. #..#. ###.. #..#. #..#. .##.. #.... ...#. #.... ###..",
    "..... ..... ##... ..... ..... ..... ..... ..... #.... ...#. ..... .....",
    // t     u     v     w     x     y     z     {     |     }     ~     DEL
    ".#... ..... ..... ..... ..... ..... ..... ..#.. .#... #.... ..... .....",
    ".#... ..... ..... ..... ..... ..... ..... .#... .#... .#... ..... .....",
    "###.. #..#. #..#. #..#. #..#. #..#. ####. .#... .#... .#... .#.#. .....",
    ".#... #..#. #..#. #..#. #..#. #..#. ..#.. #.... .#... ..#.. #.#.. .....",
    ".#... #..#. #..#. ####. .##.. #..#. .#... .#... .#... .#... ..... .....",
    ".#... #..#. .##.. ####. #..#. .###. #.... .#... .#... .#... ..... .....",
    "..##. .###. .##.. .##.. #..#. ...#. ####. ..#.. .#... #.... ..... .....",
    "..... ..... ..... ..... ..... .##.. ..... ..... ..... ..... ..... .....",
};

struct Image {
    uint8_t bytes[BUILTIN_FONT_SIZE];
};

constexpr char SheetPixel(int code, int row, int column) {
    int cell = code - FIRST_CODE;
    const char* line = SHEET[(cell / CELLS_PER_LINE) * CELL_ROWS + row];
    return line[(cell % CELLS_PER_LINE) * (CELL_WIDTH + 1) + column];
}

constexpr int Length(const char* text) {
    int n = 0;
    while (text[n])
        n++;
    return n;
}

constexpr bool IsDescender(int code) {
    return code == ',' || code == 'g' || code == 'j' || code == 'p' || code == 'q' || code == 'y';
}

// Every line holds twelve cells of "#" and "." with one blank between them.
constexpr bool SheetIsWellFormed() {
    for (const char* line : SHEET) {
        if (Length(line) != CELLS_PER_LINE * (CELL_WIDTH + 1) - 1) return false;
        for (int i = 0; line[i]; i++) {
            bool gap = i % (CELL_WIDTH + 1) == CELL_WIDTH;
            if (gap ? line[i] != ' ' : line[i] != '#' && line[i] != '.') return false;
        }
    }
    return true;
}

constexpr bool GlyphsKeepTheirRules() {
    for (int code = FIRST_CODE; code < FIRST_CODE + CELL_COUNT; code++) {
        for (int row = 0; row < CELL_ROWS; row++) {
            for (int column = 0; column < CELL_WIDTH; column++) {
                if (SheetPixel(code, row, column) != '#') continue;
                if (code == ' ' || code == 127) return false;
                if (column == CELL_WIDTH - 1 && code != '_') return false;
                if (row == CELL_ROWS - 1 && !IsDescender(code)) return false;
            }
        }
    }
    return true;
}

static_assert(SheetIsWellFormed(), "glyph sheet lines must be twelve cells of # and .");
static_assert(GlyphsKeepTheirRules(), "a glyph leaves its four columns or seven rows");

constexpr Image BuildImage() {
    Image image{};
    const uint8_t header[FONT_HEADER_SIZE] = {0x00,       0x00,      0x20,          0x7F,
                                              CELL_WIDTH, CELL_ROWS, STRIDE & 0xFF, STRIDE >> 8};
    for (int i = 0; i < FONT_HEADER_SIZE; i++)
        image.bytes[i] = header[i];
    for (int row = 0; row < CELL_ROWS; row++) {
        for (int cell = 0; cell < CELL_COUNT; cell++) {
            for (int column = 0; column < CELL_WIDTH; column++) {
                bool ink = SheetPixel(FIRST_CODE + cell, row, column) == '#';
                image.bytes[FONT_HEADER_SIZE + row * STRIDE + cell * CELL_WIDTH + column] =
                    ink ? 255 : 0;
            }
        }
    }
    return image;
}

static_assert(FONT_HEADER_SIZE + CELL_ROWS * STRIDE == BUILTIN_FONT_SIZE,
              "the image is the header and eight rows of 96 cells");

constexpr Image BUILTIN_IMAGE = BuildImage();

}  // namespace

const uint8_t (&BuiltinFont)[BUILTIN_FONT_SIZE] = BUILTIN_IMAGE.bytes;

Font* g_builtinFont = nullptr;

Font* BuiltinFontRecord() {
    if (!g_builtinFont) g_builtinFont = MakeFont(BuiltinFont, sizeof BuiltinFont, "fixed");
    return g_builtinFont;
}

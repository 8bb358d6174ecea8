// The font compiler: renders a TrueType or OpenType face through FreeType
// into the parts of one font file (proportional strip with code-point runs,
// or fixed cells), and the code-point ranges it takes.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

#include "type/type_write.h"

// Glyphs are loaded with light hinting: FreeType snaps heights to whole rows
// (crisp baselines and x-heights) but leaves the horizontal shapes as drawn,
// and rounds each advance to whole pixels. Those rounded advances are the
// font's advances; anything that compares with FreeType loads with these flags.
const FT_Int32 FONT_LOAD_FLAGS = FT_LOAD_TARGET_LIGHT;
const FT_Render_Mode FONT_RENDER_MODE = FT_RENDER_MODE_LIGHT;

const int FONT_PIXEL_SIZE_MIN = 4;
const int FONT_PIXEL_SIZE_MAX = 255;
const int32_t FONT_CODE_POINT_MAX = 0x10FFFF;
const int FONT_FIXED_FIRST = 32;  // fixed cells hold 32 to 254: endChar is one byte
const int FONT_FIXED_END = 255;
const int FONT_STRIDE_MAX = 0xFFFF;

struct CompileOptions {
    std::string facePath;
    std::string style;  // empty: the file's first face
    int pixelSize = 0;
    bool bold = false;            // FONT_BOLD emulation
    bool fixed = false;           // fixed cells instead of a proportional strip
    bool fitInk = false;          // grow the rows to hold every glyph's ink instead of the line
    std::vector<FontRun> ranges;  // wanted code points; DefaultRanges() when empty
    // Faces tried in order for the wanted code points the first one lacks,
    // at the same pixel size, on the first face's line.
    std::vector<std::string> fillFacePaths;
    // Take the rows and the baseline from this face at the same pixel size
    // instead of from the face itself: a fallback then shares the line of
    // the font it stands behind.
    std::string lineFacePath;
    // A proportional strip whose every glyph advances by the face's space
    // width, ink moved into (or cut to) that cell: the fixed style's
    // supplement, which fixed cells (one byte of characters) cannot hold.
    bool cells = false;
    // Spread the glyphs over as many files as their columns need (see
    // CompileFontParts) instead of refusing a strip wider than one row.
    bool split = false;
    // Write each glyph deflated on its own (FONT_PACKED, the later version of
    // the format): the fallback files' form. Strips only.
    bool packed = false;
    // Place every glyph's origin where the face's own font of the default
    // ranges places it (that font's left pad), cutting ink that reaches
    // further left: a supplement drawn beside that font then sits on its pen
    // position instead of a few columns to the right of it.
    bool originOfDefault = false;
};

// What the compiler did beyond the parts themselves, for the summary line.
struct CompileReport {
    std::string faceName;  // family and style
    int32_t glyphCount = 0;
    int padLeft = 0;  // columns added before and after each advance for ink outside it
    int padRight = 0;
    int skippedZeroAdvance = 0;      // combining marks: the format cannot overlay them
    int rowsCut = 0;                 // glyphs with ink above the ascender or below the descender
    int columnsCut = 0;              // fixed cells: glyphs wider than their cell
    std::vector<std::string> notes;  // things the user should know, one line each
};

// Renders the face into parts that EncodeFont accepts. False, with a message
// for the user in *error, when the face cannot be opened, has no such style,
// the size is out of range or the result would not fit the format.
bool CompileFont(const CompileOptions& options, FontParts* parts, CompileReport* report,
                 std::string* error);

// The parts of a face too wide for one file, for --split. Each part is a
// font of its own in today's format, holding the glyphs of consecutive
// code points in order; the first part's table section is the split index
// that the viewer's font chain reads (type/font_chain.h):
//   value 0            P, the number of parts
//   values 2p+1, 2p+2  low and high 16 bits of the last code point part p
//                      (0 to P-1) holds
// so that N = 2P. A face that fits one row gives one part without a table.
bool CompileFontParts(const CompileOptions& options, std::vector<FontParts>* parts,
                      CompileReport* report, std::string* error);

// Printable ASCII, Latin-1 Supplement, Latin Extended-A, the punctuation of
// U+2010 to U+2027, the euro sign, Greek and Cyrillic.
std::vector<FontRun> DefaultRanges();

// Parses a comma-separated list of items: a code point (U+00E9, 0xE9 or
// 233), two of them joined by "-" (both ends included), or a set name
// (ascii, latin1, latin-ext-a, punctuation, euro, greek, cyrillic, default,
// and the fallback sets of SupplementRanges and CjkRanges: supplement, cjk).
// False with the offending item in *error.
bool ParseRanges(const char* text, std::vector<FontRun>* ranges, std::string* error);

// What the supplement of a default font covers beyond it: Latin Extended-A
// and -B, Latin Extended Additional (Vietnamese), the combining diacritics,
// Greek and Coptic, Cyrillic and its supplement, General Punctuation,
// currency, letterlike symbols, number forms, arrows, mathematical
// operators, box drawing, geometric shapes and the dingbats, with ASCII and
// Latin-1 for fonts that lack some of them.
std::vector<FontRun> SupplementRanges();
// CJK punctuation, kana, Hangul, the unified ideographs, compatibility
// ideographs and the full-width forms.
std::vector<FontRun> CjkRanges();

// Sorted distinct code points into the fewest runs of consecutive ones.
std::vector<FontRun> MergeRuns(std::vector<int32_t> codePoints);

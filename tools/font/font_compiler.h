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

// Printable ASCII, Latin-1 Supplement, Latin Extended-A, the punctuation of
// U+2010 to U+2027, the euro sign, Greek and Cyrillic.
std::vector<FontRun> DefaultRanges();

// Parses a comma-separated list of items: a code point (U+00E9, 0xE9 or
// 233), two of them joined by "-" (both ends included), or a set name
// (ascii, latin1, latin-ext-a, punctuation, euro, greek, cyrillic, default).
// False with the offending item in *error.
bool ParseRanges(const char* text, std::vector<FontRun>* ranges, std::string* error);

// Sorted distinct code points into the fewest runs of consecutive ones.
std::vector<FontRun> MergeRuns(std::vector<int32_t> codePoints);

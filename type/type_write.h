// Writing font files: the parts of a font in memory, their byte image in the
// font file layout that MakeFont reads, and a file write that never leaves a
// partial font behind. Used by the font compiler and by tests that need a
// font of a given shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One run of consecutive code points with glyphs, both ends inclusive.
struct FontRun {
    int32_t first;
    int32_t last;
};

// The sections of one font. Which of table, runs and offsets are written is
// decided by the flags, as in the file: FONT_TABLE, FONT_SEQUENCES,
// FONT_OFFSETS.
struct FontParts {
    uint8_t flags = 0;
    int8_t spacing = 0;
    uint8_t firstChar = 0;
    uint8_t endChar = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    uint16_t stride = 0;
    std::vector<uint16_t> table;    // the N + 1 values after the count N (at least one)
    std::vector<uint8_t> bitmap;    // height x stride coverage bytes, top row first
    std::vector<FontRun> runs;      // without the terminating pair
    std::vector<uint16_t> offsets;  // one per glyph plus one
};

// The glyphs the parts describe: the code points of the runs with a
// sequences table, endChar - firstChar without one.
int32_t FontPartsGlyphCount(const FontParts& parts);

// Lays the parts out as a font file: the 8-byte header, the table, the
// bitmap and its filler byte, the runs with their terminating pair (-1, 0)
// and the offsets, all little-endian. False, with the reason in *error, when
// the parts do not make a font that MakeFont would accept: a bitmap of the
// wrong size, runs that are empty, overlap or leave the 32-bit range, an
// offsets table of the wrong length, out of order or past the stride. With
// FONT_PACKED in the flags the bitmap's glyphs are written deflated one by
// one (the later version of the format, type.h), each at most
// FONT_PACKED_COLUMNS_MAX columns wide; the parts keep the 8-bit bitmap.
bool EncodeFont(const FontParts& parts, std::vector<uint8_t>* bytes, std::string* error);

// Writes bytes to a temporary file beside path and renames it over path, so
// that path holds either its old contents or the whole new font. False, with
// the reason in *error, when any step fails; the temporary file is removed.
bool WriteFontFile(const char* path, const std::vector<uint8_t>& bytes, std::string* error);

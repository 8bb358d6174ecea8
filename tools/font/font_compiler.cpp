// Rendering a face through FreeType into a proportional strip or fixed cells.
#include "font_compiler.h"

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "type/type.h"

namespace {

struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<FT_Face> fills;  // --fill-from, in order
    FT_Face line = nullptr;  // --line-from, or null
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        for (FT_Face fill : fills)
            if (fill) FT_Done_Face(fill);
        if (line) FT_Done_Face(line);
        if (library) FT_Done_FreeType(library);
    }
};

// One glyph as FreeType drew it: coverage rows of `width` bytes, placed
// relative to the pen on the baseline.
struct RenderedGlyph {
    int32_t code = 0;
    int advance = 0;  // whole pixels
    int left = 0;     // column of the first coverage column, from the pen
    int top = 0;      // rows from the top coverage row down to the baseline
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> coverage;
};

std::string Hex(int32_t code) {
    char text[16];
    snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

int RoundPixels(FT_Pos value) {
    return static_cast<int>((value + 32) >> 6);
}

bool OpenFaceIndex(FreeTypeFace* ft, const std::string& path, FT_Long index, std::string* error) {
    if (ft->face) FT_Done_Face(ft->face);
    ft->face = nullptr;
    FT_Error status = FT_New_Face(ft->library, path.c_str(), index, &ft->face);
    if (status == 0) return true;
    ft->face = nullptr;
    char text[64];
    snprintf(text, sizeof text, " (FreeType error 0x%02X)", static_cast<unsigned>(status));
    *error = path + " is not a face FreeType can read" + text;
    return false;
}

// Opens the face, or with a style the face of that style name in the file
// (a collection holds several); checks that it maps Unicode.
bool OpenFace(const CompileOptions& options, FreeTypeFace* ft, std::string* error) {
    FILE* probe = fopen(options.facePath.c_str(), "rb");
    if (!probe) {
        *error = "cannot open face " + options.facePath + ": " + strerror(errno);
        return false;
    }
    fclose(probe);
    if (FT_Init_FreeType(&ft->library) != 0) {
        ft->library = nullptr;
        *error = "cannot start FreeType";
        return false;
    }
    if (!OpenFaceIndex(ft, options.facePath, 0, error)) return false;
    if (!options.style.empty()) {
        FT_Long count = ft->face->num_faces;
        std::string styles;
        bool found = false;
        for (FT_Long i = 0; i < count && !found; i++) {
            if (!OpenFaceIndex(ft, options.facePath, i, error)) return false;
            const char* name = ft->face->style_name ? ft->face->style_name : "";
            found = strcasecmp(name, options.style.c_str()) == 0;
            styles += std::string(styles.empty() ? "" : ", ") + name;
        }
        if (!found) {
            *error = "no face of style \"" + options.style + "\" in " + options.facePath +
                     " (it holds: " + styles + ")";
            return false;
        }
    }
    if (FT_Select_Charmap(ft->face, FT_ENCODING_UNICODE) != 0) {
        *error = options.facePath + " has no Unicode character map";
        return false;
    }
    return true;
}

// A face beside the main one (--fill-from, --line-from): its first face,
// mapping Unicode, at the pixel size.
bool OpenSideFace(FT_Library library, const std::string& path, int pixelSize, FT_Face* face,
                  std::string* error) {
    if (path.empty()) return true;
    if (FT_New_Face(library, path.c_str(), 0, face) != 0) {
        *face = nullptr;
        *error = path + " is not a face FreeType can read";
        return false;
    }
    if (FT_Select_Charmap(*face, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Pixel_Sizes(*face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        *error = path + " has no Unicode character map or no " + std::to_string(pixelSize) +
                 " px size";
        return false;
    }
    return true;
}

void CopyCoverage(const FT_Bitmap& bitmap, RenderedGlyph* glyph) {
    glyph->width = static_cast<int>(bitmap.width);
    glyph->rows = static_cast<int>(bitmap.rows);
    glyph->coverage.assign(size_t(glyph->width) * glyph->rows, 0);
    const unsigned char* origin = bitmap.buffer;
    if (bitmap.pitch < 0) origin += size_t(glyph->rows - 1) * -bitmap.pitch;
    int grays = bitmap.num_grays > 1 ? bitmap.num_grays : 256;
    for (int r = 0; r < glyph->rows; r++) {
        const unsigned char* row = origin + ptrdiff_t(r) * bitmap.pitch;
        uint8_t* out = &glyph->coverage[size_t(r) * glyph->width];
        for (int c = 0; c < glyph->width; c++) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                out[c] = (row[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
            } else {
                out[c] = static_cast<uint8_t>(row[c] * 255 / (grays - 1));
            }
        }
    }
}

// False when the face has no glyph for the code point or FreeType cannot
// draw it as coverage.
bool RenderGlyph(FT_Face face, int32_t code, RenderedGlyph* glyph) {
    FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (index == 0 || FT_Load_Glyph(face, index, FONT_LOAD_FLAGS) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FONT_RENDER_MODE) != 0)
        return false;
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY &&
        slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return false;
    glyph->code = code;
    glyph->advance = RoundPixels(slot->advance.x);
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    CopyCoverage(slot->bitmap, glyph);
    return true;
}

// Copies a glyph's coverage into the bitmap with its pen at column x and
// its baseline at row `baseline`, keeping to columns [clipFrom, clipTo) and
// to the bitmap's rows. Sets *rowsCut or *columnsCut when ink fell outside.
void PlaceGlyph(const RenderedGlyph& glyph, int x, int baseline, int clipFrom, int clipTo,
                FontParts* parts, bool* rowsCut, bool* columnsCut) {
    for (int r = 0; r < glyph.rows; r++) {
        int row = baseline - glyph.top + r;
        for (int c = 0; c < glyph.width; c++) {
            uint8_t value = glyph.coverage[size_t(r) * glyph.width + c];
            if (value == 0) continue;
            int column = x + glyph.left + c;
            if (row < 0 || row >= parts->height) {
                *rowsCut = true;
            } else if (column < clipFrom || column >= clipTo) {
                *columnsCut = true;
            } else {
                parts->bitmap[size_t(row) * parts->stride + column] = value;
            }
        }
    }
}

// The line: rows from the ascender down to the descender, the baseline
// where the ascender ends.
bool LineMetrics(FT_Face face, FontParts* parts, int* baseline, std::string* error) {
    FT_Pos ascender = face->size->metrics.ascender;
    FT_Pos descender = face->size->metrics.descender;
    int height = RoundPixels(ascender - descender);
    if (height < 1 || height > 255) {
        *error = "line height of " + std::to_string(height) +
                 " px does not fit a font file (1 to 255 rows): choose a smaller size";
        return false;
    }
    parts->height = static_cast<uint8_t>(height);
    *baseline = std::min(std::max(RoundPixels(ascender), 0), height);
    return true;
}

// The rows hold the line from ascender to descender, as the viewer spaces
// lines by them; ink above or below (accents on capitals, mostly) is cut and
// counted. With fitInk the rows grow to hold every glyph's ink instead.
bool FitInk(const std::vector<RenderedGlyph>& glyphs, FontParts* parts, int* baseline,
            std::string* error) {
    int above = *baseline, below = parts->height - *baseline;
    for (const RenderedGlyph& glyph : glyphs) {
        if (glyph.rows == 0) continue;
        above = std::max(above, glyph.top);
        below = std::max(below, glyph.rows - glyph.top);
    }
    if (above + below > 255) {
        *error = "the ink spans " + std::to_string(above + below) +
                 " rows, more than the 255 a font file holds: choose a smaller size";
        return false;
    }
    *baseline = above;
    parts->height = static_cast<uint8_t>(above + below);
    return true;
}

bool CheckAdvance(const RenderedGlyph& glyph, std::string* error) {
    if (glyph.advance <= 255) return true;
    *error = "glyph " + Hex(glyph.code) + " advances " + std::to_string(glyph.advance) +
             " px, more than the 255 a font file holds: choose a smaller size";
    return false;
}

// The glyph of the face, or else of the first fill face that has one.
bool RenderFilled(FT_Face face, const std::vector<FT_Face>& fills, int32_t code,
                  RenderedGlyph* glyph) {
    if (RenderGlyph(face, code, glyph)) return true;
    for (FT_Face fill : fills) {
        if (RenderGlyph(fill, code, glyph)) return true;
    }
    return false;
}

// Renders every wanted code point the face (or else a fill face) has, in
// code-point order. Without split the advances must fit one row.
bool RenderRanges(FT_Face face, const std::vector<FT_Face>& fills, const std::vector<FontRun>& ranges, bool split,
                  std::vector<RenderedGlyph>* glyphs, CompileReport* report, std::string* error) {
    std::vector<int32_t> codes;
    for (const FontRun& run : ranges) {
        for (int32_t code = run.first; code <= run.last; code++) {
            if (code != ' ') codes.push_back(code);
        }
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    int64_t columns = 0;
    for (int32_t code : codes) {
        RenderedGlyph glyph;
        if (!RenderFilled(face, fills, code, &glyph)) continue;
        if (glyph.advance <= 0) {
            report->skippedZeroAdvance++;
            continue;
        }
        if (!CheckAdvance(glyph, error)) return false;
        columns += glyph.advance;
        if (columns > FONT_STRIDE_MAX && !split) {
            *error = "the glyphs need more than the " + std::to_string(FONT_STRIDE_MAX) +
                     " columns a font file row holds: choose a smaller size or fewer ranges "
                     "(or --split)";
            return false;
        }
        glyphs->push_back(std::move(glyph));
    }
    if (glyphs->empty()) {
        *error = "the face has no glyph in the chosen ranges";
        return false;
    }
    return true;
}

// Ink that the advance does not hold (an italic overhang, a negative left
// bearing) is kept: every slice is widened by the same columns before and
// after the advance and the font's spacing takes them back, so the pen still
// moves by the advance. Widened slices overlap their neighbours, so such a
// font is drawn without background (FONT_NOFILL); every frame starts from a
// cleared page, which makes the background fill unnecessary.
void MeasurePads(const std::vector<RenderedGlyph>& glyphs, CompileReport* report) {
    for (const RenderedGlyph& glyph : glyphs) {
        if (glyph.width == 0) continue;
        report->padLeft = std::max(report->padLeft, -glyph.left);
        report->padRight = std::max(report->padRight, glyph.left + glyph.width - glyph.advance);
    }
}

bool SpaceAdvance(FT_Face face, int pixelSize, FontParts* parts, CompileReport* report,
                  std::string* error) {
    RenderedGlyph space;
    if (!RenderGlyph(face, ' ', &space) || space.advance <= 0) {
        space.code = ' ';
        space.advance = std::max(1, pixelSize / 4);
        report->notes.push_back("the face has no space; it advances " +
                                std::to_string(space.advance) + " px, a quarter of the size");
    }
    if (!CheckAdvance(space, error)) return false;
    parts->width = static_cast<uint8_t>(space.advance);
    return true;
}

// Every glyph moved into a cell of the space's width, as CompileCells does,
// and advancing by it: ink wider than the cell is centred and cut.
void FitCells(int cell, std::vector<RenderedGlyph>* glyphs) {
    for (RenderedGlyph& glyph : *glyphs) {
        int inkFrom = glyph.left, inkTo = glyph.left + glyph.width;
        int shift = 0;
        if (glyph.width > cell) {
            shift = (cell - glyph.width) / 2 - inkFrom;
        } else if (inkFrom < 0) {
            shift = -inkFrom;
        } else if (inkTo > cell) {
            shift = cell - inkTo;
        }
        glyph.left += shift;
        glyph.advance = cell;
    }
}

// One file's strip of glyphs [from, to), on the line and in the space width
// that `line` holds.
FontParts LayOutStrip(const std::vector<RenderedGlyph>& glyphs, size_t from, size_t to,
                      const FontParts& line, int baseline, CompileReport* report) {
    int pad = report->padLeft + report->padRight;
    FontParts parts = line;
    int64_t stride = 0;
    for (size_t i = from; i < to; i++)
        stride += glyphs[i].advance + pad;
    parts.stride = static_cast<uint16_t>(stride);
    parts.bitmap.assign(size_t(parts.height) * parts.stride, 0);
    std::vector<int32_t> codes;
    int column = 0;
    for (size_t i = from; i < to; i++) {
        const RenderedGlyph& glyph = glyphs[i];
        bool rowsCut = false, columnsCut = false;
        int slice = glyph.advance + pad;
        parts.offsets.push_back(static_cast<uint16_t>(column));
        PlaceGlyph(glyph, column + report->padLeft, baseline, column, column + slice, &parts,
                   &rowsCut, &columnsCut);
        report->rowsCut += rowsCut;
        report->columnsCut += columnsCut;
        column += slice;
        codes.push_back(glyph.code);
    }
    parts.offsets.push_back(static_cast<uint16_t>(column));
    parts.runs = MergeRuns(codes);
    parts.flags = FONT_OFFSETS | FONT_SEQUENCES | (pad ? FONT_NOFILL : 0);
    parts.spacing = static_cast<int8_t>(-pad);
    parts.firstChar = static_cast<uint8_t>(std::min(parts.runs.front().first, 255));
    parts.endChar = static_cast<uint8_t>(std::min(parts.runs.back().last + 1, 255));
    return parts;
}

// Where each file's glyphs end: as many glyphs as one row's columns hold.
std::vector<size_t> SplitPoints(const std::vector<RenderedGlyph>& glyphs, int pad,
                                int64_t* columns) {
    std::vector<size_t> ends;
    int64_t row = 0;
    *columns = 0;
    for (size_t i = 0; i < glyphs.size(); i++) {
        int slice = glyphs[i].advance + pad;
        *columns += slice;
        if (row + slice > FONT_STRIDE_MAX) {
            ends.push_back(i);
            row = 0;
        }
        row += slice;
    }
    ends.push_back(glyphs.size());
    return ends;
}

// The split index of the first part: see CompileFontParts.
void AddSplitIndex(std::vector<FontParts>* parts) {
    FontParts& first = parts->front();
    first.flags |= FONT_TABLE;
    first.table.assign(1, static_cast<uint16_t>(parts->size()));
    for (const FontParts& part : *parts) {
        uint32_t last = static_cast<uint32_t>(part.runs.back().last);
        first.table.push_back(static_cast<uint16_t>(last & 0xFFFF));
        first.table.push_back(static_cast<uint16_t>(last >> 16));
    }
}

// The left pad of the face's own font of the default ranges, as that font
// is compiled, taken over for this one; its right pad stays this font's.
bool AlignWithDefault(FT_Face face, CompileReport* report, std::string* error) {
    std::vector<RenderedGlyph> glyphs;
    CompileReport primary;
    if (!RenderRanges(face, {}, DefaultRanges(), false, &glyphs, &primary, error)) return false;
    MeasurePads(glyphs, &primary);
    if (report->padLeft > primary.padLeft) {
        report->notes.push_back("ink more than " + std::to_string(primary.padLeft) +
                                " px left of the pen was cut, as in the face's own font");
    }
    report->padLeft = primary.padLeft;
    return true;
}

bool CompileStrip(const FreeTypeFace& ft, const CompileOptions& options,
                  std::vector<FontParts>* out, CompileReport* report, std::string* error) {
    int baseline = 0;
    FontParts line;
    if (!LineMetrics(ft.line ? ft.line : ft.face, &line, &baseline, error)) return false;
    if (!SpaceAdvance(ft.face, options.pixelSize, &line, report, error)) return false;
    std::vector<RenderedGlyph> glyphs;
    const std::vector<FontRun> ranges = options.ranges.empty() ? DefaultRanges() : options.ranges;
    if (!RenderRanges(ft.face, ft.fills, ranges, options.split, &glyphs, report, error))
        return false;
    if (options.fitInk && !FitInk(glyphs, &line, &baseline, error)) return false;
    if (options.cells) {
        FitCells(line.width, &glyphs);
    } else {
        MeasurePads(glyphs, report);
        if (options.originOfDefault && !AlignWithDefault(ft.face, report, error)) return false;
    }
    int pad = report->padLeft + report->padRight;
    if (pad > 128) {
        *error = "glyph ink reaches " + std::to_string(pad) +
                 " px beyond the advances, more than the spacing of a font file takes back (128)";
        return false;
    }
    int64_t columns = 0;
    std::vector<size_t> ends = SplitPoints(glyphs, pad, &columns);
    if (ends.size() > 1 && !options.split) {
        *error = "the strip would be " + std::to_string(columns) + " columns wide, more than the " +
                 std::to_string(FONT_STRIDE_MAX) +
                 " a font file row holds: choose a smaller size or fewer ranges (or --split)";
        return false;
    }
    if (ends.size() > 0xFFFF / 2) {
        *error = "the glyphs need more files than a split index names";
        return false;
    }
    size_t from = 0;
    for (size_t to : ends) {
        out->push_back(LayOutStrip(glyphs, from, to, line, baseline, report));
        from = to;
    }
    if (out->size() > 1) AddSplitIndex(out);
    report->glyphCount = static_cast<int32_t>(glyphs.size());
    return true;
}

// Fixed cells as wide as the face's advance (the widest one for a face that
// is not monospaced). Ink that leaves its cell is moved into it when it fits
// and cut only where it is wider than the cell.
bool CompileCells(FT_Face face, const CompileOptions& options, FontParts* parts,
                  CompileReport* report, std::string* error) {
    int baseline = 0;
    if (!LineMetrics(face, parts, &baseline, error)) return false;
    std::vector<RenderedGlyph> glyphs;
    int cell = 0;
    for (int32_t code = FONT_FIXED_FIRST; code < FONT_FIXED_END; code++) {
        RenderedGlyph glyph;
        if (!RenderGlyph(face, code, &glyph)) continue;
        if (!CheckAdvance(glyph, error)) return false;
        cell = std::max(cell, glyph.advance);
        glyphs.push_back(std::move(glyph));
    }
    if (cell == 0) {
        *error = "the face has no glyph between U+0020 and U+00FE";
        return false;
    }
    if (options.fitInk && !FitInk(glyphs, parts, &baseline, error)) return false;
    if (!FT_IS_FIXED_WIDTH(face))
        report->notes.push_back(
            "the face is not monospaced; cells are as wide as its widest "
            "advance, " +
            std::to_string(cell) + " px");
    parts->width = static_cast<uint8_t>(cell);
    parts->stride = static_cast<uint16_t>((FONT_FIXED_END - FONT_FIXED_FIRST) * cell);
    parts->bitmap.assign(size_t(parts->height) * parts->stride, 0);
    for (const RenderedGlyph& glyph : glyphs) {
        int from = (glyph.code - FONT_FIXED_FIRST) * cell;
        int inkFrom = glyph.left, inkTo = glyph.left + glyph.width;
        int shift = 0;
        if (glyph.width > cell) {
            shift = (cell - glyph.width) / 2 - inkFrom;
        } else if (inkFrom < 0) {
            shift = -inkFrom;
        } else if (inkTo > cell) {
            shift = cell - inkTo;
        }
        bool rowsCut = false, columnsCut = false;
        PlaceGlyph(glyph, from + shift, baseline, from, from + cell, parts, &rowsCut, &columnsCut);
        report->rowsCut += rowsCut;
        report->columnsCut += columnsCut;
    }
    parts->flags = 0;
    parts->firstChar = FONT_FIXED_FIRST;
    parts->endChar = FONT_FIXED_END;
    report->glyphCount = static_cast<int32_t>(glyphs.size());
    return true;
}

}  // namespace

bool CompileFont(const CompileOptions& options, FontParts* parts, CompileReport* report,
                 std::string* error) {
    *parts = FontParts();
    CompileOptions single = options;
    single.split = false;
    std::vector<FontParts> all;
    if (!CompileFontParts(single, &all, report, error)) return false;
    *parts = std::move(all.front());
    return true;
}

bool CompileFontParts(const CompileOptions& options, std::vector<FontParts>* parts,
                      CompileReport* report, std::string* error) {
    parts->clear();
    *report = CompileReport();
    if (options.pixelSize < FONT_PIXEL_SIZE_MIN || options.pixelSize > FONT_PIXEL_SIZE_MAX) {
        *error = "size " + std::to_string(options.pixelSize) + " px is out of range (" +
                 std::to_string(FONT_PIXEL_SIZE_MIN) + " to " +
                 std::to_string(FONT_PIXEL_SIZE_MAX) + ")";
        return false;
    }
    FreeTypeFace ft;
    if (!OpenFace(options, &ft, error)) return false;
    FT_Face face = ft.face;
    report->faceName = std::string(face->family_name ? face->family_name : "?") + " " +
                       (face->style_name ? face->style_name : "");
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(options.pixelSize)) != 0) {
        *error = options.facePath + " has no " + std::to_string(options.pixelSize) + " px size";
        return false;
    }
    for (const std::string& path : options.fillFacePaths) {
        ft.fills.push_back(nullptr);
        if (!OpenSideFace(ft.library, path, options.pixelSize, &ft.fills.back(), error))
            return false;
    }
    if (!OpenSideFace(ft.library, options.lineFacePath, options.pixelSize, &ft.line, error))
        return false;
    bool done = false;
    if (options.fixed) {
        parts->resize(1);
        done = CompileCells(face, options, &parts->front(), report, error);
    } else {
        done = CompileStrip(ft, options, parts, report, error);
    }
    if (!done) return false;
    if (options.packed) {
        for (FontParts& part : *parts)
            part.flags |= FONT_PACKED;
    }
    if (options.bold) {
        for (FontParts& part : *parts)
            part.flags |= FONT_BOLD;
        if (face->style_flags & FT_STYLE_FLAG_BOLD)
            report->notes.push_back("the face is bold already; --bold emboldens it once more");
    }
    if (report->rowsCut)
        report->notes.push_back(std::to_string(report->rowsCut) +
                                " glyphs have ink above the ascender or below the descender; "
                                "the rows outside the line were cut (--fit-ink keeps them)");
    if (report->columnsCut)
        report->notes.push_back(std::to_string(report->columnsCut) +
                                " glyphs are wider than their cell; the columns outside it were "
                                "cut");
    if (report->skippedZeroAdvance)
        report->notes.push_back(std::to_string(report->skippedZeroAdvance) +
                                " glyphs without advance (combining marks) were left out");
    return true;
}

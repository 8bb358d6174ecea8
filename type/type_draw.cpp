// Text runs: font-switch bytes, UTF-8 read by the lenient decoder of
// base/utf8.h, bold emulation and the two glyph routines. Measuring (y < 0)
// and drawing share the glyph lookup and the advance rules below, so a
// measured width is always the drawn width.
#include <stdint.h>
#include <string.h>

#include "base/codes.h"
#include "base/utf8.h"
#include "type/canvas.h"
#include "type/compose.h"
#include "type/font_chain.h"
#include "type/glyph_unpack.h"
#include "type/type.h"

namespace {

// The entry of the caller's table that an index selects: entry 0 stands in
// for an index outside the table or an empty entry. Null only when the
// table has no usable entry 0, and then every character is skipped.
Font* SelectFont(Font* const* fonts, int fontCount, int index) {
    if (!fonts || fontCount <= 0) return nullptr;
    if (index >= 0 && index < fontCount && fonts[index]) return fonts[index];
    return fonts[0];
}

// The run of a sequences table that gave the last glyph number, so that the
// characters of one run of the table (the letters of a word) are looked up
// without walking the table again. It stands for the whole run only when no
// earlier run overlaps it, since the walk takes the first run that holds a
// code point; an empty cache has last < first. Beside it, the gap between
// runs where the last code point without a glyph fell, so that the
// characters of a script the font lacks (a line of ideographs in a Latin
// font, each going on to the chain) are not looked for in every run again;
// null gapSequences: no gap known.
struct RunCache {
    const int32_t* sequences;
    int64_t first, last, base;
    const int32_t* gapSequences;
    int64_t gapFirst, gapLast;
};

bool OverlapsEarlierRun(const int32_t* runs, const int32_t* run) {
    for (const int32_t* earlier = runs; earlier < run; earlier += 2) {
        if (earlier[0] <= run[1] && earlier[1] >= run[0]) return true;
    }
    return false;
}

int64_t WalkSequences(const int32_t* sequences, int64_t cp, RunCache* cache) {
    int64_t base = 0;
    int64_t below = -1, above = INT64_MAX;  // the nearest run ends around cp
    for (const int32_t* run = sequences; run[0] >= 0; run += 2) {
        if (run[0] <= cp && cp <= run[1]) {
            if (cache && !OverlapsEarlierRun(sequences, run)) {
                cache->sequences = sequences;
                cache->first = run[0];
                cache->last = run[1];
                cache->base = base;
            }
            return base + (cp - run[0]);
        }
        if (run[1] < cp && run[1] > below) below = run[1];
        if (run[0] > cp && run[0] < above) above = run[0];
        base += static_cast<int64_t>(run[1]) - run[0] + 1;
    }
    // No run reaches into (below, above): none holds a code point there.
    if (cache) {
        cache->gapSequences = sequences;
        cache->gapFirst = below + 1;
        cache->gapLast = above - 1;
    }
    return -1;
}

// The glyph number of a code point in a font with offsets, or -1. Without a
// sequences table (null) glyph numbers start at firstChar.
inline int32_t GlyphNumber(const int32_t* sequences, uint32_t firstChar, uint32_t endChar,
                           int32_t glyphCount, uint32_t codePoint, RunCache* cache) {
    int64_t g = -1;
    if (sequences) {
        int64_t cp = codePoint;
        if (cache && cache->sequences == sequences && cp >= cache->first && cp <= cache->last) {
            g = cache->base + (cp - cache->first);
        } else if (cache && cache->gapSequences == sequences && cp >= cache->gapFirst &&
                   cp <= cache->gapLast) {
            g = -1;
        } else {
            g = WalkSequences(sequences, cp, cache);
        }
    } else if (codePoint >= firstChar && codePoint < endChar) {
        g = codePoint - firstChar;
    }
    return g >= 0 && g < glyphCount ? static_cast<int32_t>(g) : -1;
}

const int32_t* SequencesOf(const Font* font) {
    return (font->flags & FONT_SEQUENCES) ? font->sequences : nullptr;
}

// A proportional glyph advances by its columns plus the font's spacing, and
// by at least one pixel.
inline uint8_t StripAdvance(unsigned columns, int spacing) {
    int advance = static_cast<int>(columns) + spacing;
    return static_cast<uint8_t>(advance > 0 ? advance : 1);
}

// A character without a glyph goes to the font's chain (font_chain.h),
// which skips it with advance 0 when the font has none.
inline uint8_t CellGlyph(int x, int y, Font* font, uint32_t codePoint) {
    uint32_t g = codePoint - font->firstChar;
    if (codePoint < font->firstChar || codePoint >= font->endChar ||
        g >= static_cast<uint32_t>(font->glyphCount))
        return ChainGlyph(x, y, font, codePoint);
    if (y < 0) return font->width;
    if (codePoint == ' ') {
        if (!(font->flags & FONT_NOFILL)) FillRect(x, y, font->width, font->height, 0);
        return font->width;
    }
    BlitGlyph(x, y, font->bitmap + g * font->width, font->width, font->height, font->stride,
              !(font->flags & FONT_NOFILL));
    return font->width;
}

inline uint8_t StripGlyph(int x, int y, Font* font, uint32_t codePoint, RunCache* cache) {
    if (codePoint == ' ') {
        if (y >= 0 && !(font->flags & FONT_NOFILL)) {
            FillRect(x, y, font->width, font->height, 0);
        }
        return font->width;
    }
    int32_t g = GlyphNumber(SequencesOf(font), font->firstChar, font->endChar, font->glyphCount,
                            codePoint, cache);
    if (g < 0) return ChainGlyph(x, y, font, codePoint);
    unsigned start = font->offsets[g];
    unsigned width = font->offsets[g + 1] - start;
    if (y >= 0) {
        unsigned stride = 0;
        const uint8_t* coverage = GlyphCoverage(font, g, start, width, &stride);
        if (coverage) {
            BlitGlyph(x, y, coverage, width, font->height, stride, !(font->flags & FONT_NOFILL));
        } else if (!(font->flags & FONT_NOFILL)) {
            FillRect(x, y, width, font->height, 0);  // a glyph that does not unpack: its place
        }
    }
    return StripAdvance(width, font->spacing);
}

inline uint8_t PlainGlyph(int x, int y, Font* font, uint32_t codePoint, RunCache* cache) {
    return font->offsets ? StripGlyph(x, y, font, codePoint, cache)
                         : CellGlyph(x, y, font, codePoint);
}

inline uint8_t Glyph(int x, int y, Font* font, uint32_t codePoint, RunCache* cache) {
    if (!font) return 0;
    if (!(font->flags & FONT_BOLD)) return PlainGlyph(x, y, font, codePoint, cache);
    PlainGlyph(x, y, font, codePoint, cache);
    uint8_t saved = font->flags;
    font->flags |= FONT_NOFILL;
    uint8_t advance = PlainGlyph(x + 1, y, font, codePoint, cache);
    font->flags = saved;
    return static_cast<uint8_t>(advance + 1);
}

// A range of code points whose glyphs are consecutive, [first, first +
// count), and the offsets of its first glyph: inside it a glyph's columns
// are two reads away. count 0 is an empty window.
struct Window {
    uint32_t first;
    uint32_t count;
    const uint16_t* offsets;
};

// The window of the glyphs base onwards, cut to the glyphs the font holds.
Window MakeWindow(const Font* font, int64_t first, int64_t count, int64_t base) {
    int64_t held = font->glyphCount - base;
    if (count > held) count = held;
    if (count <= 0 || base < 0) return Window{0, 0, nullptr};
    return Window{static_cast<uint32_t>(first), static_cast<uint32_t>(count),
                  font->offsets ? font->offsets + base : nullptr};
}

// A code point of a font with sequences: its glyph number (or -1) by the
// walk, and the run the walk found as the next window when no earlier run
// overlaps it (else an empty one).
Window LookUpRun(const Font* font, const int32_t* sequences, uint32_t codePoint, int32_t* glyph) {
    RunCache run = {nullptr, 0, -1, 0, nullptr, 0, -1};
    *glyph = GlyphNumber(sequences, 0, 0, font->glyphCount, codePoint, &run);
    if (!run.sequences) return Window{0, 0, nullptr};
    return MakeWindow(font, run.first, run.last - run.first + 1, run.base);
}

// What measuring reads of a font, taken once per font switch; measuring
// draws nothing, so nothing changes the font while a run is measured. The
// first window is the first run of the sequences table, or the range from
// firstChar without one (for fixed cells: the characters with a cell); the
// second is the run where the last character outside the first was found,
// so that a word with curly quotes or dashes walks the table once for them.
struct Metrics {
    const Font* font;
    const uint16_t* offsets;   // null: fixed cells (and no font at all)
    const int32_t* sequences;  // null: glyph numbers from firstChar
    int32_t spacing;
    uint8_t width;
    uint8_t bold;  // the second pass of a bold font adds one pixel
    Window first;
    Window other;
    uint32_t quick;  // first.count with offsets, else 0: see MeasureText
};

// A fixed-cell font numbers its cells from firstChar even when it carries a
// sequences table, as DrawCellGlyph does.
inline Metrics MetricsOf(const Font* font) {
    const Window none = {0, 0, nullptr};
    if (!font) return Metrics{nullptr, nullptr, nullptr, 0, 0, 0, none, none, 0};
    Metrics m = {
        font,          font->offsets, font->offsets ? SequencesOf(font) : nullptr,
        font->spacing, font->width,   static_cast<uint8_t>((font->flags & FONT_BOLD) ? 1 : 0),
        none,          none,          0};
    if (!m.sequences) {
        m.first = MakeWindow(font, font->firstChar,
                             static_cast<int64_t>(font->endChar) - font->firstChar, 0);
    } else if (m.sequences[0] >= 0) {
        m.first = MakeWindow(font, m.sequences[0],
                             static_cast<int64_t>(m.sequences[1]) - m.sequences[0] + 1, 0);
    }
    if (m.offsets) m.quick = m.first.count;
    return m;
}

inline uint8_t WindowAdvance(const Window& w, uint32_t k, int spacing) {
    const uint16_t* o = w.offsets + k;
    return StripAdvance(o[1] - o[0], spacing);
}

// The advance Glyph returns when y < 0, by the same rules.
inline uint8_t MeasuredAdvance(Metrics& m, uint32_t codePoint) {
    int advance = -1;  // no glyph: the chain's advance
    uint32_t k = codePoint - m.first.first;
    if (!m.offsets) {
        if (k < m.first.count) advance = m.width;
    } else if (codePoint == ' ') {
        advance = m.width;
    } else if (k < m.first.count) {
        advance = WindowAdvance(m.first, k, m.spacing);
    } else if (codePoint - m.other.first < m.other.count) {
        advance = WindowAdvance(m.other, codePoint - m.other.first, m.spacing);
    } else if (m.sequences) {
        int32_t g;
        m.other = LookUpRun(m.font, m.sequences, codePoint, &g);
        if (g >= 0) advance = StripAdvance(m.offsets[g + 1] - m.offsets[g], m.spacing);
    }
    if (advance < 0) advance = ChainGlyph(0, -1, m.font, codePoint);
    return static_cast<uint8_t>(advance + m.bold);
}

// The run of bytes from p that are characters of the first window of a
// proportional font, 9 to 127 but not the space: the bulk of any text.
// Adds their advances to *total and returns where the run ends; the byte
// there goes the full way of MeasuredAdvance.
inline const uint8_t* MeasureQuickRun(const uint8_t* p, const Metrics& m, uint32_t* total) {
    const uint16_t* offsets = m.first.offsets;
    const uint32_t first = m.first.first, quick = m.quick;
    const int spacing = m.spacing, bold = m.bold;
    uint32_t sum = *total;
    for (;; p++) {
        uint32_t b = *p, k = b - first;
        if (b - 9u >= 0x77u || b == ' ' || k >= quick) break;
        sum += static_cast<uint8_t>(StripAdvance(offsets[k + 1] - offsets[k], spacing) + bold);
    }
    *total = sum;
    return p;
}

int32_t MeasureText(const uint8_t* p, Font* const* fonts, int fontCount, int* fontIndex,
                    Font* font) {
    Metrics m = MetricsOf(font);
    uint32_t total = 0;
    for (;;) {
        p = MeasureQuickRun(p, m, &total);
        uint8_t b = *p++;
        if (b == 0) break;
        uint32_t codePoint = b;
        if (b <= FONT_SWITCH_LAST) {
            if (b - FONT_SWITCH_FIRST < fontCount) {
                *fontIndex = b - FONT_SWITCH_FIRST;
                m = MetricsOf(SelectFont(fonts, fontCount, b - FONT_SWITCH_FIRST));
            }
            continue;
        }
        if (b >= 0x80 && !Utf8DecodeLenient(b, &p, &codePoint)) break;
        total += MeasuredAdvance(m, codePoint);
    }
    return static_cast<int32_t>(total);
}

}  // namespace

void MakeByteAdvances(const Font* font, ByteAdvances* table) {
    memset(table, 0, sizeof *table);
    table->font = font;
    if (font) memcpy(&table->record, font, sizeof table->record);
    for (int i = 0; i < CODE_POINT_CACHE_SIZE; i++)
        table->cachedCodePoint[i] = -1;
    if (!font) return;
    Metrics m = MetricsOf(font);
    for (uint32_t b = 9; b < 0x80; b++)
        table->advance[b] = MeasuredAdvance(m, b);
}

bool ByteAdvancesHold(const ByteAdvances& table, const Font* font) {
    return table.font == font && font && memcmp(&table.record, font, sizeof table.record) == 0;
}

uint8_t MeasureCodePoint(ByteAdvances* table, uint32_t codePoint) {
    if (!table->font) return 0;
    // The low byte folded with the next: each block of 256 code points
    // (Latin-1, Greek, Cyrillic) fills the entries one to one, and the
    // punctuation of U+2000 lands apart from the letters beside it.
    int slot = static_cast<int>((codePoint ^ codePoint >> 8) % CODE_POINT_CACHE_SIZE);
    if (table->cachedCodePoint[slot] == static_cast<int64_t>(codePoint)) {
        return table->cachedAdvance[slot];
    }
    Metrics m = MetricsOf(table->font);
    uint8_t advance = MeasuredAdvance(m, codePoint);
    table->cachedCodePoint[slot] = codePoint;
    table->cachedAdvance[slot] = advance;
    return advance;
}

int32_t DrawText(int y, const char* text, Font* const* fonts, int fontCount, int* fontIndex,
                 int x) {
    if (!text) return 0;
    int ownIndex = 0;
    if (!fontIndex) fontIndex = &ownIndex;
    Font* font = SelectFont(fonts, fontCount, *fontIndex);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    if (y < 0) return MeasureText(p, fonts, fontCount, fontIndex, font);
    RunCache cache = {nullptr, 0, -1, 0, nullptr, 0, -1};
    uint32_t total = 0;  // unsigned so that no run length can overflow it
    MarkBase base;
    while (*p) {
        uint8_t b = *p++;
        uint32_t codePoint = b;
        if (b <= FONT_SWITCH_LAST) {
            // A switch to an entry the table does not hold is ignored.
            if (b - FONT_SWITCH_FIRST < fontCount) {
                *fontIndex = b - FONT_SWITCH_FIRST;
                font = SelectFont(fonts, fontCount, b - FONT_SWITCH_FIRST);
            }
            continue;
        }
        if (b >= 0x80 && !Utf8DecodeLenient(b, &p, &codePoint)) break;
        // A letter and its combining marks, in a font with a chain, are
        // drawn as the precomposed letter (compose.h).
        const uint8_t* marksEnd = p;
        uint32_t letter = *p >= 0xCC ? ComposeWithMarks(font, codePoint, p, &marksEnd) : codePoint;
        int32_t penX = x + static_cast<int32_t>(total);
        if (letter != codePoint) {
            uint32_t advance = DrawComposed(penX, y, font, letter, codePoint, p, marksEnd);
            total += advance;
            base = MarkBase{penX, advance, 0, 0};
            p = marksEnd;
            continue;
        }
        // A mark left over, which the font draws as nothing, goes over the
        // letter before it and takes no room.
        if (IsCombiningMark(codePoint) && Glyph(penX, -1, font, codePoint, &cache) == 0) {
            DrawCombiningMark(y, font, codePoint, &base);
            continue;
        }
        uint32_t advance = Glyph(penX, y, font, codePoint, &cache);
        total += advance;
        if (advance > 0) base = MarkBase{penX, advance, 0, 0};
    }
    return static_cast<int32_t>(total);
}

uint8_t DrawGlyph(int x, int y, Font* font, uint32_t codePoint) {
    return Glyph(x, y, font, codePoint, nullptr);
}

uint8_t DrawCellGlyph(int x, int y, Font* font, uint32_t codePoint) {
    return CellGlyph(x, y, font, codePoint);
}

uint8_t DrawStripGlyph(int x, int y, Font* font, uint32_t codePoint) {
    return StripGlyph(x, y, font, codePoint, nullptr);
}

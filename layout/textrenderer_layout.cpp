// Line breaking and justification: a paragraph is split into words at
// spaces, measured with DrawText, broken into lines (splitting at a hyphen
// or cutting a word wider than a line) and, when drawing, each line is
// aligned or justified by FlushLine.
#include "layout/textrenderer.h"

#include <linebreak.h>
#include <string.h>

#include "base/codes.h"
#include "base/failure.h"
#include "base/utf8.h"

namespace {

const int ASSERT_LINE_WORDS = 345;
// A line holds at most this many words: the next one starts a new line, so
// AddWord's limit is never reached by a paragraph, however many narrow
// words it has.
const int LINE_WORDS_LIMIT = LINE_WORDS_MAX - 1;

enum WordResult {
    WORD_PLACED,     // the whole word is on a line
    WORD_REMAINDER,  // a piece is placed; the rest is the next word
    WORD_PAGE_FULL,  // the page ended before the word (or its remainder)
    WORD_NO_BREAK,   // converted text: no break inside the word; the rules go on
};

// Bytes of the character at p as DrawText decodes it: a lead byte of 128
// or more takes as many following bytes as its leading one bits say.
int CharLength(const char* p, const char* end) {
    uint8_t lead = static_cast<uint8_t>(*p);
    int length = lead >= 0x80 ? 1 + Utf8LenientContinuations(lead) : 1;
    return length < end - p ? length : static_cast<int>(end - p);
}

void RecordHyphen(int offset) {
    // More than HYPHEN_MAX hyphens: the last ones are kept. The split tries
    // the last hyphen first, so the table then loses the short pieces, and a
    // word that cannot be split leaves little room unused.
    if (g_hyphenCount == HYPHEN_MAX) {
        memmove(g_hyphenPos, g_hyphenPos + 1, (HYPHEN_MAX - 1) * sizeof g_hyphenPos[0]);
        g_hyphenCount--;
    }
    g_hyphenPos[g_hyphenCount++] = offset;
}

// The bytes of the eight at p that are a space or a hyphen, as the high bit
// of each such byte, the byte at p lowest. A borrow can also mark a byte
// above a true one, so only the lowest mark is exact.
inline uint64_t SpacesAndHyphens(const char* p) {
    const uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    uint64_t space = v ^ (ONES * ' '), hyphen = v ^ (ONES * '-');
    return ((space - ONES) & ~space & HIGHS) | ((hyphen - ONES) & ~hyphen & HIGHS);
}

// How the one-pass word measure treats each byte: most bytes only add their
// advance; the others end the word, switch the font, mark a hyphen or start
// a multi-byte character.
enum ByteClass : uint8_t {
    BYTE_PLAIN,
    BYTE_END,     // the terminator behind the paragraph
    BYTE_SWITCH,  // 1 to 8
    BYTE_SPACE,
    BYTE_HYPHEN,
    BYTE_MULTI,  // 128 or more: a lead byte as DrawText decodes it
    BYTE_BREAK,  // a break point of converted text: no width
};

struct ByteClasses {
    uint8_t of[256];
    constexpr explicit ByteClasses(bool converted) : of() {
        for (int b = 0; b < 256; b++)
            of[b] = b == 0                               ? BYTE_END
                    : b <= FONT_SWITCH_LAST              ? BYTE_SWITCH
                    : b == ' '                           ? BYTE_SPACE
                    : b == '-'                           ? BYTE_HYPHEN
                    : b >= 0x80                          ? BYTE_MULTI
                    : converted && b == CTRL_BREAK_POINT ? BYTE_BREAK
                                                         : BYTE_PLAIN;
    }
};

constexpr ByteClasses BYTE_CLASSES(false);
constexpr ByteClasses CONVERTED_BYTE_CLASSES(true);
// SpecialBytes marks every byte below this (times ONES): 9, the switches
// and the terminator, in any text; the space in converted text, so that
// its break point 0x1F stops the sum too.
const uint64_t LOW_BYTES = 0x0101010101010101ull * 9;
const uint64_t CONVERTED_LOW_BYTES = 0x0101010101010101ull * ' ';

// Measures the multi-byte character at *s as DrawText decodes it, recording
// the hyphen bytes among its continuation bytes as ScanWord does, and moves
// *s behind it. False when a continuation byte is a space, a line feed or
// the terminator: there the word's end would cut the character, which only
// the general path reproduces; false too for a break point (0x1F), where
// converted text is measured and drawn in pieces.
bool MeasureSequence(const uint8_t** s, const uint8_t* wordStart, ByteAdvances* table,
                     uint32_t* sum) {
    const uint8_t* lead = *s;
    int continuations = Utf8LenientContinuations(*lead);
    uint32_t codePoint = Utf8LenientLeadBits(*lead, continuations);
    for (int i = 1; i <= continuations; i++) {
        uint8_t c = lead[i];
        if (c == 0 || c == ' ' || c == '\n' || c == CTRL_BREAK_POINT) return false;
        if (c == '-') RecordHyphen(static_cast<int>(lead + i - wordStart));
        codePoint = Utf8LenientTake(codePoint, c);
    }
    *sum += MeasureCodePoint(table, codePoint);
    *s = lead + continuations + 1;
    return true;
}

// The eight bytes at p, the byte at p lowest.
inline uint64_t EightBytes(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// The bytes of v that the one-pass measure does not simply add (not
// BYTE_PLAIN: below low, a space, a hyphen, 128 or more), marked as in
// SpacesAndHyphens; only the lowest mark is exact.
inline uint64_t SpecialBytes(uint64_t v, uint64_t low) {
    const uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    uint64_t space = v ^ (ONES * ' '), hyphen = v ^ (ONES * '-');
    uint64_t below9 = (v - low) & ~v & HIGHS;
    return below9 | (v & HIGHS) | ((space - ONES) & ~space & HIGHS) |
           ((hyphen - ONES) & ~hyphen & HIGHS);
}

// The advances of the eight bytes of v, written out so that no loop is left
// to run.
inline uint32_t SumOfAdvances(uint64_t v, const uint8_t* advance) {
    return advance[v & 0xFF] + advance[v >> 8 & 0xFF] + advance[v >> 16 & 0xFF] +
           advance[v >> 24 & 0xFF] + advance[v >> 32 & 0xFF] + advance[v >> 40 & 0xFF] +
           advance[v >> 48 & 0xFF] + advance[v >> 56];
}

// Adds the advances of the plain bytes from *s, eight at a time while they
// lie before end, and moves *s to the first byte that is not plain (or to
// the last few bytes before end, which the caller takes one by one). The
// bytes from the first special one on are cleared to 0, whose advance is 0,
// so all eight are added without a branch on how many are plain: "cat " is
// 63 61 74 20 ..., marked first at byte 3, and adds a, c, t and five zeros.
inline void AddPlainBytes(const uint8_t** s, const uint8_t* end, const uint8_t* advance,
                          uint64_t low, uint32_t* sum) {
    const uint8_t* p = *s;
    uint32_t total = *sum;
    while (end - p >= 8) {
        uint64_t v = EightBytes(p);
        uint64_t marks = SpecialBytes(v, low);
        int plain = marks ? __builtin_ctzll(marks) / 8 : 8;
        v &= ((marks & (0 - marks)) >> 7) - 1;  // all of v when nothing is marked
        total += SumOfAdvances(v, advance);
        p += plain;
        if (marks) break;
    }
    *s = p;
    *sum = total;
}

// The width of [start, end) in the set, terminated in place for DrawText.
int32_t MeasureRange(Font** set, int fontCount, char* start, char* end, int32_t* fontIndex) {
    char saved = *end;
    *end = 0;
    int32_t width = DrawText(-1, start, set, fontCount, fontIndex, 0);
    *end = saved;
    return width;
}

}  // namespace

// The paragraph being laid out: its text end, the current position, the
// width taken on the current line (one gap counted after each word), the
// words on it and whether any holds text (the tab indent does not), and
// the font index in force at the current position. The set's font count
// holds for the whole paragraph: only control codes change the set.
struct ParagraphState {
    char* end;
    char* pos;
    int32_t used;
    int32_t lineWords;
    bool lineHasText;
    int32_t runIndex;
    bool draw;
    LineMetrics metrics;
    int fontCount;
    int32_t slotBase;  // the set's first font slot; -1: words take the general path
    ByteAdvances* tables[FONT_SLOT_COUNT];  // by font index, once checked; null before
    // How the one-pass measure reads bytes: converted text has break points.
    bool converted;
    const ByteClasses* classes;
    uint64_t lowBytes;
    // Converted text: the lines in a row just ended in a hyphen, and whether
    // the line being ended does.
    int32_t hyphenRun;
    bool endsHyphen;
    // The hyphen's width in each font of the set, once measured (-1 before).
    int32_t hyphenWidths[FONT_SLOT_COUNT];
    // A list item: its later lines start this far in (0: no hang), and
    // whether they do already.
    int32_t hang;
    bool hung;
    // Chinese or Japanese: the text m_cjkBreaks describes (null: breaks at
    // spaces alone), the paragraph's gap, and whether the current word is
    // joined to the next without one.
    char* cjkText;
    int32_t wordGap;
    bool joined;
};

LineMetrics TextRenderer::Metrics() {
    const Font* normal = NormalFont();
    LineMetrics m;
    m.gap = normal->width;
    m.lineHeight = normal->height + m_lineSpace;
    int32_t blockIndent = m_indentFactor * m.gap * m_style->indent;
    m_lineLeft = m_marginLeft + blockIndent;
    m_lineRight = m_marginRight + blockIndent;
    m.avail = m_width - m_lineLeft - m_lineRight + normal->spacing;
    m.bottom = m_height - m_marginBottom - m_bottomLift;
    return m;
}

bool TextRenderer::PageFull(const LineMetrics& m) const {
    return m_pagePlaced && static_cast<int64_t>(m_y) + m.lineHeight > m.bottom;
}

// A line height of 0 or less never fills a page, so m_y may fall for the
// whole book: it stops at a floor far below any page instead of wrapping.
void TextRenderer::NextLine(const LineMetrics& m) {
    int64_t y = static_cast<int64_t>(m_y) + m.lineHeight;
    m_y = static_cast<int32_t>(y < Y_FLOOR ? Y_FLOOR : y > -Y_FLOOR ? -Y_FLOOR : y);
}

int32_t TextRenderer::Measure(char* start, char* end, int32_t* fontIndex) const {
    return MeasureRange(m_style->fontSet, FontCount(), start, end, fontIndex);
}

// A word runs to the first space; the spaces of a run but its last stay
// with the word, the last separates. At the end of the text a final line
// feed is left out. The word's hyphens go into the hyphen table.
char* TextRenderer::ScanWord(char* start, char* end) const {
    char* p = start;
    g_hyphenCount = 0;
    while (p < end) {
        // Eight bytes at a time while they lie inside the text, up to the
        // first space or hyphen among them.
        if (end - p >= 8) {
            uint64_t stops = SpacesAndHyphens(p);
            if (!stops) {
                p += 8;
                continue;
            }
            p += __builtin_ctzll(stops) / 8;
        }
        if (*p == ' ') break;
        if (*p == '-') RecordHyphen(static_cast<int>(p - start));
        p++;
    }
    if (p == end) return p > start && p[-1] == '\n' ? p - 1 : p;
    while (p + 1 < end && p[1] == ' ')
        p++;
    return p;
}

// The table of the font that DrawText measures with at fontIndex (entry 0
// for an index outside the set or an empty entry), checked against its font
// the first time the paragraph asks for it.
ByteAdvances* TextRenderer::CheckedAdvances(ParagraphState& p, int32_t entry) {
    Font** set = m_style->fontSet;
    int32_t font = set[entry] ? entry : 0;
    ByteAdvances* table = &m_advances[p.slotBase + font];
    if (!ByteAdvancesHold(*table, set[font])) MakeByteAdvances(set[font], table);
    p.tables[entry] = table;
    return table;
}

inline ByteAdvances* TextRenderer::AdvancesFor(ParagraphState& p, int32_t fontIndex) {
    uint32_t entry = static_cast<uint32_t>(fontIndex);
    if (entry >= static_cast<uint32_t>(p.fontCount)) entry = 0;
    return p.tables[entry] ? p.tables[entry] : CheckedAdvances(p, static_cast<int32_t>(entry));
}

// ScanWord and the measure of the word it finds, in one pass over the bytes
// with the advance tables of the fonts the word passes through. "one  two"
// (two spaces): the word is "one " and its width that of o, n, e and one
// space; at the end of the text "two\n" is "two", so the line feed's
// advance, added on the way, comes off again. False when the word holds a
// character that only the general path measures as DrawText would (see
// MeasureSequence); nothing of the paragraph's state has changed then.
// Inlined into the paragraph loop (once a word), where the state stays in
// registers.
__attribute__((always_inline)) inline bool TextRenderer::ScanAndMeasure(ParagraphState& p,
                                                                        char** wordEnd,
                                                                        int32_t* width,
                                                                        int32_t* indexAfter) {
    if (p.slotBase < 0) return false;
    const uint8_t* start = reinterpret_cast<const uint8_t*>(p.pos);
    const uint8_t* s = start;
    int32_t index = p.runIndex;
    ByteAdvances* table = AdvancesFor(p, index);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(p.end);
    uint32_t sum = 0;
    g_hyphenCount = 0;
    for (;;) {
        AddPlainBytes(&s, end, table->advance, p.lowBytes, &sum);
        uint8_t b = *s;
        uint8_t kind = p.classes->of[b];
        if (kind == BYTE_SPACE) {  // first: it ends most words
            const uint8_t* last = s;
            while (last[1] == ' ')
                last++;
            sum += static_cast<uint32_t>(last - s) * table->advance[b];
            s = last;
            break;
        } else if (kind == BYTE_PLAIN) {
            sum += table->advance[b];
            s++;
        } else if (kind == BYTE_HYPHEN) {
            RecordHyphen(static_cast<int>(s - start));
            sum += table->advance[b];
            s++;
        } else if (kind == BYTE_SWITCH) {
            if (b - 1 < p.fontCount) {
                index = b - 1;
                table = AdvancesFor(p, index);
            }
            s++;
        } else if (kind == BYTE_MULTI) {
            if (!MeasureSequence(&s, start, table, &sum)) return false;
        } else if (kind == BYTE_BREAK) {
            s++;
        } else {
            if (reinterpret_cast<const char*>(s) != p.end) return false;
            if (s > start && s[-1] == '\n') {
                s--;
                sum -= table->advance[*s];
            }
            break;
        }
    }
    *wordEnd = p.pos + (s - start);
    *width = static_cast<int32_t>(sum);
    *indexAfter = index;
    return true;
}

// The longest run of whole characters from start, shorter than the word,
// whose width is at most avail; at least the first character, even when
// that alone is wider, so that every cut makes progress. Widths only grow
// with the run, so the first character that does not fit ends it.
char* TextRenderer::CutPoint(char* start, char* wordEnd, int32_t avail, int32_t* fontIndex,
                             int32_t* width) const {
    char* p = start;
    int32_t total = 0;
    if (p < wordEnd) {
        char* next = p + CharLength(p, wordEnd);
        total = Measure(p, next, fontIndex);
        p = next;
    }
    while (p < wordEnd) {
        char* next = p + CharLength(p, wordEnd);
        if (next >= wordEnd) break;
        int32_t index = *fontIndex;
        int32_t w = MeasureSpan(p, next, &index);
        if (total + w > avail) break;
        total += w;
        *fontIndex = index;
        p = next;
    }
    *width = total;
    return p;
}

void TextRenderer::AddWord(int32_t width, const char* text) {
    m_lineWWidth[m_lineWCount] = width;
    m_lineWText[m_lineWCount] = text;
    m_lineWEnd[m_lineWCount] = nullptr;
    m_lineWJoined[m_lineWCount] = m_wordJoined;
    m_lineWTotal += width;
    m_lineWCount++;
    if (m_lineWCount >= LINE_WORDS_MAX) {
        AssertFail("m_lineWCount < 128", TEXTRENDERER_SOURCE, ASSERT_LINE_WORDS);
    }
}

// A word joined to the next (Chinese or Japanese) is terminated in place
// only while it is drawn: its end is the first byte of the next word.
void TextRenderer::DrawLineWord(int32_t i, int32_t x, int32_t nextX) {
    if (!m_lineWJoined[i]) return DrawWord(i, x, nextX);
    *m_lineWEnd[i] = 0;
    DrawWord(i, x, nextX);
    *m_lineWEnd[i] = m_lineWSaved[i];
}

// Justified: the space left is spread evenly in 1/256 pixel. Avail 101 and
// three words of 20: step = 41 x 256 / 2 = 5248, so acc runs 0, 10368,
// 20736 and the words start at 0, 40 and 81.
// Converted text: the first m_lineFixedWords words keep their natural gap
// and the rest is justified over the room behind them; a preformatted line
// is never justified.
void TextRenderer::FlushLine() {
    if (m_lineWCount == 0) return;
    const Font* normal = NormalFont();
    int32_t gap = LineGap();
    int32_t avail = m_width - m_lineLeft - m_lineRight + normal->spacing;
    if (m_align == ALIGN_JUSTIFIED && m_style->align == ALIGN_LEFT &&
        m_paragraphKind != CC_PREFORMATTED) {
        int32_t left = m_lineLeft, total = m_lineWTotal, count = m_lineWCount;
        int32_t i = 0;
        for (; i < m_lineFixedWords && count > 1; i++, count--) {
            DrawLineWord(i, left, left + m_lineWWidth[i] + gap);
            left += m_lineWWidth[i] + gap;
            avail -= m_lineWWidth[i] + gap;
            total -= m_lineWWidth[i];
        }
        int32_t step = 0;
        if (count > 1) step = (avail - total) * 256 / (count - 1);
        if (m_justifiedLines && count > 1) m_justifiedLines->Count(avail - total, count - 1, gap);
        int32_t acc = 0;
        for (; i < m_lineWCount; i++) {
            int32_t x = left + (acc >> 8);
            acc += m_lineWWidth[i] * 256 + step;
            DrawLineWord(i, x, left + (acc >> 8));
            if (m_lineHyphen && i == m_lineWCount - 1) DrawHyphen(x + m_lineWWidth[i]);
        }
    } else {
        int32_t natural = (m_lineWCount - 1) * gap + m_lineWTotal;
        for (int32_t i = 0; i + 1 < m_lineWCount; i++) {
            if (m_lineWJoined[i]) natural -= gap;
        }
        int32_t start = 0;
        if (m_style->align == ALIGN_RIGHT) start = avail - natural;
        if (m_style->align == ALIGN_CENTRE) start = (avail - natural) / 2;
        int32_t x = m_lineLeft + start;
        for (int32_t i = 0; i < m_lineWCount; i++) {
            int32_t after = m_lineWJoined[i] ? 0 : gap;
            DrawLineWord(i, x, x + m_lineWWidth[i] + after);
            if (m_lineHyphen && i == m_lineWCount - 1) DrawHyphen(x + m_lineWWidth[i]);
            x += m_lineWWidth[i] + after;
        }
    }
    for (int32_t i = 0; i < m_lineWCount; i++) {
        if (m_lineWEnd[i]) *m_lineWEnd[i] = m_lineWSaved[i];
    }
    m_lineWCount = 0;
    m_lineWTotal = 0;
    m_lineHyphen = false;
    m_lineFixedWords = 0;
}

// The range [p.pos, end) goes onto the current line; when drawing it is
// terminated in place for DrawText until the line is flushed. Inlined:
// it runs for every word.
__attribute__((always_inline)) inline void TextRenderer::Commit(ParagraphState& p, char* end,
                                                                int32_t width, int32_t indexAfter) {
    if (p.draw) {
        char saved = *end;
        if (!m_wordJoined) *end = 0;  // else its end is the next word's start: see DrawLineWord
        AddWord(width, p.pos);
        m_lineWEnd[m_lineWCount - 1] = end;
        m_lineWSaved[m_lineWCount - 1] = saved;
    }
    p.lineWords++;
    p.lineHasText = true;
    p.runIndex = indexAfter;
    if (!p.draw) m_style->fontIndex = indexAfter;
}

// Ends the current line. Once a line with text or the tab indent is
// finished, the page has made progress and the page-full tests apply to it
// (the indent's tab byte has been consumed, so the next page starts later).
void TextRenderer::EndLine(ParagraphState& p) {
    if (p.draw) FlushLine();
    if (p.lineHasText || p.lineWords > 0) m_pagePlaced = true;
    p.lineWords = 0;
    p.lineHasText = false;
    p.hyphenRun = p.endsHyphen ? p.hyphenRun + 1 : 0;
    p.endsHyphen = false;
    if (p.hang > 0 && !p.hung) HangLines(p);
}

// Rules a and b: the word fits with a gap after it, or just fits and ends
// the line. With gap 5 and avail 100, words of 40, 40 and 5: used is 90
// after two, 100 < 100 fails, 95 < 100 holds and the line is full.
int TextRenderer::PlaceWord(ParagraphState& p, char* wordEnd, int32_t width, int32_t indexAfter) {
    const LineMetrics& m = p.metrics;
    bool room = p.lineWords < LINE_WORDS_LIMIT;
    if (room && p.used + width + m.gap < m.avail) {
        Commit(p, wordEnd, width, indexAfter);
        p.used += width + m.gap;
        return WORD_PLACED;
    }
    if (room && p.used + width < m.avail) {
        Commit(p, wordEnd, width, indexAfter);
        EndLine(p);
        p.used = m.avail;
        return WORD_PLACED;
    }
    if (p.converted) {
        int result = BreakInWord(p, wordEnd, width);
        if (result != WORD_NO_BREAK) return result;
    }
    if (width <= m.avail) return SplitAtHyphen(p, wordEnd, width, indexAfter);
    return CutWord(p, wordEnd);
}

// Rule c: the word fits on a line of its own. The longest piece up to a
// hyphen that fits ends the current line (well-known-fact: "well-known-"
// stays, "fact" moves on); the word or its rest starts the next line.
int TextRenderer::SplitAtHyphen(ParagraphState& p, char* wordEnd, int32_t width,
                                int32_t indexAfter) {
    const LineMetrics& m = p.metrics;
    for (int h = g_hyphenCount - 1; h >= 0 && p.lineWords < LINE_WORDS_LIMIT; h--) {
        char* cut = p.pos + g_hyphenPos[h] + 1;
        int32_t index = p.runIndex;
        int32_t pieceWidth = MeasureRange(m_style->fontSet, p.fontCount, p.pos, cut, &index);
        if (p.used + pieceWidth < m.avail) {
            Commit(p, cut, pieceWidth, index);
            EndLine(p);
            p.pos = cut;
            width -= pieceWidth;
            break;
        }
    }
    // On a page that holds nothing yet and has no room for a second line,
    // an empty first line would push the word below the bottom margin (the
    // page must take something to make progress): the word, no wider than
    // the line, takes this line instead.
    if (!m_pagePlaced && p.lineWords == 0 &&
        static_cast<int64_t>(m_y) + 2 * static_cast<int64_t>(m.lineHeight) > m.bottom) {
        Commit(p, wordEnd, width, indexAfter);
        p.used = width + m.gap;
        return WORD_PLACED;
    }
    EndLine(p);
    NextLine(m);
    if (PageFull(m)) return WORD_PAGE_FULL;
    Commit(p, wordEnd, width, indexAfter);
    p.used = width + m.gap;
    return WORD_PLACED;
}

// Rule d: the word is wider than any line. The current line is finished,
// then a line-wide piece is placed on a line of its own and the rest is
// laid out as the next word.
int TextRenderer::CutWord(ParagraphState& p, char* wordEnd) {
    const LineMetrics& m = p.metrics;
    if (p.used > 0 || p.lineWords >= LINE_WORDS_LIMIT) {
        EndLine(p);
        NextLine(m);
        if (PageFull(m)) return WORD_PAGE_FULL;
    }
    int32_t index = p.runIndex;
    int32_t width = 0;
    char* cut = CutPoint(p.pos, wordEnd, m.avail, &index, &width);
    Commit(p, cut, width, index);
    EndLine(p);
    if (cut == wordEnd) {
        // A single character wider than the line: it fills the line alone.
        p.used = m.avail;
        return WORD_PLACED;
    }
    NextLine(m);
    p.used = 0;
    p.pos = cut;
    return WORD_REMAINDER;
}

// A piece of a word as MeasureSpan measures it: one that holds only ASCII
// (and switches and break points) through the advance tables, any other
// through DrawText.
int32_t TextRenderer::MeasurePiece(ParagraphState& p, char* start, char* end, int32_t* fontIndex) {
    if (p.slotBase < 0) return MeasureSpan(start, end, fontIndex);
    int32_t index = *fontIndex;
    ByteAdvances* table = AdvancesFor(p, index);
    uint32_t sum = 0;
    for (const char* s = start; s < end; s++) {
        uint8_t b = static_cast<uint8_t>(*s);
        if (b >= 0x80) return MeasureSpan(start, end, fontIndex);
        if (IsFontSwitch(b)) {
            if (b - FONT_SWITCH_FIRST < p.fontCount) {
                index = b - FONT_SWITCH_FIRST;
                table = AdvancesFor(p, index);
            }
        } else if (b != static_cast<uint8_t>(CTRL_BREAK_POINT)) {
            sum += table->advance[b];
        }
    }
    *fontIndex = index;
    return static_cast<int32_t>(sum);
}

int32_t TextRenderer::ParagraphHyphen(ParagraphState& p, int32_t fontIndex) {
    uint32_t entry = static_cast<uint32_t>(fontIndex);
    if (entry >= static_cast<uint32_t>(FONT_SLOT_COUNT)) return HyphenWidth(fontIndex);
    if (p.hyphenWidths[entry] < 0) p.hyphenWidths[entry] = HyphenWidth(fontIndex);
    return p.hyphenWidths[entry];
}

// Converted text, a word that does not fit on the line: it breaks at the
// last break point (the line then ends in a hyphen) or after the last '-'
// whose piece fits as SplitAtHyphen fits one, and the rest is laid out as
// the next word. 30 px left on the line, "every\x1Fthing" 52, "every" 27
// and the hyphen 5: "every-" (32) does not fit (32 < 30 fails), the word
// goes to the next line; with 33 px left, "every-" ends the line.
// Break points are passed over on the page's last line and after
// HYPHEN_RUN_MAX lines in a row that end in a hyphen, unless the word is
// wider than a line: breaking it there beats cutting it. Such a word with
// nothing that fits here moves to a line of its own and is tried there;
// when nothing fits there either, CutWord cuts it.
int TextRenderer::BreakInWord(ParagraphState& p, char* wordEnd, int32_t width) {
    const LineMetrics& m = p.metrics;
    bool wide = width > m.avail;
    bool lastLine = static_cast<int64_t>(m_y) + 2 * static_cast<int64_t>(m.lineHeight) > m.bottom;
    bool points = wide || (p.hyphenRun < HYPHEN_RUN_MAX && !lastLine);
    int64_t room = static_cast<int64_t>(m.avail) - p.used;
    char* best = nullptr;
    int32_t bestWidth = 0, bestIndex = p.runIndex;
    bool bestHyphen = false;
    // Pieces only grow: each is measured from the one before it. Most
    // words that end a line hold neither a dash nor a break point, which
    // two searches of their bytes tell at once.
    int32_t index = p.runIndex;
    int64_t sum = 0;
    char* from = p.pos;
    size_t length = static_cast<size_t>(wordEnd - p.pos);
    bool pieces = memchr(p.pos, '-', length) || memchr(p.pos, CTRL_BREAK_POINT, length);
    for (char* q = p.pos; pieces && q < wordEnd && p.lineWords < LINE_WORDS_LIMIT; q++) {
        bool dash = *q == '-';
        bool point =
            points && *q == CTRL_BREAK_POINT && q > p.pos && q + 1 < wordEnd && q[1] != ' ';
        if (!dash && !point) continue;
        char* cut = dash ? q + 1 : q;
        sum += MeasurePiece(p, from, cut, &index);
        from = cut;
        if (sum >= room) break;
        int32_t piece = static_cast<int32_t>(sum) + (point ? ParagraphHyphen(p, index) : 0);
        if (piece < room) {
            best = cut;
            bestWidth = piece;
            bestIndex = index;
            bestHyphen = point;
        }
    }
    if (best) {
        Commit(p, best, bestWidth, bestIndex);
        if (p.draw) m_lineHyphen = bestHyphen;
        p.endsHyphen = true;
        EndLine(p);
        NextLine(m);
        p.used = 0;
        p.pos = bestHyphen ? best + 1 : best;
        return WORD_REMAINDER;
    }
    if (!wide || (p.used == 0 && p.lineWords < LINE_WORDS_LIMIT)) return WORD_NO_BREAK;
    EndLine(p);
    NextLine(m);
    p.used = 0;
    return PageFull(m) ? WORD_PAGE_FULL : WORD_REMAINDER;
}

// Chinese and Japanese: the word ends after the first byte inside it where
// libunibreak allows a break, unless a continuation byte follows there
// (the lenient decoder of DrawText would see one character across it).
// "漢字。を" breaks after 漢 and after 。 (never before it): the words are
// "漢", "字。" and "を", each joined to the next.
char* TextRenderer::NextCjkWord(ParagraphState& p) {
    char* q = p.pos;
    g_hyphenCount = 0;
    p.joined = false;
    while (q < p.end && *q != ' ') {
        if (*q == '-') RecordHyphen(static_cast<int>(q - p.pos));
        char answer = m_cjkBreaks[q - p.cjkText];
        q++;
        bool breaks = answer == LINEBREAK_ALLOWBREAK || answer == LINEBREAK_MUSTBREAK;
        if (breaks && q < p.end && *q != ' ' && *q != '\n' &&
            (static_cast<uint8_t>(*q) & 0xC0) != 0x80) {
            p.joined = true;
            return q;
        }
    }
    if (q == p.end) return q > p.pos && q[-1] == '\n' ? q - 1 : q;
    while (q + 1 < p.end && q[1] == ' ')
        q++;
    return q;
}

// The line's words start further in, and the line is that much shorter.
void TextRenderer::HangLines(ParagraphState& p) {
    p.hung = true;
    m_lineLeft += p.hang;
    p.metrics.avail -= p.hang;
}

void TextRenderer::StartConverted(ParagraphState& p, char* text) {
    if (m_paragraphKind == CC_PREFORMATTED) p.metrics.gap = LineGap();
    if (p.draw) m_lineFixedWords = p.lineWords;  // the first-line indent
    if (m_paragraphKind != CC_LIST_ITEM) return;
    if (m_paragraphContinued) {
        p.hang = m_paragraphHang;
        if (p.hang > 0) HangLines(p);
        return;
    }
    p.hang = m_paragraphHang = ListHang(text);
    if (p.draw && p.hang > 0) m_lineFixedWords++;  // the marker
}

char* TextRenderer::LayoutParagraph(char* text, bool draw) {
    ParagraphState p;
    p.metrics = Metrics();
    const LineMetrics& m = p.metrics;
    // Nothing of the paragraph fits: it starts the next page whole, its
    // first-line tab included.
    if (PageFull(m)) return text;
    p.end = text + strlen(text);
    p.pos = text;
    p.used = 0;
    p.lineWords = 0;
    p.lineHasText = false;
    p.draw = draw;
    p.fontCount = FontCount();
    long slotBase = m_style->fontSet - *m_fonts;
    bool inSlots = m_wordTables && slotBase >= 0 && slotBase + p.fontCount <= FONT_SLOT_COUNT;
    p.slotBase = inSlots ? static_cast<int32_t>(slotBase) : -1;
    for (ByteAdvances*& table : p.tables)
        table = nullptr;
    p.converted = Converted();
    p.classes = p.converted ? &CONVERTED_BYTE_CLASSES : &BYTE_CLASSES;
    p.lowBytes = p.converted ? CONVERTED_LOW_BYTES : LOW_BYTES;
    p.hyphenRun = 0;
    p.endsHyphen = false;
    for (int32_t& hyphen : p.hyphenWidths)
        hyphen = -1;
    p.hang = 0;
    p.hung = false;
    if (*p.pos == '\t') {
        p.pos++;
        if (m_style->align == ALIGN_LEFT) {
            if (draw) AddWord(3 * m.gap, "   ");
            p.lineWords++;
            p.used = 4 * m.gap;
        }
    }
    p.cjkText = nullptr;
    p.joined = false;
    if (p.converted) {
        StartConverted(p, text);
        if (FindCjkBreaks(p.pos, static_cast<size_t>(p.end - p.pos))) p.cjkText = p.pos;
    }
    p.wordGap = p.metrics.gap;
    p.runIndex = m_style->fontIndex;
    for (;;) {
        if (PageFull(m)) return p.pos;
        char* wordEnd;
        int32_t width, indexAfter;
        if (p.cjkText) {
            wordEnd = NextCjkWord(p);
            indexAfter = p.runIndex;
            width = MeasureSpan(p.pos, wordEnd, &indexAfter);
        } else if (!ScanAndMeasure(p, &wordEnd, &width, &indexAfter)) {
            wordEnd = ScanWord(p.pos, p.end);
            indexAfter = p.runIndex;
            width = MeasureSpan(p.pos, wordEnd, &indexAfter);
        }
        // Taken before the word is placed: drawing terminates it in place.
        char* next = wordEnd < p.end && *wordEnd == ' ' ? wordEnd + 1 : p.end;
        if (p.joined) next = wordEnd;
        p.metrics.gap = p.joined ? 0 : p.wordGap;
        m_wordJoined = p.joined;
        int result = PlaceWord(p, wordEnd, width, indexAfter);
        m_wordJoined = false;
        if (result == WORD_PAGE_FULL) return p.pos;
        if (result == WORD_REMAINDER) continue;
        if (next >= p.end) break;
        p.pos = next;
    }
    // The last line of a paragraph is never justified.
    if (draw) {
        int32_t align = m_align;
        m_align = 0;
        FlushLine();
        m_align = align;
    }
    NextLine(m);
    m_pagePlaced = true;
    return nullptr;
}

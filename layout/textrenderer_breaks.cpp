// Line breaking of converted text: the break points inside words (drawn
// and measured as nothing, a hyphen at the end of a line that breaks at
// one), lines of Chinese and Japanese, the gap of preformatted lines, the
// hang of list items and the paragraph a page begins inside.
#include <linebreak.h>
// The library's own table of classes and its general entry point; this
// header of it does not say extern "C" itself.
extern "C" {
#include <linebreakdef.h>
}
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string.h>

#include "base/codes.h"
#include "base/utf8.h"
#include "book/book.h"
#include "layout/textrenderer.h"

// The pieces between break points are measured one by one, the font index
// carried from piece to piece as DrawText carries it: a break point itself
// adds nothing (DrawText would add a pixel for it in a bold font).
int32_t TextRenderer::MeasureSpan(char* start, char* end, int32_t* fontIndex) const {
    if (!Converted()) return Measure(start, end, fontIndex);
    int32_t width = 0;
    char* piece = start;
    while (piece < end) {
        char* stop = static_cast<char*>(memchr(piece, CTRL_BREAK_POINT, end - piece));
        if (!stop) stop = end;
        if (stop > piece) width += Measure(piece, stop, fontIndex);
        piece = stop + 1;
    }
    return width;
}

int32_t TextRenderer::DrawRun(int y, char* text, int32_t* fontIndex, int x) const {
    Font** set = m_style->fontSet;
    int count = FontCount();
    if (!Converted() || !strchr(text, CTRL_BREAK_POINT)) {
        return DrawText(y, text, set, count, fontIndex, x);
    }
    int32_t width = 0;
    char* piece = text;
    for (;;) {
        char* stop = strchr(piece, CTRL_BREAK_POINT);
        if (!stop) return width + DrawText(y, piece, set, count, fontIndex, x + width);
        *stop = 0;
        width += DrawText(y, piece, set, count, fontIndex, x + width);
        *stop = CTRL_BREAK_POINT;
        piece = stop + 1;
    }
}

int32_t TextRenderer::HyphenWidth(int32_t fontIndex) const {
    return DrawText(-1, "-", m_style->fontSet, FontCount(), &fontIndex, 0);
}

void TextRenderer::DrawHyphen(int32_t right) {
    int32_t index = m_style->fontIndex;
    int32_t width = HyphenWidth(index);
    DrawText(m_y, "-", m_style->fontSet, FontCount(), &index, right - width);
}

int32_t TextRenderer::LineGap() const {
    const Font* font = NormalFont();
    if (m_paragraphKind == CC_PREFORMATTED && m_style->fontSet[3]) font = m_style->fontSet[3];
    return font->width;
}

// A list item's marker is its first word: after the codes and the tab of
// the first-line indent, the bytes up to the first space, with the spaces
// of a longer run but the last (as ScanWord takes a word). "1.  Open it":
// the marker is "1. ", and the later lines start where "Open" starts when
// the first line keeps natural gaps, at the marker's width plus one gap.
// The marker is measured from the set's normal font (its own switches
// count), so that a page which starts inside the item finds the same hang.
// A line that holds no text after its marker, or a hang of more than half
// the line, hangs nothing.
int32_t TextRenderer::ListHang(char* text) const {
    const Font* normal = NormalFont();
    int32_t gap = normal->width;
    int32_t hang = 0;
    char* start = text;
    if (*start == '\t') {
        start++;
        if (m_style->align == ALIGN_LEFT) hang = 4 * gap;
    }
    char* end = start;
    while (*end && *end != ' ' && *end != '\n')
        end++;
    if (end == start || *end != ' ') return 0;
    while (end[1] == ' ')
        end++;
    if (end[1] == 0 || end[1] == '\n') return 0;
    int32_t index = 0;
    hang += MeasureSpan(start, end, &index) + gap;
    int64_t line = static_cast<int64_t>(m_width) - m_marginLeft - m_marginRight -
                   2 * static_cast<int64_t>(m_indentFactor) * gap * m_style->indent;
    return 2 * static_cast<int64_t>(hang) > line ? 0 : hang;
}

namespace {

// The first window read back for the start of a paragraph (most are
// shorter), and the head of its first line that is read again: its codes,
// first-line indent and marker. A marker that does not end inside the head
// hangs nothing: it is wider than half any line.
const int32_t RECALL_WINDOW = 512;
const int RECALL_HEAD = 256;

// The position after the last line feed before offset, read back in
// windows that grow to LINE_BUFFER_SIZE bytes; 0 when the text has none
// before offset, -1 when none lies within that far.
int32_t LineStartBefore(ITextStream* stream, int32_t offset) {
    char piece[RECALL_HEAD];
    for (int32_t window = RECALL_WINDOW;; window *= 4) {
        if (window > LINE_BUFFER_SIZE) window = LINE_BUFFER_SIZE;
        int32_t from = offset > window ? offset - window : 0;
        int32_t found = -1;
        stream->Seek(from);
        while (stream->Tell() < offset) {
            int32_t start = stream->Tell();
            if (!stream->ReadLine(piece, sizeof piece)) break;
            int32_t end = stream->Tell();
            if (end <= start) break;  // a stream that does not advance
            size_t length = strlen(piece);
            if (length > 0 && piece[length - 1] == '\n' && end <= offset) found = end;
        }
        if (found >= 0 || from == 0) return found >= 0 ? found : 0;
        if (window == LINE_BUFFER_SIZE) return -1;
    }
}

}  // namespace

// Every line of the stream is shorter than LINE_BUFFER_SIZE bytes, so the
// paragraph that holds offset began at the last line feed before it, at
// most that far back; a page whose start is that far or farther from its
// line's start lies in a later piece of a longer line, which has no kind.
void TextRenderer::RecallParagraph(int32_t offset) {
    if (offset <= 0) return;
    char head[RECALL_HEAD];
    m_stream->Seek(offset - 1);
    if (!m_stream->ReadLine(head, 2) || head[0] == '\n') return;
    int32_t start = LineStartBefore(m_stream, offset);
    if (start < 0 || offset - start >= LINE_BUFFER_SIZE - 1) return;
    m_stream->Seek(start);
    if (!m_stream->ReadLine(head, sizeof head)) return;
    StyleState saved = *m_style;
    char* rest = head;
    int32_t kind;
    // Past a mark the codes go on; a picture's code stays where it is (its
    // line is the picture's), so the codes before it are all there are.
    do {
        kind = 0;
        rest = ApplyControlCodes(rest, &kind);
    } while (kind == CC_CHAPTER || kind == CC_MARK);
    bool inside = start + (rest - head) < offset;
    if (inside && m_paragraphKind == CC_LIST_ITEM) m_paragraphHang = ListHang(rest);
    // A block indented deeper than the entry's one bit holds keeps its
    // depth, which only the paragraph's first line says.
    int32_t depth = m_style->indent;
    *m_style = saved;
    if (inside && depth > 1) m_style->indent = depth;
    m_paragraphContinued = inside && m_paragraphKind != 0;
    if (!inside) m_paragraphKind = 0;
}

// ---------------------------------------------------------------------------
// Lines of Chinese and Japanese. A paragraph that holds characters of these
// scripts is given its break opportunities by libunibreak (UAX #14 line
// breaking), with one tailoring: the conditional Japanese starters (class
// CJ: small kana, the prolonged sound mark) are read as non-starters (NS),
// the strict kinsoku. So no line begins with closing punctuation, small
// kana, an iteration mark or a full stop, and none ends with an opening
// bracket.
namespace {

// A code point of class NS that stands in for each CJ one.
const utf32_t NON_STARTER_STAND_IN = 0x3005;
const utf32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The CJ ranges of libunibreak's own table, collected once, in order.
const int CONDITIONAL_RANGES_MAX = 64;

struct ConditionalRanges {
    utf32_t first[CONDITIONAL_RANGES_MAX], last[CONDITIONAL_RANGES_MAX];
    int count = 0;
};

const ConditionalRanges& Conditional() {
    static const ConditionalRanges ranges = [] {
        ConditionalRanges r;
        for (const LineBreakProperties* p = lb_prop_default; p->start != 0xFFFFFFFF; p++) {
            if (p->prop == LBP_CJ && r.count < CONDITIONAL_RANGES_MAX) {
                r.first[r.count] = p->start;
                r.last[r.count++] = p->end;
            }
        }
        return r;
    }();
    return ranges;
}

bool IsConditionalStarter(utf32_t c) {
    const ConditionalRanges& r = Conditional();
    if (r.count == 0 || c < r.first[0] || c > r.last[r.count - 1]) return false;
    int low = 0, high = r.count;
    while (low < high) {
        int middle = (low + high) / 2;
        if (c < r.first[middle]) {
            high = middle;
        } else if (c > r.last[middle]) {
            low = middle + 1;
        } else {
            return true;
        }
    }
    return false;
}

// The text's characters for libunibreak, decoded strictly: a byte that
// begins no sound character, and U+FFFF (the library's end mark, EOS), are
// each read as U+FFFD, so that the library's positions always advance by
// whole sequences to the end (its own decoder stops, and asserts, on them).
utf32_t NextStrictChar(const void* s, size_t length, size_t* at) {
    if (*at >= length) return EOS;
    uint32_t c;
    int n = Utf8DecodeStrict(static_cast<const uint8_t*>(s) + *at, length - *at, &c);
    if (n <= 0 || c == EOS) c = REPLACEMENT_CHARACTER;
    *at += n > 0 ? static_cast<size_t>(n) : 1;
    return IsConditionalStarter(c) ? NON_STARTER_STAND_IN : c;
}

}  // namespace

static_assert(CJK_PARAGRAPH_MAX >= LINE_BUFFER_SIZE, "a stream's line fits the break table");

namespace {

bool IsCjkLeadByte(uint8_t b) { return (b >= 0xE3 && b <= 0xED) || b == 0xEF || b == 0xF0; }

// Whether the bytes hold a lead byte of those ranges. Every one is 0xE3 or
// more, a byte that Latin, Greek and Cyrillic text (and its quotation
// marks and dashes, led by 0xE2) never holds: sixteen bytes at a time are
// passed over while none is that large, and only a block that holds one is
// looked at byte by byte.
bool HasCjkLeadByte(const uint8_t* p, size_t length) {
    const uint8_t* end = p + length;
    for (;;) {
#if defined(__SSE2__)
        const __m128i least = _mm_set1_epi8(static_cast<char>(0xE3));
        while (end - p >= 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // max(b, E3) == b exactly where b >= E3 (unsigned).
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(block, least), block))) break;
            p += 16;
        }
#else
        // Eight bytes at a time past ASCII.
        uint64_t eight;
        while (end - p >= 8 && (memcpy(&eight, p, 8), !(eight & 0x8080808080808080ull)))
            p += 8;
#endif
        const uint8_t* blockEnd = end - p > 16 ? p + 16 : end;
        for (; p < blockEnd; p++) {
            if (IsCjkLeadByte(*p)) return true;
        }
        if (p == end) return false;
    }
}

}  // namespace

// The lead bytes of U+3000 to U+DFFF (CJK punctuation, kana, ideographs,
// Hangul), U+F000 to U+FFFF (compatibility ideographs, full-width forms)
// and U+10000 to U+3FFFF (the ideographs beyond the first plane).
bool TextRenderer::FindCjkBreaks(const char* text, size_t length) {
    if (length >= static_cast<size_t>(CJK_PARAGRAPH_MAX)) return false;
    if (!HasCjkLeadByte(reinterpret_cast<const uint8_t*>(text), length)) return false;
    static bool initialised = false;
    if (!initialised) {
        init_linebreak();
        initialised = true;
    }
    set_linebreaks(text, length, nullptr, m_cjkBreaks, NextStrictChar);
    return true;
}

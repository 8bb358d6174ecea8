// Page breaking of converted text: headings spaced and kept with what
// follows them, widows and orphans, and no blank pages. RenderPage hands a
// page over to RenderConvertedPage only when the text carries the
// converter's codes (TEXT_CODES_CONVERTED); every other text keeps the
// page loop of textrenderer_page.cpp, byte for byte.
//
// The rules, in the order a page meets them:
// - Nothing blank opens a page: blank lines at its top take no room, and a
//   chapter or secondary mark there is recorded for this page instead of
//   ending it, so a page that fills just before a chapter is followed by
//   the chapter. A page ends before the end of the text only when
//   something visible follows it, so the book has no empty last page.
// - A heading gets a body line of space above it, except at the top of a
//   page and after a blank line or another heading (a run of headings
//   shares one space), and half a body line below it, before the paragraph
//   that follows (none when a blank line follows: the converter's blank
//   line is the space). The first heading of a run starts the next page
//   when it, the rest of its run and the first lines of the next paragraph
//   do not fit.
// - A paragraph broken by the page keeps two lines on either side of the
//   break (LayoutKept).
// Each rule acts only while the page already holds something, so every
// page takes at least a line. Every decision depends only on where the
// page starts and on the text, so a page laid out from its entry (drawn,
// paginated, loaded from an index, or by LayOutPageFrom) breaks where
// pagination broke it.
#include "layout/textrenderer.h"

#include "base/codes.h"
#include "book/book.h"

namespace {

// What the last line laid out on the page was.
enum LineKind { LINE_NONE, LINE_BODY, LINE_HEADING, LINE_BLANK };

// Whether the run of control codes [line, rest) holds code; the run is
// escape and code pairs, as ApplyControlCodes reads it.
bool HasCode(const char* line, const char* rest, int code) {
    for (const char* p = line; p + 1 < rest; p += 2) {
        if (p[0] == CTRL_ESCAPE && static_cast<signed char>(p[1]) == code) return true;
    }
    return false;
}

// A line with nothing to show once its control codes are passed: white
// space at most (a font switch is not blank: it changes what follows).
bool IsBlank(const char* rest) {
    for (const char* p = rest; *p; p++) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    }
    return true;
}

// The bytes after the control codes at the start of line (marks
// included), passed as ApplyControlCodes passes them, without applying
// them.
const char* SkipCodes(const char* line) {
    while (line[0] == CTRL_ESCAPE && line[1] != 0)
        line += 2;
    return line[0] == CTRL_ESCAPE ? line + 1 : line;
}

}  // namespace

TextRenderer::LayoutState TextRenderer::SaveLayout() const {
    return LayoutState{m_y,           m_pagePlaced,      *m_style,
                       m_paragraphKind, m_paragraphHang, m_paragraphContinued};
}

void TextRenderer::RestoreLayout(const LayoutState& state) {
    m_y = state.y;
    m_pagePlaced = state.placed;
    *m_style = state.style;
    m_paragraphKind = state.paragraphKind;
    m_paragraphHang = state.paragraphHang;
    m_paragraphContinued = state.paragraphContinued;
}

// As RenderPage does after a whole paragraph: alignment, size, a deeper
// block indent and the paragraph's kind (preformatted, list item) last one
// paragraph.
void TextRenderer::EndParagraphStyle() {
    m_style->align = ALIGN_LEFT;
    m_style->fontSet = FontSetAt(0);
    m_paragraphKind = 0;
    m_paragraphContinued = false;
    if (m_style->indent > 1) m_style->indent = 1;  // a deeper indent lasts its line
}

// The line height of body text (the normal font of set 0), the unit of the
// space around headings: never below 0 nor above the page.
int32_t TextRenderer::BodyLineHeight() const {
    int64_t height = static_cast<int64_t>(FontSetAt(0)[0]->height) + m_lineSpace;
    if (height < 0) return 0;
    return height > m_height ? (m_height < 0 ? 0 : m_height) : static_cast<int32_t>(height);
}

// Lines of the metrics' height that fit between y and the bottom, as the
// page-full test counts them (a line fits when its foot is not below the
// bottom). The caller makes sure the line height is above 0.
int32_t TextRenderer::LinesBelow(int64_t y, const LineMetrics& metrics) const {
    int64_t room = static_cast<int64_t>(metrics.bottom) - y;
    if (room < metrics.lineHeight) return 0;
    int64_t lines = room / metrics.lineHeight;
    return lines > m_height ? m_height : static_cast<int32_t>(lines);
}

// The lines text takes, laid out without drawing in the active style, as
// far as cap + 1 (which stands for "more than cap"); the renderer's state
// is left as it was. The layout runs cap lines above the bottom, with the
// page-full test on, so it stops as soon as the count is known.
int32_t TextRenderer::CountLines(char* text, int32_t cap) {
    LineMetrics m = Metrics();
    int64_t top = static_cast<int64_t>(m.bottom) - static_cast<int64_t>(cap) * m.lineHeight;
    if (m.lineHeight <= 0 || cap < 0 || top < Y_FLOOR / 2) return cap + 1;
    LayoutState saved = SaveLayout();
    m_y = static_cast<int32_t>(top);
    m_pagePlaced = true;
    int32_t lines = cap + 1;
    if (!LayoutParagraph(text, false)) lines = static_cast<int32_t>((m_y - top) / m.lineHeight);
    RestoreLayout(saved);
    return lines;
}

// Whether anything visible follows position: a line that is more than
// control codes and a line feed. The stream is left anywhere.
bool TextRenderer::TextRemains(int32_t position) {
    m_stream->Seek(position);
    while (char* line = m_stream->ReadLine(m_aheadLine, KEEP_LINE_MAX)) {
        if (!IsBlank(SkipCodes(line))) return true;
    }
    return false;
}

// The page ends and the next starts at position, unless nothing visible
// follows: then this page is the last (false, as at the end of the text).
bool TextRenderer::EndPageAt(int32_t position) {
    if (!TextRemains(position)) return false;
    m_stream->Seek(position);
    return true;
}

// The heading at text (its codes applied, its space above already below
// m_y) is kept with what follows it when, below m_y, there is room for it,
// for the headings and blank lines right after it (the space below the run
// included) and for the lines of the next paragraph that the widow and
// orphan rules keep together at the foot of a page: all of a paragraph of
// up to three lines, two of a longer one. A chapter or secondary mark, or
// the end of the text, needs nothing more. At most KEEP_AHEAD_LINES lines
// are read ahead; the stream and the state are left as they were.
bool TextRenderer::HeadingFits(char* text) {
    LineMetrics m = Metrics();
    if (m.lineHeight <= 0) return true;
    LayoutState saved = SaveLayout();
    int32_t resume = m_stream->Tell();
    int64_t y = m_y;
    int32_t room = LinesBelow(y, m);
    int32_t lines = CountLines(text, room);
    bool fits = lines <= room;
    y += static_cast<int64_t>(lines) * m.lineHeight;
    EndParagraphStyle();
    int previous = LINE_HEADING;
    for (int i = 0; fits && i < KEEP_AHEAD_LINES; i++) {
        char* line = m_stream->ReadLine(m_aheadLine, KEEP_LINE_MAX);
        if (!line) break;
        int32_t kind = 0;
        char* rest = ApplyControlCodes(line, &kind);
        if (kind == CC_CHAPTER || kind == CC_MARK) break;
        LineMetrics next = Metrics();
        if (next.lineHeight <= 0) break;
        bool heading = HasCode(line, rest, CC_HEADING);
        if (IsBlank(rest)) {
            y += next.lineHeight;
            fits = y <= next.bottom;
            previous = LINE_BLANK;
        } else if (heading) {
            room = LinesBelow(y, next);
            lines = CountLines(rest, room);
            fits = lines <= room;
            y += static_cast<int64_t>(lines) * next.lineHeight;
            previous = LINE_HEADING;
        } else {
            if (previous == LINE_HEADING) y += BodyLineHeight() / 2;
            lines = CountLines(rest, 3);
            fits = (lines > 3 ? 2 : lines) <= LinesBelow(y, next);
            break;
        }
        EndParagraphStyle();
    }
    m_stream->Seek(resume);
    RestoreLayout(saved);
    return fits;
}

// How many of the placed lines of a paragraph that the page broke stay on
// it (rest: where the break left the paragraph; pagePlaced: whether the
// page held something before the paragraph). The rule: a paragraph keeps
// at least two lines on either side of a break. When one line would go
// over alone (a widow), the break moves one line earlier; when then fewer
// than two would stay (an orphan), the whole paragraph starts the next
// page. So a paragraph of two or three lines moves whole, and one of four
// or more breaks a line earlier when its last line would stand alone. At
// the top of a page (pagePlaced false) the page must take a line: one is
// enough, and where not even that is left the page keeps what it placed.
// Worked example, six lines fit, paragraph of seven: 6 + 1 is a widow, so
// 5 stay and 2 go over; paragraph of seven with one line of room below
// other text: 1 + 6 is an orphan, and all seven go over.
int32_t TextRenderer::KeptLines(char* rest, int32_t placed, bool pagePlaced) {
    int32_t keep = placed;
    if (CountLines(rest, 1) <= 1) keep--;
    if (keep >= 2 || (keep == 1 && !pagePlaced)) return keep;
    return pagePlaced ? 0 : placed;
}

// Lays out a body paragraph as LayoutParagraph does, under the widow and
// orphan rule of KeptLines. A trial without drawing finds where the page
// would break it; when the rule moves that break, the paragraph is laid out
// again below a bottom raised to the kept lines, or not at all when it
// moves whole (text is returned, as when nothing fits). Laying out without
// drawing, a trial whose break stands is the layout itself.
char* TextRenderer::LayoutKept(char* text, bool draw) {
    LineMetrics m = Metrics();
    if (m.lineHeight <= 0) return LayoutParagraph(text, draw);
    LayoutState saved = SaveLayout();
    char* rest = LayoutParagraph(text, false);
    int32_t keep = -1;
    if (rest) {
        int32_t placed = static_cast<int32_t>((static_cast<int64_t>(m_y) - saved.y) / m.lineHeight);
        keep = KeptLines(rest, placed, saved.placed);
        if (keep == placed) keep = -1;
    }
    if (keep < 0 && !draw) return rest;
    RestoreLayout(saved);
    if (keep == 0) return text;
    if (keep > 0) {
        int64_t bottom = static_cast<int64_t>(saved.y) + static_cast<int64_t>(keep) * m.lineHeight;
        m_bottomLift = static_cast<int32_t>(m.bottom - bottom);
    }
    rest = LayoutParagraph(text, draw);
    m_bottomLift = 0;
    return rest;
}

bool TextRenderer::RenderConvertedPage(int32_t page, bool draw) {
    int32_t lineStart = m_stream->Tell();
    char* line = m_stream->ReadLine(nullptr, -1);
    int previous = LINE_NONE;
    while (line) {
        NoteLine(line, lineStart, draw);
        int32_t kind = 0;
        char* rest = ApplyControlCodes(line, &kind);
        int32_t afterCodes = lineStart + static_cast<int32_t>(rest - line);
        if (kind == CC_CHAPTER || kind == CC_MARK) {
            if (m_pagePlaced) {
                if (!TextRemains(afterCodes)) return false;
                if (!draw) RecordMark(kind, page + 1);
                m_stream->Seek(afterCodes);
                return true;
            }
            // At the top of the page: the page is the mark's, and goes on.
            if (!draw) RecordMark(kind, page);
            lineStart = afterCodes;
            line = rest;
            continue;
        }
        if (kind == CC_PICTURE || kind == CC_COVER) {
            char* code = rest;
            int placed = PlacePicture(code, draw, &rest);
            if (placed == PICTURE_NEXT_PAGE) {
                m_stream->Seek(lineStart + static_cast<int32_t>(code - line));
                return true;
            }
            if (placed == PICTURE_PAGE_END) return true;
            if (placed == PICTURE_LAST) return false;
            if (placed == PICTURE_PLACED) {
                // The block keeps its own gaps: what follows is spaced as
                // after a blank line.
                previous = LINE_BLANK;
                bool full = static_cast<int64_t>(NormalFont()->height) + m_lineSpace + m_y >
                            static_cast<int64_t>(m_height) - m_marginBottom;
                if (full) return EndPageAt(m_stream->Tell());
                lineStart = m_stream->Tell();
                line = m_stream->ReadLine(nullptr, -1);
                continue;
            }
            // A picture without a size is its description, as text.
        }
        // A heading's codes on a line with nothing to show make a blank
        // line, which is never kept with what follows nor moved on.
        bool blank = IsBlank(rest);
        bool heading = !blank && HasCode(line, rest, CC_HEADING);
        if (blank && !m_pagePlaced) {
            lineStart = m_stream->Tell();
            line = m_stream->ReadLine(nullptr, -1);
            continue;
        }
        // Only the first heading of a run looks ahead, over the whole run;
        // one that fails starts the next page, its codes read again there.
        // A run that began at the top of this page goes on here: no page
        // has more room for it.
        if (heading && m_pagePlaced && previous != LINE_HEADING) {
            if (previous == LINE_BODY) m_y += BodyLineHeight();
            if (!HeadingFits(rest)) {
                m_stream->Seek(lineStart);
                return true;
            }
        } else if (!heading && !blank && previous == LINE_HEADING) {
            m_y += BodyLineHeight() / 2;
        }
        char* end = heading || blank ? LayoutParagraph(rest, draw) : LayoutKept(rest, draw);
        if (!end) EndParagraphStyle();
        previous = heading ? LINE_HEADING : blank ? LINE_BLANK : LINE_BODY;
        // A paragraph of which nothing stays starts the next page whole.
        if (end)
            return EndPageAt(end == rest ? lineStart
                                         : lineStart + static_cast<int32_t>(end - line));
        bool full = static_cast<int64_t>(NormalFont()->height) + m_lineSpace + m_y >
                    static_cast<int64_t>(m_height) - m_marginBottom;
        if (full) return EndPageAt(m_stream->Tell());
        lineStart = m_stream->Tell();
        line = m_stream->ReadLine(nullptr, -1);
    }
    return false;
}

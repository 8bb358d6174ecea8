// Pages: laying out (and drawing) one page from its page-table entry, the
// control codes at the start of a line, and pagination one page per call.
#include "layout/textrenderer.h"

#include <stdlib.h>

#include "book/book.h"
#include "type/canvas.h"
#include "base/failure.h"

namespace {

const int ASSERT_LINE_GROW = 790;

}  // namespace

void TextRenderer::ApplyStyleCode(int code) {
    switch (code) {
        case CC_INDENT_OFF:
            m_style->indent = 0;
            break;
        case CC_INDENT_ON:
            m_style->indent = 1;
            break;
        case CC_ALIGN_LEFT:
            m_style->align = ALIGN_LEFT;
            break;
        case CC_ALIGN_CENTRE:
            m_style->align = ALIGN_CENTRE;
            break;
        case CC_ALIGN_RIGHT:
            m_style->align = ALIGN_RIGHT;
            break;
        case CC_FONTSET_0:
            m_style->fontSet = FontSetAt(0);
            break;
        case CC_FONTSET_1:
            m_style->fontSet = FontSetAt(1);
            break;
        case CC_FONTSET_2:
            m_style->fontSet = FontSetAt(2);
            break;
        case CC_INDENT_2:
        case CC_INDENT_3:
        case CC_INDENT_4:
            if (Converted()) m_style->indent = 2 + (code - CC_INDENT_2);
            break;
        case CC_PREFORMATTED:
        case CC_LIST_ITEM:
            if (Converted()) {
                m_paragraphKind = code;
                m_paragraphHang = -1;
                m_paragraphContinued = false;
            }
            break;
        default:
            break;  // a code without meaning: skipped with its escape
    }
}

char* TextRenderer::ApplyControlCodes(char* text, int32_t* kind) {
    char* p = text;
    while (*p == CTRL_ESCAPE) {
        // An escape that ends the text has no code byte: it is dropped.
        if (p[1] == 0) return p + 1;
        int code = static_cast<signed char>(p[1]);
        p += 2;
        if (code == CC_CHAPTER || code == CC_MARK) {
            *kind = code;
            return p;
        }
        // A picture's code stays for PlacePicture, which reads the line.
        if ((m_textCodes & TEXT_CODES_CONVERTED) && (code == CC_PICTURE || code == CC_COVER)) {
            *kind = code;
            return p - 2;
        }
        ApplyStyleCode(code);
    }
    return p;
}

// Marks beyond the capacity of their list are not recorded: the page still
// ends there, only chapter navigation does not reach it.
void TextRenderer::RecordMark(int32_t kind, int32_t page) {
    if (kind == CC_CHAPTER && m_chapterCount < CHAPTER_MAX) {
        m_chapterPages[m_chapterCount++] = page;
    } else if (kind == CC_MARK && m_markCount < MARK_MAX) {
        m_markPages[m_markCount++] = page;
    }
}

bool TextRenderer::LayOutPageFrom(PageEntry start, int32_t* end) {
    Relayout();
    m_pageOffsets[0] = start;
    bool more = RenderPage(1, false);
    *end = m_stream->Tell();
    return more;
}

bool TextRenderer::RenderPage(int32_t page, bool draw) {
    m_style = draw ? &m_drawStyle : &m_layoutStyle;
    m_y = 0;
    m_lineWCount = 0;
    m_lineWTotal = 0;
    m_lineHyphen = false;
    if (page < 1) page = 1;
    if (page > m_pageCount) page = m_pageCount;
    if (draw) m_currentPage = page;
    m_width = m_display->m_width;
    m_height = m_display->m_height;
    m_y = m_marginTop;

    PageEntry entry = m_pageOffsets[page - 1];
    UnpackEntry(entry, m_style);
    m_paragraphKind = 0;
    m_paragraphContinued = false;
    if (Converted() && (entry >> 26 & 3) == ALIGN_INSIDE_KIND) {
        RecallParagraph(static_cast<int32_t>(entry & PAGE_OFFSET_MASK));
    }
    m_stream->Seek(static_cast<int>(entry & PAGE_OFFSET_MASK));
    m_pagePlaced = false;
    if (draw) m_pagePictureCount = 0;
    if (m_textCodes & TEXT_CODES_CONVERTED) return RenderConvertedPage(page, draw);

    int lineStart = m_stream->Tell();
    char* line = m_stream->ReadLine(nullptr, -1);
    if (!line) return false;
    NoteLine(line, lineStart, draw);
    for (;;) {
        int32_t kind = 0;
        char* rest = ApplyControlCodes(line, &kind);
        if (kind == CC_CHAPTER || kind == CC_MARK) {
            if (!draw) RecordMark(kind, page + 1);
            m_stream->Seek(lineStart + static_cast<int>(rest - line));
            return true;
        }
        if (rest) rest = LayoutParagraph(rest, draw);
        if (!rest) {
            m_style->align = ALIGN_LEFT;
            m_style->fontSet = FontSetAt(0);
            m_paragraphKind = 0;
            m_paragraphContinued = false;
        }
        bool full = static_cast<int64_t>(NormalFont()->height) + m_lineSpace + m_y >
                    static_cast<int64_t>(m_height) - m_marginBottom;
        if (rest) {
            m_stream->Seek(lineStart + static_cast<int>(rest - line));
            return true;
        }
        if (full) return true;
        lineStart = m_stream->Tell();
        line = m_stream->ReadLine(nullptr, -1);
        if (!line) return false;
        NoteLine(line, lineStart, draw);
    }
}

// Pagination ends here without the text's end: the next page start cannot
// be stored (beyond 24 bits) or would not advance. Marks that point past
// the last page are dropped, so the lists only name pages that exist.
void TextRenderer::StopPagination() {
    m_complete = true;
    while (m_chapterCount > 0 && m_chapterPages[m_chapterCount - 1] > m_pageCount) {
        m_chapterCount--;
    }
    while (m_markCount > 0 && m_markPages[m_markCount - 1] > m_pageCount)
        m_markCount--;
}

int32_t TextRenderer::PaginateNext() {
    if (m_complete) return m_pageCount;
    if (m_pageCount >= m_pageCapacity) {
        int32_t capacity = m_pageCapacity * 2;
        void* grown = realloc(m_pageOffsets, capacity * sizeof(PageEntry));
        if (!grown) AssertFail("m_pageOffsets != 0", TEXTRENDERER_SOURCE, ASSERT_LINE_GROW);
        m_pageOffsets = static_cast<PageEntry*>(grown);
        m_pageCapacity = capacity;
    }
    if (!RenderPage(m_pageCount, false)) {
        m_complete = true;
        return m_pageCount;
    }
    int next = m_stream->Tell();
    int start = static_cast<int>(m_pageOffsets[m_pageCount - 1] & PAGE_OFFSET_MASK);
    if (next <= start || static_cast<uint32_t>(next) > PAGE_OFFSET_MASK) {
        StopPagination();
        return m_pageCount;
    }
    m_pageOffsets[m_pageCount] = PackEntry(static_cast<uint32_t>(next), m_layoutStyle);
    m_pageCount++;
    return m_pageCount;
}

// The renderer of one open book: construction, the page table and its
// packed entries, and the chapter lookup.
#include "layout/textrenderer.h"

#include <stdlib.h>

#include "base/failure.h"
#include "book/book.h"
#include "type/canvas.h"

const char* const TEXTRENDERER_SOURCE = ".\\src\\textrenderer";

int g_hyphenPos[HYPHEN_MAX];
int g_hyphenCount;

namespace {

const int ASSERT_LINE_TABLE = 51;

void ResetStyle(StyleState* style, Font** set0) {
    style->align = ALIGN_LEFT;
    style->fontSet = set0;
    style->fontIndex = 0;
    style->indent = 0;
}

}  // namespace

TextRenderer::TextRenderer(FontSlots* fonts, Canvas* display, ITextStream* stream) {
    m_pageCount = 1;
    m_pageCapacity = PAGE_TABLE_INITIAL;
    m_complete = false;
    m_align = 0;
    m_textCodes = 0;
    m_pictureSizes = nullptr;
    m_pictureCount = 0;
    m_pagePictureCount = 0;
    m_lineSpace = 100;
    m_fgCol = 0x000000;
    m_bgCol = 0xFFFFFF;
    m_indentFactor = 3;

    m_width = display->m_width;
    m_height = display->m_height;
    m_display = display;
    m_stream = stream;
    m_currentPage = 1;
    m_chapterCount = 0;
    m_markCount = 0;

    m_pageOffsets = static_cast<PageEntry*>(malloc(PAGE_TABLE_INITIAL * sizeof(PageEntry)));
    if (!m_pageOffsets) AssertFail("m_pageOffsets", TEXTRENDERER_SOURCE, ASSERT_LINE_TABLE);
    m_pageOffsets[0] = 0;
    m_marginLeft = m_marginRight = m_marginTop = m_marginBottom = 0;
    m_fonts = fonts;

    ResetStyle(&m_drawStyle, FontSetAt(0));
    ResetStyle(&m_layoutStyle, FontSetAt(0));
    m_style = &m_drawStyle;
    m_y = 0;
    m_lineWCount = 0;
    m_lineWTotal = 0;
    m_lineLeft = 0;
    m_lineRight = 0;
    m_pagePlaced = true;
    m_bottomLift = 0;
    m_markStart = m_markEnd = 0;
    m_lineText = m_lineTextEnd = nullptr;
    m_lineTextPos = 0;
    for (ByteAdvances& table : m_advances)
        table.font = nullptr;
    m_wordTables = true;
    m_lineHyphen = false;
    m_lineFixedWords = 0;
    m_paragraphKind = 0;
    m_paragraphHang = -1;
    m_paragraphContinued = false;
    m_wordJoined = false;
    SetPaletteRamp(m_bgCol, m_fgCol);
}

TextRenderer::~TextRenderer() {
    free(m_pageOffsets);
}

Font** TextRenderer::FontSetAt(int32_t setIndex) const {
    return *m_fonts + FONT_SET_SIZE * setIndex;
}

int32_t TextRenderer::SetIndex(const StyleState& style) const {
    long index = (style.fontSet - *m_fonts) / FONT_SET_SIZE;
    if (index < 0) return 0;
    return index > 2 ? 2 : static_cast<int32_t>(index);
}

// The set pointer reaches the fonts of the larger sizes behind it (switch
// bytes 5 to 8), but never past the twelfth slot.
int TextRenderer::FontCount() const {
    return FONT_SLOT_COUNT - FONT_SET_SIZE * SetIndex(*m_style);
}

Font* TextRenderer::NormalFont() const {
    return m_style->fontSet[0];
}

// Top byte: ((((indent x 4) | fontIndex) x 4 | align) x 4) | set for the
// values the four 2-bit fields hold; bit 2 of a font index goes to bit 31.
//
// In converted text the alignment ALIGN_INSIDE_KIND says that the page
// begins inside a left-aligned preformatted paragraph, list item or block
// indented deeper than one step, whose first line RenderPage then reads
// again (RecallParagraph).
PageEntry TextRenderer::PackEntry(uint32_t offset, const StyleState& style) const {
    int32_t align = style.align;
    bool recalled = m_paragraphKind != 0 || style.indent > 1;
    if (Converted() && recalled && align == ALIGN_LEFT) align = ALIGN_INSIDE_KIND;
    // An indent deeper than one step (converted text) is stored as on.
    uint32_t top = (style.indent != 0) << 6 | (style.fontIndex & 3) << 4 | (align & 3) << 2 |
                   SetIndex(style) | (style.fontIndex & 4) << 5;
    return top << 24 | (offset & PAGE_OFFSET_MASK);
}

void TextRenderer::UnpackEntry(PageEntry entry, StyleState* style) const {
    uint32_t top = entry >> 24;
    int32_t set = top & 3;
    style->fontSet = FontSetAt(set > 2 ? 2 : set);
    style->align = top >> 2 & 3;
    if (style->align == ALIGN_INSIDE_KIND && Converted()) style->align = ALIGN_LEFT;
    style->fontIndex = (top >> 4 & 3) | (top >> 5 & 4);
    style->indent = top >> 6 & 1;
}

void TextRenderer::SetMargins(const PageMargins& margins) {
    m_marginLeft = margins.left;
    m_marginRight = margins.right;
    m_marginTop = margins.top;
    m_marginBottom = margins.bottom;
}

void TextRenderer::SetLineSpace(int32_t lineSpace) {
    m_lineSpace = lineSpace;
}

void TextRenderer::SetAlignMode(int32_t mode) {
    m_align = mode;
}

void TextRenderer::SetColours(int32_t fgCol, int32_t bgCol) {
    m_fgCol = fgCol;
    m_bgCol = bgCol;
}

PageMargins TextRenderer::Margins() const {
    return PageMargins{m_marginLeft, m_marginRight, m_marginTop, m_marginBottom};
}

int32_t TextRenderer::LineSpace() const {
    return m_lineSpace;
}

void TextRenderer::SetTextCodes(uint32_t codes) {
    m_textCodes = codes;
}

uint32_t TextRenderer::TextCodes() const {
    return m_textCodes;
}

int32_t TextRenderer::AlignMode() const {
    return m_align;
}

int32_t TextRenderer::IndentFactor() const {
    return m_indentFactor;
}

int32_t TextRenderer::Width() const {
    return m_width;
}

int32_t TextRenderer::Height() const {
    return m_height;
}

// The stream is sought to the start as the restart has always done; the
// first page seeks there again in any case.
void TextRenderer::Relayout() {
    m_stream->Seek(0);
    m_width = m_display->m_width;
    m_height = m_display->m_height;
    m_chapterCount = 0;
    m_markCount = 0;
    m_pageCount = 1;
    m_complete = false;
}

int32_t TextRenderer::PageCount() const {
    return m_pageCount;
}

bool TextRenderer::Complete() const {
    return m_complete;
}

int32_t TextRenderer::CurrentPage() const {
    return m_currentPage;
}

void TextRenderer::SetCurrentPage(int32_t page) {
    m_currentPage = page < 1 ? 1 : page > m_pageCount ? m_pageCount : page;
}

PageEntry TextRenderer::PageEntryAt(int32_t page) const {
    if (page < 1) page = 1;
    if (page > m_pageCount) page = m_pageCount;
    return m_pageOffsets[page - 1];
}

int32_t TextRenderer::PageStart(int32_t page) const {
    return static_cast<int32_t>(PageEntryAt(page) & PAGE_OFFSET_MASK);
}

// Page starts only grow, so the page is found by halving the known pages.
int32_t TextRenderer::PageOfOffset(int32_t offset) const {
    int32_t low = 1, high = m_pageCount;
    while (low < high) {
        int32_t middle = low + (high - low + 1) / 2;
        if (PageStart(middle) <= offset) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

int32_t TextRenderer::ChapterCount() const {
    return m_chapterCount;
}

int32_t TextRenderer::ChapterPage(int32_t chapter) const {
    if (chapter < 1 || chapter > m_chapterCount) return -1;
    return m_chapterPages[chapter - 1];
}

int32_t TextRenderer::SecondaryMarkCount() const {
    return m_markCount;
}

int32_t TextRenderer::SecondaryMarkPage(int32_t mark) const {
    if (mark < 1 || mark > m_markCount) return -1;
    return m_markPages[mark - 1];
}

void TextRenderer::SetMark(int32_t start, int32_t end) {
    m_markStart = start;
    m_markEnd = end;
}

int32_t TextRenderer::MarkStart() const {
    return m_markStart;
}

int32_t TextRenderer::MarkEnd() const {
    return m_markEnd;
}

ITextStream* TextRenderer::Stream() const {
    return m_stream;
}

int32_t TextRenderer::CurrentChapter() const {
    if (m_chapterCount < 1) return 0;
    int32_t i = 0;
    while (i < m_chapterCount && m_currentPage >= m_chapterPages[i])
        i++;
    return i;
}

// The layout engine of one open book: line breaking and justification,
// pagination into a page table, drawing pages, and the page index file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "type.h"

struct Display;
class ITextStream;

enum Align {
    ALIGN_LEFT = 0,
    ALIGN_RIGHT = 1,
    ALIGN_CENTRE = 2,
    ALIGN_JUSTIFIED = 5,  // renderer-wide: justify full lines of left-aligned paragraphs
};

const char CTRL_ESCAPE = 0x0B;

enum ControlCode {
    CC_INDENT_OFF = 1,
    CC_INDENT_ON = 2,
    CC_ALIGN_LEFT = 16,
    CC_ALIGN_CENTRE = 17,
    CC_ALIGN_RIGHT = 18,
    CC_FONTSET_0 = 22,
    CC_FONTSET_1 = 23,
    CC_FONTSET_2 = 24,
    CC_CHAPTER = 33,
    CC_MARK = 34,
};

const int LINE_WORDS_MAX = 128;
const int HYPHEN_MAX = 16;
const int CHAPTER_MAX = 200;
const int MARK_MAX = 8;
const int PAGE_TABLE_INITIAL = 32;
const uint32_t PAGE_OFFSET_MASK = 0xFFFFFF;  // page starts are 24-bit positions
const int INDEX_VERSION = 2;
const int INDEX_NAME_MAX = 32;  // stored font name, terminator included

struct StyleState {
    int32_t align;
    Font** fontSet;  // one of the three sets inside the font slots
    int32_t fontIndex;
    int32_t indent;
};

typedef uint32_t PageEntry;  // offset in bits 0-23, style byte in 24-31

extern int g_hyphenPos[HYPHEN_MAX];
extern int g_hyphenCount;

class TextRenderer {
public:
    StyleState m_drawStyle;
    StyleState m_layoutStyle;
    StyleState* m_style;
    int32_t m_width;
    int32_t m_height;
    int32_t m_pageCount;
    int32_t m_pageCapacity;
    PageEntry* m_pageOffsets;
    bool m_complete;
    int32_t m_marginLeft;
    int32_t m_marginRight;
    int32_t m_marginTop;
    int32_t m_marginBottom;
    int32_t m_align;
    int32_t m_lineSpace;
    int32_t m_fgCol;
    int32_t m_bgCol;
    int32_t m_y;
    int32_t m_lineWCount;
    int32_t m_lineWTotal;
    const char* m_lineWText[LINE_WORDS_MAX];
    int32_t m_lineWWidth[LINE_WORDS_MAX];
    int32_t m_lineLeft;
    int32_t m_lineRight;
    int32_t m_indentFactor;
    int32_t m_currentPage;
    FontSlots* m_fonts;
    ITextStream* m_stream;
    Display* m_display;
    int32_t m_chapterCount;
    int32_t m_chapterPages[CHAPTER_MAX];
    int32_t m_markCount;
    int32_t m_markPages[MARK_MAX];

    TextRenderer(FontSlots* fonts, Display* display, ITextStream* stream);
    ~TextRenderer();

    // Lays out the last known page without drawing and records where the
    // next one starts, or sets m_complete. Returns m_pageCount.
    int32_t PaginateNext();
    // Lays out (and with draw, draws) page, clamped to the known pages.
    // True when the page ended before the end of the text.
    bool RenderPage(int32_t page, bool draw);
    int32_t CurrentChapter() const;
    // Takes over a stored pagination when it matches the fonts and the
    // geometry; always closes file.
    bool LoadIndex(FILE* file);
    bool SaveIndex(const char* path);

    char* LayoutParagraph(char* text, bool draw);
    void AddWord(int32_t width, const char* text);
    void FlushLine();
    char* ApplyControlCodes(char* text, int32_t* kind);

    PageEntry PackEntry(uint32_t offset, const StyleState& style) const;
    void UnpackEntry(PageEntry entry, StyleState* style) const;
};

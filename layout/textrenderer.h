// The layout engine of one open book: line breaking and justification,
// pagination into a page table, drawing pages, and the page index file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/codes.h"
#include "type/type.h"

struct Canvas;
class ITextStream;

enum Align {
    ALIGN_LEFT = 0,
    ALIGN_RIGHT = 1,
    ALIGN_CENTRE = 2,
    ALIGN_JUSTIFIED = 5,  // renderer-wide: justify full lines of left-aligned paragraphs
};

const int LINE_WORDS_MAX = 128;
const int HYPHEN_MAX = 16;
const int CHAPTER_MAX = 200;
const int MARK_MAX = 8;
const int PAGE_TABLE_INITIAL = 32;
const uint32_t PAGE_OFFSET_MASK = 0xFFFFFF;  // page starts are 24-bit positions
const int INDEX_VERSION = 2;
const int INDEX_NAME_MAX = 32;  // stored font name, terminator included
// m_y never falls below Y_FLOOR (nor rises above -Y_FLOOR), whatever the line height.
const int32_t Y_FLOOR = -(1 << 30);
const int INDEX_DELTA_LIMIT = 0xFF00;  // a delta word's high byte must not read as a style word
// The mark's band: this far (in 256ths) from the background to the text
// colour; the marked glyphs are drawn through a ramp that starts there.
const int MARK_BAND_SHADE = 64;

// The source path that the renderer's assertions name.
extern const char* const TEXTRENDERER_SOURCE;

struct StyleState {
    int32_t align;
    Font** fontSet;  // one of the three sets inside the font slots
    int32_t fontIndex;
    int32_t indent;
};

// Offset in bits 0-23, then the style byte: set index (24-25), align
// (26-27), font index (28-29), indent (30). Bit 31, which an indent of 0 or
// 1 never uses, holds bit 2 of the font index, so that indexes 4 to 7 (the
// switch bytes 5 to 8) survive a page boundary.
typedef uint32_t PageEntry;

// Line metrics of the active font set: the gap between words (the normal
// font's width), the line height (its height + line space), the width
// available to the words of a line, and the bottom a line must not pass.
struct LineMetrics {
    int32_t gap;
    int32_t lineHeight;
    int32_t avail;
    int32_t bottom;
};

struct ParagraphState;

// The '-' bytes of the word being placed, as offsets from its first byte,
// in text order; rebuilt for every word. Beyond HYPHEN_MAX the last ones
// are kept.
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
    Canvas* m_display;
    int32_t m_chapterCount;
    int32_t m_chapterPages[CHAPTER_MAX];
    int32_t m_markCount;
    int32_t m_markPages[MARK_MAX];
    // False from the start of a page until a line holding text (or a whole
    // paragraph) has been finished on it: until then the page-full tests
    // do not apply, so a page too short for a line still takes one and
    // every page consumes text.
    bool m_pagePlaced;
    // Terminators written into the paragraph text after the words of the
    // line being built, and the bytes they replaced (null: nothing to put
    // back); FlushLine restores them.
    char* m_lineWEnd[LINE_WORDS_MAX];
    char m_lineWSaved[LINE_WORDS_MAX];
    // The marked text (a search match): stream positions [m_markStart,
    // m_markEnd), drawn on a band; nothing is marked while they are equal.
    // While a page is drawn with a mark, the line being laid out: its bytes
    // in the stream's line buffer and the stream position of the first.
    int32_t m_markStart;
    int32_t m_markEnd;
    const char* m_lineText;
    const char* m_lineTextEnd;
    int32_t m_lineTextPos;
    // The advance tables of the twelve font slots for measuring words, and
    // whether words are measured through them (true) or each through
    // DrawText; both give the same widths, so the pages never differ.
    ByteAdvances m_advances[FONT_SLOT_COUNT];
    bool m_wordTables;

    // Borrows the fonts (every slot must hold a font), the display and the
    // stream, which must outlive the renderer. Sets the colour ramp.
    TextRenderer(FontSlots* fonts, Canvas* display, ITextStream* stream);
    ~TextRenderer();

    // Lays out the last known page without drawing and records where the
    // next one starts, or sets m_complete. Returns m_pageCount.
    // Every call that returns with m_complete false has consumed at least
    // one byte; pagination stops (m_complete) at the end of the text, at a
    // page start that a 24-bit offset cannot hold, or if the stream stops
    // advancing.
    int32_t PaginateNext();
    // Lays out (and with draw, draws) page, clamped to the known pages.
    // True when the page ended before the end of the text; the stream then
    // stands at the first byte the page did not consume.
    bool RenderPage(int32_t page, bool draw);
    int32_t CurrentChapter() const;
    // Takes over a stored pagination when it matches the fonts and the
    // geometry; always closes file. Any fault of the file (early end, bad
    // counts, offsets that go backwards or pass the stream's length) is a
    // mismatch: false, and the renderer is left exactly as it was.
    bool LoadIndex(FILE* file);
    // Writes the index of a complete pagination through a temporary file
    // renamed over path, so path is never left half written. False when
    // pagination is not complete or the table cannot be represented (a page
    // of INDEX_DELTA_LIMIT bytes or more, a font name of INDEX_NAME_MAX
    // bytes or more); true otherwise, also when the file cannot be written.
    bool SaveIndex(const char* path);

    // Places one paragraph below m_y; returns where the next page must
    // continue, or null when the whole paragraph was placed. The text is
    // modified while words are drawn and restored afterwards.
    char* LayoutParagraph(char* text, bool draw);
    void AddWord(int32_t width, const char* text);
    void FlushLine();
    // Draws word i of the line at x; the part of it inside the mark goes on
    // a band that reaches on to nextX when the mark goes on to the next
    // word. Unmarked text is drawn exactly as without a mark.
    void DrawWord(int32_t i, int32_t x, int32_t nextX);
    void NoteLine(const char* line, int32_t position, bool draw);
    // Applies the run of control codes at the start of text to the active
    // style; stops after a chapter or secondary mark (setting *kind). An
    // escape byte with no code byte after it is dropped.
    char* ApplyControlCodes(char* text, int32_t* kind);

    PageEntry PackEntry(uint32_t offset, const StyleState& style) const;
    void UnpackEntry(PageEntry entry, StyleState* style) const;

    // Helpers of the layout.
    int32_t SetIndex(const StyleState& style) const;  // 0 to 2
    Font** FontSetAt(int32_t setIndex) const;
    int FontCount() const;  // fonts reachable from the active set
    Font* NormalFont() const;
    LineMetrics Metrics();  // also sets m_lineLeft and m_lineRight
    bool PageFull(const LineMetrics& metrics) const;
    void NextLine(const LineMetrics& metrics);  // m_y += lineHeight, held above Y_FLOOR
    int32_t Measure(char* start, char* end, int32_t* fontIndex) const;
    char* ScanWord(char* start, char* end) const;
    ByteAdvances* AdvancesFor(ParagraphState& p, int32_t fontIndex);
    ByteAdvances* CheckedAdvances(ParagraphState& p, int32_t entry);
    bool ScanAndMeasure(ParagraphState& p, char** wordEnd, int32_t* width, int32_t* indexAfter);
    char* CutPoint(char* start, char* wordEnd, int32_t avail, int32_t* fontIndex,
                   int32_t* width) const;
    int PlaceWord(ParagraphState& p, char* wordEnd, int32_t width, int32_t indexAfter);
    int SplitAtHyphen(ParagraphState& p, char* wordEnd, int32_t width, int32_t indexAfter);
    int CutWord(ParagraphState& p, char* wordEnd);
    void Commit(ParagraphState& p, char* end, int32_t width, int32_t indexAfter);
    void EndLine(ParagraphState& p);
    void ApplyStyleCode(int code);
    void RecordMark(int32_t kind, int32_t page);
    void StopPagination();
};

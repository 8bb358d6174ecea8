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

// In the page entries of converted text only: the page begins inside a
// left-aligned preformatted paragraph or list item (see PackEntry).
const int32_t ALIGN_INSIDE_KIND = 3;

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
// Page breaking of converted text. A heading is kept with what follows it
// by looking ahead at most this many lines (the headings of a run, blank
// lines, the first paragraph); a longer run is taken as kept, so the look
// costs a few lines, never the rest of a book of headings.
const int KEEP_AHEAD_LINES = 8;
// A line read ahead holds as many bytes as a stream's own line buffer
// (book/book.h LINE_BUFFER_SIZE); a longer one is measured in pieces.
const int KEEP_LINE_MAX = 8192;
// Converted text: at most this many lines in a row end in a hyphen (a
// break point taken or a word split after its '-'); the next line then ends
// at a space, unless its word is wider than a line.
const int HYPHEN_RUN_MAX = 2;
// The longest paragraph whose lines break between Chinese or Japanese
// characters: a stream's line (LINE_BUFFER_SIZE) and its terminator. A
// longer one (which no stream gives) breaks at spaces alone.
const int CJK_PARAGRAPH_MAX = 8192;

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

// A picture's pixel size, as the book's picture table gives it.
struct PictureSize {
    int32_t width;
    int32_t height;
};

// A picture block of the page drawn last: picture number, and the box it is
// drawn in (logical page pixels, top left corner and size).
// A picture's description kept with its block, cut at a character to fit:
// the viewer shows it in brackets when the picture cannot be decoded.
const int PAGE_PICTURE_DESCRIPTION_MAX = 128;

struct PagePicture {
    int32_t number;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    char description[PAGE_PICTURE_DESCRIPTION_MAX];  // terminated; may be empty
};

// What the layout did with a picture line.
enum PictureResult {
    PICTURE_PLACED = 0,     // the block is on the page
    PICTURE_NEXT_PAGE = 1,  // it starts the next page: the stream goes back to its code
    PICTURE_PAGE_END = 2,   // the cover: placed, and its page ends after it
    PICTURE_AS_TEXT = 3,    // no size for its number: its description is laid out as text
    PICTURE_LAST = 4,       // placed, and the text ends after it: no page follows
};

const int PAGE_PICTURES_MAX = 32;  // blocks of one page recorded for drawing
// A picture is never drawn larger than this many times its own size; the
// cover fills the page whatever its size.
const int32_t PICTURE_SCALE_MAX = 2;

// The page margins in pixels, in the order the page index names them.
struct PageMargins {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

// The word spaces of the justified lines drawn while a renderer counts them
// (TextRendererProbe::CountJustifiedLines, for the benchmarks): lines
// stretched to both margins, those whose spaces pass twice the natural
// space, and the sum of their spaces over the natural space.
struct JustifiedLines {
    long lines = 0;
    long wide = 0;
    double stretch = 0;

    void Count(int32_t spare, int32_t gaps, int32_t natural) {
        double ratio = natural > 0 ? (double)spare / gaps / natural : 0;
        lines++;
        stretch += ratio;
        if (ratio > 2) wide++;
    }
};

// The layout engine of one open book. Its state changes only through the
// operations below; the one narrow way around them, for tests and fuzz
// targets alone, is TextRendererProbe (layout/textrenderer_probe.h).
class TextRenderer {
public:
    // Borrows the fonts (every slot must hold a font), the display and the
    // stream, which must outlive the renderer. Knows one page, starting at
    // 0 in the default style. Sets the colour ramp; stops the program
    // through AssertFail when the page table cannot be allocated.
    TextRenderer(FontSlots* fonts, Canvas* display, ITextStream* stream);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Page settings. The margins and the line space decide where lines
    // break: set them before the first PaginateNext and before LoadIndex,
    // which compares the stored geometry with them, or call Relayout after
    // changing them. The line space is the extra pixels between lines.
    void SetMargins(const PageMargins& margins);
    void SetLineSpace(int32_t lineSpace);
    // 0, or ALIGN_JUSTIFIED to justify the full lines of left-aligned
    // paragraphs. Breaks do not depend on it: it takes effect on the next
    // page drawn and leaves the page table and the index valid.
    void SetAlignMode(int32_t mode);
    // The TEXT_CODES_* bits (base/codes.h) of the codes the text carries
    // beyond the ones every book may hold: the converted-text codes are read
    // only when TEXT_CODES_CONVERTED is set, and are otherwise passed over as
    // before. Converted text also breaks its pages by the rules of
    // layout/textrenderer_keep.cpp: headings spaced and kept with what
    // follows, widows and orphans, no blank page (a mark at the top of a
    // page is that page's; a page that only blank lines and marks would
    // follow is the last). 0 at construction; set it before the first
    // PaginateNext and before LoadIndex, or call Relayout after changing it.
    void SetTextCodes(uint32_t codes);
    uint32_t TextCodes() const;
    // The sizes of a converted book's pictures by number (borrowed: they
    // must outlive the renderer or be replaced; null for none). A picture
    // line (CC_PICTURE, CC_COVER) is laid out as a block from these sizes
    // alone, so pagination decodes nothing; a number without a size lays
    // out its description as text. Set it before the first PaginateNext
    // and before LoadIndex, or call Relayout after changing it.
    void SetPictures(const PictureSize* sizes, int32_t count);
    const PictureSize* Pictures() const { return m_pictureSizes; }
    int32_t PictureCount() const { return m_pictureCount; }
    // The picture blocks of the page drawn last, in text order, for the
    // caller to draw over it; at most PAGE_PICTURES_MAX.
    int32_t PagePictureCount() const;
    const PagePicture& PagePictureAt(int32_t i) const;
    // Text and background colours, 0xRRGGBB, for the next page drawn (the
    // mark's band is shaded between them). The colour ramp is not set here:
    // it stays the caller's until a page with a mark is drawn.
    void SetColours(int32_t fgCol, int32_t bgCol);
    PageMargins Margins() const;
    int32_t LineSpace() const;
    int32_t AlignMode() const;
    // The width of one block-indent level, in widths of the normal font.
    int32_t IndentFactor() const;
    // The page size, as last taken from the display (at construction, by
    // Relayout and at the start of every RenderPage).
    int32_t Width() const;
    int32_t Height() const;

    // Lays out the last known page without drawing and records where the
    // next one starts, or sets Complete(). Returns PageCount().
    // Every call that returns incomplete has consumed at least one byte;
    // pagination completes at the end of the text, at a page start that a
    // 24-bit offset cannot hold, or if the stream stops advancing. Stops
    // the program through AssertFail when the page table cannot grow.
    int32_t PaginateNext();
    // Starts pagination again from the top for the display's current size
    // (after a rotation or a resize, or a change of the page settings): one
    // page known, incomplete, no chapters and no secondary marks. The page
    // table keeps its allocation; the current page stays until a page is
    // drawn. Lays out nothing: the next PaginateNext does.
    void Relayout();
    // Lays out (and with draw, draws, making it current) page, clamped to
    // the known pages. True when the page ended before the end of the text;
    // the stream then stands at the first byte the page did not consume.
    bool RenderPage(int32_t page, bool draw);
    // Starts over as Relayout does, but with the one known page beginning
    // at start (a packed entry, for example of another renderer's table over
    // the same text), lays that page out without drawing and sets *end to
    // the stream position after it. Returns what RenderPage returns.
    bool LayOutPageFrom(PageEntry start, int32_t* end);

    // The page table: PageCount() pages known so far (at least one), all of
    // them once Complete(). A page number outside 1 to PageCount() is
    // clamped to it.
    int32_t PageCount() const;
    bool Complete() const;
    // The page drawn last, or the one a loaded index stored; 1 before both.
    int32_t CurrentPage() const;
    // Makes page (clamped to the known pages) the current one without
    // drawing it: the page a reader has moved to before its frame is drawn.
    void SetCurrentPage(int32_t page);
    // Where page begins: its packed entry, and the stream position alone.
    PageEntry PageEntryAt(int32_t page) const;
    int32_t PageStart(int32_t page) const;
    // The last known page that starts at or before offset (page 1 for any
    // offset before the second page). Only final once a page after it is
    // known or pagination is complete.
    int32_t PageOfOffset(int32_t offset) const;

    // Chapters, numbered from 1, in text order, as far as pagination has
    // met their marks (all of them once complete or loaded).
    int32_t ChapterCount() const;
    // The first page of chapter, or -1 when there is no such chapter.
    int32_t ChapterPage(int32_t chapter) const;
    // The number of the chapter holding the current page; 0 before the
    // first chapter or when there are none.
    int32_t CurrentChapter() const;
    // The pages that follow secondary marks, numbered from 1 in text order;
    // met during pagination only (a loaded index does not hold them).
    int32_t SecondaryMarkCount() const;
    // The page after secondary mark, or -1 when there is no such mark.
    int32_t SecondaryMarkPage(int32_t mark) const;

    // The mark (a search match): stream positions [start, end) drawn on a
    // band on the pages drawn afterwards; nothing is marked while start is
    // not below end, and a page the mark does not reach is drawn as without
    // it.
    void SetMark(int32_t start, int32_t end);
    int32_t MarkStart() const;
    int32_t MarkEnd() const;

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

    // Font set 0, 1 or 2 of the borrowed fonts.
    Font** FontSetAt(int32_t setIndex) const;
    // The borrowed stream. The renderer seeks it before every page it lays
    // out, so a caller may read it between pages.
    ITextStream* Stream() const;

private:
    friend struct TextRendererProbe;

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
    uint32_t m_textCodes;
    const PictureSize* m_pictureSizes;
    int32_t m_pictureCount;
    PagePicture m_pagePictures[PAGE_PICTURES_MAX];
    int32_t m_pagePictureCount;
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
    // Converted text: the line being built ends at a break point, so a
    // hyphen follows its last word (whose width holds it).
    bool m_lineHyphen;
    // The first words of the line being built that keep their natural gap
    // when it is justified (the first-line indent, a list item's marker).
    int32_t m_lineFixedWords;
    // Converted text: the paragraph being laid out is preformatted or a list
    // item (CC_PREFORMATTED, CC_LIST_ITEM; 0 for neither), the hang of a
    // list item's later lines in pixels (-1 until its first line is seen),
    // and whether the page began inside it, past its first line.
    int32_t m_paragraphKind;
    int32_t m_paragraphHang;
    bool m_paragraphContinued;
    // Set through the probe only (the benchmarks): every justified line
    // drawn is counted into it.
    JustifiedLines* m_justifiedLines = nullptr;
    // A paragraph with Chinese or Japanese characters: libunibreak's answer
    // for each byte of it (LINEBREAK_*: may a line break after it?), and
    // whether each word of the line being built is joined to the next
    // without a gap (a break between two characters), as is the one placed.
    char m_cjkBreaks[CJK_PARAGRAPH_MAX];
    bool m_lineWJoined[LINE_WORDS_MAX];
    bool m_wordJoined;

    // Places one paragraph below m_y; returns where the next page must
    // continue, or null when the whole paragraph was placed. The text is
    // modified while words are drawn and restored afterwards.
    char* LayoutParagraph(char* text, bool draw);
    // Appends a word to the line being built; stops the program through
    // AssertFail when the line would hold LINE_WORDS_MAX words.
    void AddWord(int32_t width, const char* text);
    void FlushLine();
    // Draws word i of the line at x; the part of it inside the mark goes on
    // a band that reaches on to nextX when the mark goes on to the next
    // word. Unmarked text is drawn exactly as without a mark.
    void DrawWord(int32_t i, int32_t x, int32_t nextX);
    // DrawWord for FlushLine: a word joined to the next is terminated in
    // place while it is drawn.
    void DrawLineWord(int32_t i, int32_t x, int32_t nextX);
    void NoteLine(const char* line, int32_t position, bool draw);
    // Applies the run of control codes at the start of text to the active
    // style; stops after a chapter or secondary mark (setting *kind). An
    // escape byte with no code byte after it is dropped.
    char* ApplyControlCodes(char* text, int32_t* kind);

    PageEntry PackEntry(uint32_t offset, const StyleState& style) const;
    void UnpackEntry(PageEntry entry, StyleState* style) const;

    // Helpers of the layout.
    int32_t SetIndex(const StyleState& style) const;  // 0 to 2
    int FontCount() const;                            // fonts reachable from the active set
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
    // Places the picture block whose line starts at code (its escape);
    // returns a PictureResult (textrenderer_pictures.cpp) and, for one laid
    // out as text, its description in *text.
    int PlacePicture(char* code, bool draw, char** text);
    enum { NEXT_NONE, NEXT_LINE, NEXT_CAPTION };
    int PeekNextLine();
    void RecordPicture(int32_t number, int32_t x, int32_t y, int32_t width, int32_t height,
                       const char* description);
    void RecordMark(int32_t kind, int32_t page);

    // Converted text (textrenderer_breaks.cpp and the break rule of
    // textrenderer_layout.cpp).
    bool Converted() const { return (m_textCodes & TEXT_CODES_CONVERTED) != 0; }
    int BreakInWord(ParagraphState& p, char* wordEnd, int32_t width);
    int32_t MeasurePiece(ParagraphState& p, char* start, char* end, int32_t* fontIndex);
    int32_t ParagraphHyphen(ParagraphState& p, int32_t fontIndex);
    // The width of [start, end) as drawn: Measure, the break points left out.
    int32_t MeasureSpan(char* start, char* end, int32_t* fontIndex) const;
    // DrawText over a run held in place, the break points of converted text
    // left out (they have no width and no glyph).
    int32_t DrawRun(int y, char* text, int32_t* fontIndex, int x) const;
    // The hyphen that ends a line at a break point, in the font in force,
    // drawn so that it ends at right.
    int32_t HyphenWidth(int32_t fontIndex) const;
    void DrawHyphen(int32_t right);
    // The gap between the words of the line: the normal font's space, the
    // fixed font's in a preformatted paragraph.
    int32_t LineGap() const;
    // A page that starts at offset inside a paragraph of converted text
    // takes the paragraph's kind (and a list item's hang) from its first
    // line, read again; leaves the stream anywhere.
    void RecallParagraph(int32_t offset);
    // The hang of a list item whose first line (after its codes) is text.
    int32_t ListHang(char* text) const;
    // The start of a paragraph of converted text: its gap, the indent and
    // marker that keep their width, the hang of a list item.
    void StartConverted(ParagraphState& p, char* text);
    // Fills m_cjkBreaks for a paragraph of converted text that holds
    // Chinese or Japanese characters (and is shorter than
    // CJK_PARAGRAPH_MAX); false, and nothing done, for any other.
    bool FindCjkBreaks(const char* text, size_t length);
    // The next word of such a paragraph: up to its space, as ScanWord
    // finds it, or up to the first break between characters inside it.
    char* NextCjkWord(ParagraphState& p);
    void HangLines(ParagraphState& p);
    void StopPagination();

    // Page breaking of converted text (layout/textrenderer_keep.cpp).
    // What a layout trial changes, put back after it.
    struct LayoutState {
        int32_t y;
        bool placed;
        StyleState style;
        int32_t paragraphKind;
        int32_t paragraphHang;
        bool paragraphContinued;
    };
    LayoutState SaveLayout() const;
    void RestoreLayout(const LayoutState& state);
    bool RenderConvertedPage(int32_t page, bool draw);
    bool EndPageAt(int32_t position);
    bool TextRemains(int32_t position);
    int32_t CountLines(char* text, int32_t cap);
    int32_t LinesBelow(int64_t y, const LineMetrics& metrics) const;
    int32_t BodyLineHeight() const;
    bool HeadingFits(char* text);
    char* LayoutKept(char* text, bool draw);
    int32_t KeptLines(char* rest, int32_t placed, bool pagePlaced);
    void EndParagraphStyle();

    // Pixels the page's bottom is raised by for the paragraph being laid
    // out (a break moved earlier to keep a widow company); 0 otherwise.
    int32_t m_bottomLift;
    // A line read ahead of the one being laid out.
    char m_aheadLine[KEEP_LINE_MAX];
};

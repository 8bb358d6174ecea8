// The text builder: the one writer of the viewer's text that every reader
// of another format feeds. Readers describe blocks (paragraphs, headings,
// breaks, rules), inline styles and chapter starts; the builder writes
// UTF-8 lines ending in LF with the viewer's control codes and font-switch
// bytes, and keeps every rule of that text:
//
//   line start   0B 01 / 0B 02   block indent off / on (kept across lines)
//                0B 10/11/12     left / centre / right (this line only)
//                0B 16/17/18     font size 0 / 1 / 2 (this line only)
//                0B 21           chapter mark (ends the page)
//                0B 2B n desc    picture number n (decimal), its description after a space
//                0B 3C n desc    the same for the book's cover (the first line, alone)
//                0B 2C           a picture's caption (each line of it, before its alignment)
//   in a line    01 02 03 04     normal / italic / bold / fixed font
//
// - Every line ends in the normal font, so a style never leaks into the
//   next paragraph; where a style spans a line end it is closed before it
//   and opened again after it.
// - Text is decoded as UTF-8: an invalid sequence becomes U+FFFD; C0
//   controls other than tab, LF and CR, DEL, C1 controls, soft hyphens,
//   zero-width spaces, variation selectors and byte-order marks are dropped; tab, CR and LF are
//   white space. Outside preformatted runs white space collapses to one
//   space, and none starts or ends a line.
// - A line holds at most TEXT_LINE_MAX bytes with its LF, so it fits the
//   line buffer of every book the viewer reads (PalmDoc's is the smallest).
//   A longer paragraph continues on further lines with the same alignment,
//   size and style, cut at its last space before the bound (in the middle
//   of a word only when the word alone is longer).
// - Chapter marks are requests: one is written only before text, never
//   before the first text, and at most TEXT_CHAPTERS_MAX in all. Between
//   two marks there is always body text, text added outside SetHeading:
//   a run of headings (a part's title, then its first chapter's) shares
//   one page, and the headings at the start of a book share page 1.
// - A body paragraph (one of running prose, as <p>) that follows another
//   directly, at the same block indent, begins with a tab: the viewer sets
//   its first line in by an indent, as books mark paragraphs. No paragraph
//   after a heading, a chapter start, a blank line, a rule, a list item or
//   a verse line is set in.
// - The text is at most TEXT_MAX bytes; a paragraph that would pass it is
//   left out with everything after it, and Truncated() says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/import.h"

// Fonts of a size, in the order of the switch bytes 1 to 4.
enum TextFont {
    TEXT_FONT_INHERIT = -1,  // keep the enclosing run's font (PushFont)
    TEXT_FONT_NORMAL = 0,
    TEXT_FONT_ITALIC = 1,
    TEXT_FONT_BOLD = 2,
    TEXT_FONT_FIXED = 3,
};

enum TextAlign {
    TEXT_LEFT = 0,
    TEXT_CENTRE = 1,
    TEXT_RIGHT = 2,
};

const size_t TEXT_MAX = 0xFFFFFF;  // the viewer's page starts are 24-bit positions
const size_t TEXT_LINE_MAX = 4095;
const int TEXT_CHAPTERS_MAX = 200;  // the viewer's page table keeps this many chapter starts
const int TEXT_STYLE_DEPTH_MAX = 256;  // deeper font pushes nest without effect

const size_t TEXT_LABEL_MAX = 1024;  // bytes of a cleaned title or author

// A title or an author as one line of sound UTF-8: decoded and cleaned as
// text is (invalid sequences become U+FFFD, control and invisible
// characters go), white space collapsed and trimmed, at most most bytes,
// cut between characters.
std::string CleanLabel(const std::string& label, size_t most = TEXT_LABEL_MAX);

class TextBuilder {
public:
    explicit TextBuilder(size_t textMax = TEXT_MAX);

    // Starts a paragraph (ending an open one). Size is the viewer's font
    // size 0 (body) to 2 (largest); the alignment and size hold for every
    // line of the paragraph. Prose marks a paragraph of running text, whose
    // first line is set in after another such paragraph (left-aligned, size
    // 0, not a heading).
    void BeginParagraph(TextAlign align = TEXT_LEFT, int size = 0, bool prose = false);
    // Ends the open paragraph; a paragraph without text leaves no line.
    void EndParagraph();
    // Text of the open paragraph (one is opened with the defaults when
    // none is), decoded and cleaned as described above.
    void AddText(const char* bytes, size_t length);
    void AddText(const std::string& text) { AddText(text.data(), text.size()); }
    // A forced line end (<br>): the paragraph goes on in a new line with
    // its alignment, size and style. Nothing at the start of a paragraph.
    void LineBreak();
    // An empty line of its own (FB2 <empty-line/>). Never before the first
    // text or right after a chapter start.
    void BlankLine();
    // A centred line of its own that separates scenes (<hr>).
    void Rule();
    // A line of its own for picture number (of ImportedBook::pictures),
    // keeping its description (cleaned, at most TEXT_LABEL_MAX bytes) for
    // the search. The picture is body text: a chapter may start after it.
    void Picture(int number, const std::string& description);
    // The book's cover: the first line of the text, only before any text.
    // A Picture of the same number before the first text after it is the
    // cover's own page in the book and is left out.
    void Cover(int number, const std::string& description);
    // The next paragraph is the caption of the picture just written: a
    // centred paragraph, each line marked as a caption; after anything but
    // a picture, a centred paragraph only.
    void BeginCaption();

    // Preformatted runs keep their spaces and line ends (<pre>).
    void PushPreformatted();
    void PopPreformatted();
    // Block indents nest; the viewer's indent is on while any is open.
    void PushIndent();
    void PopIndent();
    // Inline fonts nest; the innermost font that is not TEXT_FONT_INHERIT is the
    // one in force.
    void PushFont(TextFont font);
    void PopFont();

    // The next paragraph begins a run of its own and is not set in (a note
    // moved to the end of its document).
    void BreakRun() { m_afterProse = false; }
    // Asks for a chapter mark before the next text.
    void MarkChapter();
    // Text added while this is on belongs to a heading, not the body.
    void SetHeading(bool heading) { m_heading = heading; }

    // Makes room for about bytes of text (at most the bound) at once, so
    // that a large book grows its text without copies; room that the text
    // never fills is not touched.
    void Reserve(size_t bytes);

    // Ends the open paragraph and hands the text over; the counts and
    // Truncated() stay as they were.
    std::string Finish();
    // The tail of every reader's conversion: ends the open paragraph and
    // hands the text to book->text, with book->truncated.
    void FinishInto(ImportedBook* book);

    bool Truncated() const { return m_truncated; }
    int ChapterCount() const { return m_chapters; }
    size_t Size() const { return m_text.size(); }
    bool HasText() const { return m_hasText; }

private:
    void OpenLine();
    void PutCodePoint(uint32_t codePoint);
    void PutSpace();
    void PutVisible(const char* bytes, size_t length);
    void SplitLine();
    void CloseLine();
    void CommitLine(const std::string& line);
    void WriteStyleCodes(std::string* line) const;
    void PictureLine(char code, int number, const std::string& description);
    TextFont CurrentFont() const;

    size_t m_textMax;
    std::string m_text;
    std::string m_line;      // the line being built, control codes included
    size_t m_lineCodes = 0;  // bytes of control codes at m_line's start
    bool m_lineOpen = false;
    bool m_paragraphOpen = false;
    bool m_lineHasText = false;
    bool m_pendingSpace = false;
    TextAlign m_align = TEXT_LEFT;
    int m_size = 0;
    TextFont m_lineFont = TEXT_FONT_NORMAL;  // the font the line's bytes leave in force
    TextFont m_fonts[TEXT_STYLE_DEPTH_MAX];
    int m_fontDepth = 0;
    int m_fontOverflow = 0;
    int m_indentDepth = 0;
    bool m_indentWritten = false;  // the indent the text written so far leaves on
    int m_preDepth = 0;
    bool m_hasText = false;
    bool m_markPending = false;
    bool m_heading = false;
    bool m_bodySinceMark = false;
    bool m_prose = false;           // the open paragraph is running text
    bool m_afterProse = false;      // the last line written ends such a paragraph
    int m_proseIndent = 0;          // the block indent that paragraph was set at
    int m_paragraphIndent = 0;      // the block indent of the open paragraph's first line
    size_t m_paragraphStart = 0;  // where the open paragraph's text begins in m_text
    int m_paragraphLines = 0;
    int m_chapters = 0;
    bool m_truncated = false;
    bool m_caption = false;        // the open paragraph is a picture's caption
    bool m_afterPicture = false;   // the last line written is a picture's (or its caption's)
    int m_cover = -1;              // the cover's number while no text has followed it
};

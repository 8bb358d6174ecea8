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
//                0B 28           a heading's line (spaced, kept with the next line)

//                0B 29           a preformatted line (every line of <pre>)
//                0B 2A           a list item's first line (its marker first)
//                0B 37/38/39     block indent of 2 / 3 / 4 steps (this line only)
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
//   line buffer of every book the viewer reads (PalmDoc's is the smallest);
//   with a hyphenation, its text before break points at most
//   TEXT_LINE_BROKEN_MAX.
//   A longer paragraph continues on further lines with the same alignment,
//   size and style, cut at its last space before the bound (in the middle
//   of a word only when the word alone is longer).
// - Chapter marks are requests: one is written only before text, never
//   before the first body text (text added outside SetHeading: the
//   headings at the start of a book share page 1), and at most
//   TEXT_CHAPTERS_MAX in all. Between two marks there is always text, a
//   heading's or the body's: requests with nothing written between them
//   (an entry of the contents at a document's start and another at its
//   first heading) make one mark, and a chapter that holds only a heading
//   (a part's title, a picture book's page) begins a page of its own.
// - A body paragraph (one of running prose, as <p>) that follows another
//   directly, at the same block indent, begins with a tab: the viewer sets
//   its first line in by an indent, as books mark paragraphs. No paragraph
//   after a heading, a chapter start, a blank line, a rule, a list item or
//   a verse line is set in.
// - Every line of a preformatted run opens with the preformatted code,
//   its leading spaces kept; a list item's first line opens with the list
//   item code when its paragraph asks for it (MarkListItem); a line whose
//   block indents nest two deep or more says how deep, up to
//   TEXT_INDENT_DEPTH_MAX.
// - With a hyphenation (SetHyphenation), the words of a body line in the
//   language in force at its first text get break points
//   (import/hyphenation.h), and a soft hyphen inside a word becomes one;
//   headings, preformatted runs, centred and right-aligned lines get none.
//   Without one, soft hyphens are dropped and no word breaks.
// - The text is at most TEXT_MAX bytes; a paragraph that would pass it is
//   left out with everything after it, and Truncated() says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/import.h"

class Hyphenation;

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
// Every mark ends a page and leads an entry of the book's contents, which
// keep as many (CONTENTS_ENTRIES_MAX); the page index records the first 200
// and the viewer finds the others in the text.
const int TEXT_CHAPTERS_MAX = 100000;
// The bound before break points: no language breaks a word more often
// than every third letter, so the points of a line cut here fit in the
// rest (they are left out beyond it).
const size_t TEXT_LINE_BROKEN_MAX = 3072;
const int TEXT_STYLE_DEPTH_MAX = 256;  // deeper font pushes nest without effect
const int TEXT_LANGUAGE_DEPTH_MAX = 256;  // deeper language pushes nest without effect
// Block indents written as steps: a list nested five deep indents no more
// than one four deep, so its lines keep a readable width on the page.
const int TEXT_INDENT_DEPTH_MAX = 4;

const size_t TEXT_LABEL_MAX = 1024;  // bytes of a cleaned title or author

// A title or an author as one line of sound UTF-8: decoded and cleaned as
// text is (invalid sequences become U+FFFD, control and invisible
// characters go), white space collapsed and trimmed, at most most bytes,
// cut between characters.
std::string CleanLabel(const std::string& label, size_t most = TEXT_LABEL_MAX);

// A picture's description as the text shows it in its place: trimmed and
// in brackets, once ("[Note]" is kept as it is, as documents made with
// admonition pictures describe them); empty for a blank one.
std::string PictureLabel(const std::string& description);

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
    // The open paragraph is a list item: its first line says so, and its
    // text begins with the item's marker and one space.
    void MarkListItem() { m_listItem = true; }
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
    // Text added while this is on belongs to a heading, not the body. A
    // paragraph begun while it is on is set as a heading: its lines carry
    // the heading code.
    void SetHeading(bool heading) { m_heading = heading; }
    // Sets the open paragraph as a heading (FB2 <subtitle>) although its
    // text counts as body text for the chapter marks.
    void SetHeadingParagraph() { m_headingParagraph = m_paragraphOpen; }

    // Break points by the book's language (null: none, the default); the
    // hyphenation outlives the builder. The book's language holds where no
    // element gives one; elements' languages nest (xml:lang, lang). An
    // empty tag pushes the enclosing language again.
    void SetHyphenation(Hyphenation* hyphenation) { m_hyphenation = hyphenation; }
    void SetLanguage(const std::string& tag);
    void PushLanguage(const std::string& tag);
    void PopLanguage();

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
    int CurrentLanguage() const;
    bool PutBreakPoint();
    void DropTrailingBreakPoint();
    void BreakWords();
    size_t LineBound() const;

    size_t m_textMax;
    std::string m_text;
    std::string m_line;      // the line being built, control codes included
    size_t m_lineCodes = 0;  // bytes of control codes at m_line's start
    bool m_lineOpen = false;
    bool m_paragraphOpen = false;
    bool m_lineHasText = false;
    size_t m_column = 0;     // characters of text in the open line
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
    bool m_headingParagraph = false;  // the open paragraph's lines carry the heading code
    bool m_textSinceMark = false;
    bool m_bodySeen = false;  // text added outside SetHeading
    bool m_prose = false;           // the open paragraph is running text
    bool m_listItem = false;        // the open paragraph is a list item
    bool m_afterProse = false;      // the last line written ends such a paragraph
    int m_proseIndent = 0;          // the block indent that paragraph was set at
    int m_paragraphIndent = 0;      // the block indent of the open paragraph's first line
    size_t m_paragraphStart = 0;  // where the open paragraph's text begins in m_text
    int m_paragraphLines = 0;
    int m_chapters = 0;
    bool m_truncated = false;
    Hyphenation* m_hyphenation = nullptr;
    int m_bookLanguage = -1;        // HYPHEN_NO_LANGUAGE
    int m_languages[TEXT_LANGUAGE_DEPTH_MAX];
    int m_languageDepth = 0;
    int m_languageOverflow = 0;
    int m_lineLanguage = -1;        // the language in force at the open line's first text
    bool m_lineUnbroken = false;    // the open line holds heading or preformatted text
    bool m_caption = false;        // the open paragraph is a picture's caption
    bool m_afterPicture = false;   // the last line written is a picture's (or its caption's)
    int m_cover = -1;              // the cover's number while no text has followed it
};

// HTML and XHTML documents turned into the viewer's text through a
// TextBuilder. Documents are parsed with libxml2's HTML parser, which takes
// tag soup and XHTML alike, never loads anything from the disk or the
// network and expands no entity that a document declares. The parser
// reports each document as a stream of events, and its tree is kept only
// along the open elements: the converter holds those, what it must look
// ahead at (the head's style sheets, the first nodes of a <sup>) and the
// notes it moves to the end of the document, so its memory follows the
// document's nesting and notes, not its length, and no nesting depth can
// exhaust the stack.
//
// What maps to what:
//   p, div with text, li, tr, dt, dd, figcaption ...  one line each
//   em, i, cite, var, dfn, CSS italic                 italic
//   strong, b, th, CSS bold                           bold
//   code, kbd, samp, tt, pre, CSS monospace           fixed (pre, a code block and CSS
//                                                     white-space: pre keep their lines;
//                                                     in a heading, the heading's font)
//   h1 / h2 / h3-h6                                   centred in size 2 / 1 / bold size 0
//   blockquote, dd, CSS margin-left, padding-left     block indent
//   li                                                its marker (list-style-type, the
//                                                     type attribute) before it; nested
//                                                     lists indented, at most 4 steps
//   img, svg image                                    a picture line (its alt text kept), when
//                                                     the pictures loader gives it a number;
//                                                     else [its alt text] as the picture is dropped
//   figcaption (after a picture)                      its caption, centred
//   br / hr                                           a line end / a centred rule
//   a note reference (noteref, footnote-ref)          its mark in brackets
//   a note (footnote, endnote)                        after the rest of its document
//   script, style, head, CSS display:none             nothing
//   print page markers (epub:type, role pagebreak)    nothing
//   a floated or placed number (verse line numbers,   nothing
//   "[Pg 12]" in the margin)
//   ruby                                              its base text; the reading
//                                                     only where <rp> gives its parentheses
//   an old MOBI's <font size> of 4 to 7 (or <b> in a  a heading: centred, in size
//   centred block) that is all the text of its block  0 (bold) / 1 / 2
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/css.h"
#include "import/import.h"
#include "import/text_builder.h"

// Where a document's linked style sheets come from (an EPUB's archive):
// load gets the document's name and the href of its <link
// rel="stylesheet"> and returns the parsed sheet, which the loader owns and
// keeps until the conversion ends, or null when there is none. A sheet it
// parses takes its rules from rules, the book's budget (null: its own).
struct HtmlSheetLoader {
    const StyleSheet* (*load)(void* context, const std::string& document,
                              const std::string& href, CssRuleBudget* rules) = nullptr;
    void* context = nullptr;
};

// An old MOBI's <font size> is a heading only when it is all the text of
// its line: the converter looks at most this many nodes ahead, and a run
// of more text than this in a large font is no heading but large text.
const size_t HTML_HEADING_SCAN_NODES = 64;
const size_t HTML_HEADING_TEXT_MAX = 512;
// Where a document's pictures come from (an EPUB's archive, an HTML book's
// folder): load gets the document's name and the src (or href) of an
// <img> or an SVG <image> and returns the picture's number in the book, or
// -1 when there is no such picture or it cannot be shown.
struct HtmlPictureLoader {
    int (*load)(void* context, const std::string& document, const std::string& src) = nullptr;
    void* context = nullptr;
};

// How one document is converted.
struct HtmlOptions {
    HtmlPictureLoader pictures;          // without one every picture is dropped
    const StyleSheet* styles = nullptr;  // the book's sheets; <style> elements are added to them
    HtmlSheetLoader sheets;              // for <link rel="stylesheet">
    CssRuleBudget* rules = nullptr;      // the book's budget of rules (null: the document's own)
    std::string name;                    // the document's name, for the loader
    // Where chapters start: ids of elements in this document, or "" for
    // the document's start.
    std::vector<std::string> chapterIds;
    // A chapter at every element of this name, a heading ("h1", "h2"), or
    // at none for "" (a book without a table of contents has them).
    std::string chapterHeading;
};

// What a conversion left out, added up over the documents of a book.
struct HtmlDropped {
    size_t pictures = 0;
    size_t tables = 0;  // tables flattened to one line a row
    size_t hidden = 0;  // elements hidden by display:none
};

// Converts one document. The title of the document (<title>) is stored in
// *title when title is not null. False with one line in *error when the
// bytes are not a document at all (none, or more than libxml2 reads).
bool ConvertHtml(const uint8_t* data, size_t size, const HtmlOptions& options,
                 TextBuilder* builder, HtmlDropped* dropped, std::string* title,
                 std::string* error);

// Start tags of the element name (lower case) in the markup, counted up to
// most: "<h1>" and "<H1 class=x>" are, "<h10>" and "<h1x>" are not.
size_t CountStartTags(const uint8_t* data, size_t size, const char* name, size_t most);
// The headings at which a document without a table of contents starts its
// chapters: "h1" when it holds more than one h1, else "h2".
const char* ChapterHeadingOf(const uint8_t* data, size_t size);

// The lines ImportedBook::dropped gets for these counts and a cut text.
void DescribeDropped(const HtmlDropped& dropped, bool truncated, std::vector<std::string>* lines);

// A book made of documents in reading order, as EPUB and MOBI hold them.
struct HtmlDocument {
    std::string name;   // the name table of contents targets use ("part0001.html")
    std::string bytes;
};

struct HtmlTocEntry {
    std::string label;
    int depth = 0;        // 0 for the top level
    std::string target;   // "name" or "name#id"
};

// The depth of the entries of toc that begin chapters: the top level, or
// the second when the top level has a single entry (0 for no entries).
int HtmlChapterDepth(const std::vector<HtmlTocEntry>& toc);

// An entry's label taken from its document's title is cut to this many bytes.
const size_t TOC_LABEL_FROM_TITLE_MAX = 256;

// Where the table of contents starts chapters, by document name: the ids
// of elements in it, "" for its start. Chapters are the top-level entries,
// or the second level when the top level has a single entry.
std::vector<std::pair<std::string, std::string>> HtmlChapterTargets(
    const std::vector<HtmlTocEntry>& toc);
// The contents lines of ImportedBook for toc: labels indented by depth.
void DescribeContents(const std::vector<HtmlTocEntry>& toc, std::vector<std::string>* lines);

// Where a book's documents come from, one at a time in reading order, so
// that a conversion need hold only one at once: next gives the next
// document, which stays valid until the next call, or null when none is
// left (a document the source cannot read it skips, and counts as it likes).
struct HtmlDocumentSource {
    const HtmlDocument* (*next)(void* context) = nullptr;
    void* context = nullptr;
};

struct HtmlBookOptions {
    std::string css;  // the book's style sheet text, applied to every document before its own
    const std::vector<HtmlTocEntry>* toc = nullptr;  // required
    HtmlSheetLoader sheets;  // resolves the documents' linked sheets
    size_t markupSize = 0;   // about the bytes of all documents, to size the text at once
    // Where chapters start when toc is empty: at every element of this name,
    // and with eachDocument at every document's start as well.
    std::string chapterHeading = "h1";
    bool chapterAtEachDocument = false;
    Hyphenation* hyphenation = nullptr;  // break points in words (null: none)
    std::string language;  // the book's language tag; the documents' lang attributes nest in it
    HtmlPictureLoader pictures;  // resolves the documents' pictures
    int cover = -1;              // the number of the book's cover picture, first in the text
};

// Converts the documents in order into book->text, a chapter at every
// top-level entry of toc (at every entry of the second level when the top
// level has a single entry; at every options.chapterHeading when toc is
// empty). All the book's sheets together keep at most CSS_RULES_MAX
// rules. Fills book->text, truncated, contents (an entry without a label
// that leads to a document's start named by the document's title), parts
// (every document given) and dropped; title and author are the caller's;
// adds the documents that are no document at all to *failed when failed is
// not null. False with one line in *error when no document gives any text.
bool ConvertHtmlDocuments(const HtmlDocumentSource& source, const HtmlBookOptions& options,
                          ImportedBook* book, size_t* failed, std::string* error);

// The same over documents in memory (MOBI and AZW3 books, the tests), whose
// chapters, when toc is empty, are at every h1 when the documents hold more
// than one among them, else at every h2 (an old MOBI in pieces is one
// document), and with eachDocument at the start of every document (an old
// MOBI cut where its page breaks stand, the chapters its converter made).
bool ConvertHtmlBook(const std::vector<HtmlDocument>& documents, const std::string& css,
                     const std::vector<HtmlTocEntry>& toc, ImportedBook* book,
                     std::string* error, const HtmlSheetLoader& sheets = HtmlSheetLoader(),
                     Hyphenation* hyphenation = nullptr, const std::string& language = "",
                     bool eachDocument = false,
                     const HtmlPictureLoader& pictures = HtmlPictureLoader(), int cover = -1);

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
//   code, kbd, samp, tt, pre, CSS monospace           fixed (pre keeps its lines)
//   h1 / h2 / h3-h6                                   centred in size 2 / 1 / bold size 0
//   blockquote, dd, CSS margin-left, padding-left     block indent
//   li                                                "• " or its number before it
//   img, svg image                                    a picture line (its alt text kept), when
//                                                     the pictures loader gives it a number;
//                                                     else [its alt text] as the picture is dropped
//   figcaption (after a picture)                      its caption, centred
//   br / hr                                           a line end / a centred rule
//   a note reference (noteref, footnote-ref)          its mark in brackets
//   a note (footnote, endnote)                        after the rest of its document
//   script, style, head, CSS display:none             nothing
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
    bool chaptersAtH1 = false;  // a chapter at every h1 (a book without a table of contents)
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
    HtmlPictureLoader pictures;  // resolves the documents' pictures
    int cover = -1;              // the number of the book's cover picture, first in the text
};

// Converts the documents in order into book->text, a chapter at every
// top-level entry of toc (at every entry of the second level when the top
// level has a single entry; at every h1 when toc is empty). All the book's
// sheets together keep at most CSS_RULES_MAX rules. Fills book->text,
// truncated, contents, parts (every document given) and dropped; title and
// author are the caller's; adds the documents that are no document at all
// to *failed when failed is not null. False with one line in *error when
// no document gives any text.
bool ConvertHtmlDocuments(const HtmlDocumentSource& source, const HtmlBookOptions& options,
                          ImportedBook* book, size_t* failed, std::string* error);

// The same over documents in memory (MOBI and AZW3 books, the tests).
bool ConvertHtmlBook(const std::vector<HtmlDocument>& documents, const std::string& css,
                     const std::vector<HtmlTocEntry>& toc, ImportedBook* book,
                     std::string* error, const HtmlSheetLoader& sheets = HtmlSheetLoader(),
                     const HtmlPictureLoader& pictures = HtmlPictureLoader(), int cover = -1);

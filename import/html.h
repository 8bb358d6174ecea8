// HTML and XHTML documents turned into the viewer's text through a
// TextBuilder. Documents are parsed with libxml2's HTML parser, which takes
// tag soup and XHTML alike, never loads anything from the disk or the
// network and expands no entity that a document declares; the tree is
// walked without recursion, so no nesting depth can exhaust the stack.
//
// What maps to what:
//   p, div with text, li, tr, dt, dd, figcaption ...  one line each
//   em, i, cite, var, dfn, CSS italic                 italic
//   strong, b, th, CSS bold                           bold
//   code, kbd, samp, tt, pre, CSS monospace           fixed (pre keeps its lines)
//   h1 / h2 / h3-h6                                   centred in size 2 / 1 / bold size 0
//   blockquote, dd, CSS margin-left, padding-left     block indent
//   li                                                "• " or its number before it
//   img                                               [its alt text]; the picture is dropped
//   br / hr                                           a line end / a centred rule
//   a note reference (noteref, footnote-ref)          its mark in brackets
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
// keeps until the conversion ends, or null when there is none.
struct HtmlSheetLoader {
    const StyleSheet* (*load)(void* context, const std::string& document,
                              const std::string& href) = nullptr;
    void* context = nullptr;
};

// How one document is converted.
struct HtmlOptions {
    const StyleSheet* styles = nullptr;  // the book's sheets; <style> elements are added to them
    HtmlSheetLoader sheets;              // for <link rel="stylesheet">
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
// bytes are not a document at all (libxml2 builds no tree).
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

// Converts the documents in order into book->text, a chapter at every
// top-level entry of toc (at every entry of the second level when the top
// level has a single entry; at every h1 when toc is empty). css is the
// book's style sheet text (applied to every document before its own
// sheets); sheets resolves the documents' linked sheets. Fills book->text,
// truncated, contents, parts and dropped; title and author are the
// caller's. False with one line in *error when no document gives any text.
bool ConvertHtmlBook(const std::vector<HtmlDocument>& documents, const std::string& css,
                     const std::vector<HtmlTocEntry>& toc, ImportedBook* book,
                     std::string* error, const HtmlSheetLoader& sheets = HtmlSheetLoader());

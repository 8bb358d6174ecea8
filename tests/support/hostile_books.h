// Books made to cost a converter time or memory out of proportion to their
// size, written at run time (most of them are megabytes of markup that
// compress to kilobytes): the hostile-book tests convert them and check
// the outcome, and bench/hostile-bench.sh measures time and peak memory.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A ZIP archive of the entries in order, the first stored and the rest
// deflated, as EPUB wants its mimetype entry.
std::string HostileZip(const std::vector<std::pair<std::string, std::string>>& entries);

// An EPUB whose spine is the given XHTML documents (c0.xhtml, c1.xhtml ...)
// and whose manifest also holds the extra entries (style sheets).
std::string HostileEpub(const std::vector<std::string>& documents,
                        const std::vector<std::pair<std::string, std::string>>& extra = {});

// One word of letters as long as bytes, in a paragraph or in pre.
std::string HugeWordHtml(size_t bytes, bool pre);
// About bytes of paragraphs that are never closed ("<p>word word ...").
std::string UnclosedParagraphsHtml(size_t bytes);
// After a doctype and one paragraph, about bytes of text and comments
// after </html>: each text a top-level <html> of its own that is never
// walked.
std::string AfterTheRootHtml(size_t bytes);
// rules universal rules in the head, then elements paragraphs each with an id.
std::string UniversalRulesHtml(size_t rules, size_t elements);
// An EPUB whose one document links sheets style sheets, each a rule of
// selectorsEach selectors.
std::string LinkedSheetsEpub(size_t sheets, size_t selectorsEach);
// An EPUB whose package file, or whose table of contents, is XML without a
// root element.
std::string RootlessEpub(bool rootlessPackage);

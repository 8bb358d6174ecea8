// A book's table of contents as a container book carries it: entries of a
// nesting level, the text position they lead to and a UTF-8 label, in the
// "TOC " chunk that follows TEXT inside BOOK. Readers that do not know the
// chunk skip it, so a book with contents opens everywhere a book without
// them does. Every failure is a false result with one line that says what
// is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ContentsEntry {
    int level;          // 0 at the top, one more for each level of nesting
    int32_t position;   // text position the entry leads to (after a chapter mark)
    std::string label;  // UTF-8, no line feed
};

struct BookContents {
    std::vector<ContentsEntry> entries;
};

// The chunk's bytes for contents, entries cut to the bounds below (levels
// above CONTENTS_LEVEL_MAX made CONTENTS_LEVEL_MAX, labels cut at a character
// boundary to CONTENTS_LABEL_MAX bytes and before a line feed or invalid
// UTF-8, entries past CONTENTS_ENTRIES_MAX left out), so that the chunk
// always reads back.
std::string EncodeContents(const BookContents& contents);

// Reads the chunk's data for a text of textLength bytes. False with a fault
// (its offset included) for data that does not follow the layout or leaves
// the bounds; *contents is then empty.
bool DecodeContents(const std::string& data, int32_t textLength, BookContents* contents,
                    std::string* fault);

// What ReadBookContents found in a container book.
enum ContentsFound {
    CONTENTS_NONE = 0,  // no "TOC " chunk (or no readable BOOK chunk)
    CONTENTS_READ = 1,
    CONTENTS_DAMAGED = 2,  // a "TOC " chunk that DecodeContents refused
};

// The contents of the container book at path: its BOOK chunk's children are
// walked by their headers, and the first "TOC " chunk after the first TEXT
// chunk is decoded. Writes nothing to standard error.
ContentsFound ReadBookContents(const char* path, BookContents* contents, std::string* fault);

// The contents of a converted book from its importer's labels (one a line,
// indented two spaces a level) over its text. The entries of the chapter
// level (the top one, or the one below when the top has a single entry)
// lead in order to the text's chapter marks (the position just after each,
// where its chapter's first page begins), as the importers place a mark
// where each of them begins. An entry below that level leads to the first
// line of its chapter, after the entry before it, that reads as its label
// (control codes, font switches and blanks at the ends aside); any other
// entry leads where the entry before it does (the start of the text before
// the first).
BookContents ContentsFromLabels(const std::vector<std::string>& labels, const std::string& text);

// The text positions of the text's chapter marks (escape byte, code 33, at
// a line start), in order.
std::vector<int32_t> ChapterMarkPositions(const std::string& text);

const int CONTENTS_ENTRIES_MAX = 100000;  // far above any book's (the KJV's: 1,255)
const int CONTENTS_LABEL_MAX = 1024;      // bytes of one label; a heading, not a paragraph
const int CONTENTS_LEVEL_MAX = 16;        // levels of nesting shown indented
const int CONTENTS_ENTRY_HEADER = 7;      // level, position, label length
// The chunk can hold no more than its entries at their longest.
const int CONTENTS_CHUNK_MAX = 4 + CONTENTS_ENTRIES_MAX * 64;

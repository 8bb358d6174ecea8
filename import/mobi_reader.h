// MOBI, AZW and AZW3 (KF8) books read through libmobi: the book's markup as
// libmobi rebuilds it (one HTML document for an old MOBI, the KF8 parts and
// their style sheets for AZW3; for a hybrid file the KF8 half), its title
// and author from the metadata, and its table of contents from the book's
// NCX index. Books under DRM, print replicas and anything that is not a
// MOBI database are refused with one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImportedBook;

// One file of the rebuilt book: "part00000.html" (markup) or
// "flow00001.css" (a KF8 style sheet), named as the links inside the markup
// name them.
struct MobiFile {
    std::string name;
    std::string data;  // UTF-8
};

// One entry of the book's table of contents; target is "part00001.html" or
// "part00001.html#id", naming an element of that part.
struct MobiTocEntry {
    std::string label;
    int depth = 0;  // 0 for the top level
    std::string target;
};

struct MobiContents {
    std::string title;   // EXTH updated title, else the full name, else the database name
    std::string author;  // EXTH authors, joined with ", "
    bool kf8 = false;
    std::vector<MobiFile> documents;    // the markup parts, in reading order
    std::vector<std::string> parts;     // their names (ImportMobi reads an old MOBI's one
                                        // document in pieces, chapter by chapter)
    std::vector<MobiFile> stylesheets;  // KF8 style sheets, in the order of the book
    std::vector<MobiTocEntry> toc;      // in reading order
    size_t pictures = 0;                // pictures the book carries (all dropped)
};

// A MOBI file is a Palm database with type and creator "BOOKMOBI" at bytes
// 60..67. Bigger files are refused before libmobi sees them: the text of the
// largest novels is a few megabytes, and libmobi holds the whole file, its
// decoded text and its rebuilt parts in memory at once.
const size_t MOBI_FILE_MAX = 128u << 20;
const size_t MOBI_TEXT_MAX = 64u << 20;  // decoded markup, by the header's record counts
const int MOBI_TOC_DEPTH_MAX = 16;       // deeper entries are listed at this depth
const size_t MOBI_TOC_ENTRIES_MAX = 100000;

// True when the bytes carry the MOBI database type and creator.
bool LooksLikeMobi(const uint8_t* data, size_t size);

// Reads the book. False with one line in *error ("not a MOBI book",
// "protected by DRM", "damaged MOBI book (...)") when it cannot be read.
bool ReadMobi(const uint8_t* data, size_t size, MobiContents* contents, std::string* error);

// ReadMobi, then the markup through the HTML converter into the viewer's
// text, with the table of contents as chapter marks.
bool ImportMobi(const uint8_t* data, size_t size, ImportedBook* book, std::string* error);

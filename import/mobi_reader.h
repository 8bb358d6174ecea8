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
#include <unordered_map>
#include <vector>

#include "import/html.h"

struct ImportedBook;

// The book as the HTML converter takes it (ConvertHtmlBook's input):
// markup documents named as the links inside them name them
// ("part00000.html"; an old MOBI's one document cut at its top-level page
// breaks when ImportMobi reads it), the KF8 style sheets, and a table of
// contents whose targets are "part00001.html" or "part00001.html#id".
struct MobiContents {
    std::string title;   // EXTH updated title, else the full name, else the database name
    std::string author;  // EXTH authors, joined with ", "
    std::string language;  // EXTH 524, else the header's locale ("en-us"), else empty
    bool kf8 = false;
    std::vector<HtmlDocument> documents;  // the markup, in reading order, UTF-8 and declared so
    std::string css;                      // the KF8 style sheets in the order of the book, joined
    std::vector<HtmlTocEntry> toc;        // in reading order
    std::vector<std::string> parts;       // the book's own parts (before any cut)
    size_t pictures = 0;                  // pictures the book carries
    // The pictures' bytes by resource number (the n of "resource0000n.jpg"
    // in the markup), each at most PICTURE_BYTES_MAX, and the cover's
    // resource number (EXTH 201) or -1.
    std::unordered_map<size_t, std::string> pictureBytes;
    long cover = -1;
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
// "protected by DRM", "damaged MOBI book (...)") when it cannot be read,
// among them a book whose HUFF/CDIC tables libmobi's decoder could not be
// trusted with (import/mobi_huff.h), refused before libmobi decodes it.
bool ReadMobi(const uint8_t* data, size_t size, MobiContents* contents, std::string* error);

// ReadMobi, then the markup through the HTML converter into the viewer's
// text, with the table of contents as chapter marks.
// With hyphenation, words get break points by the book's language and
// the markup's lang attributes.
bool ImportMobi(const uint8_t* data, size_t size, ImportedBook* book, std::string* error,
                Hyphenation* hyphenation = nullptr);

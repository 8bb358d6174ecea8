// Books of other formats (EPUB, FB2, HTML and XHTML, MOBI and AZW3) turned
// into the viewer's text: UTF-8 lines with the viewer's control codes at
// line starts and font-switch bytes inside lines, plus a title. The text is
// the same bytes every time the same file is converted. Every failure is a
// false result with one line that says what is wrong; nothing is written
// anywhere by a conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "book/book_pictures.h"

enum ImportFormat {
    IMPORT_NONE = 0,
    IMPORT_EPUB = 1,
    IMPORT_FB2 = 2,      // an FB2 document
    IMPORT_FB2_ZIP = 3,  // a ZIP archive holding one FB2 document (.fb2.zip, .fbz)
    IMPORT_HTML = 4,     // HTML or XHTML
    IMPORT_MOBI = 5,     // MOBI, AZW, AZW3 (KF8)
};

// The format a file name claims by its ending, in any case: ".epub",
// ".fb2", ".fbz", ".fb2.zip", ".html", ".htm", ".xhtml", ".mobi", ".azw",
// ".azw3". IMPORT_NONE for every other name, so the viewer's own kinds
// (".txt", ".pdb", anything else as a container book) are never claimed.
ImportFormat ImportFormatForName(const char* name);

// The format the bytes show, or IMPORT_NONE when they show none of these.
ImportFormat ImportFormatForContent(const uint8_t* data, size_t size);

// What a conversion made of a book.
struct ImportedBook {
    std::string text;                   // the viewer's text
    std::string title;                  // from the metadata, else empty
    std::string author;                 // from the metadata, else empty
    std::string annotation;             // the book's description (FB2), one line, else empty
    std::vector<std::string> parts;     // spine documents or bodies, in reading order
    std::vector<std::string> contents;  // table of contents, one entry a line, indented by depth
    std::vector<std::string> dropped;   // what was left out, one line each ("12 pictures")
    std::string language;               // the book's language tag from its metadata, else empty
    bool truncated = false;  // the text was cut at the most a page index addresses
    // The pictures the text's picture lines name (base/codes.h: CC_PICTURE),
    // as found, and the cover's number.
    BookPictures pictures;
};

// How far a conversion has come, told to whoever waits for it: report is
// called with the work done out of the whole (bytes of input read, or
// documents converted), done never above total, now and then as the
// conversion goes on and once with done == total at its end.
struct ImportProgress {
    void (*report)(void* context, uint64_t done, uint64_t total);
    void* context;
};

// How a conversion sets the book's text.
struct ImportOptions {
    // Break points in the words of body text by the book's language, and
    // at its soft hyphens (import/hyphenation.h). Off: no break points, and
    // soft hyphens are dropped.
    bool hyphenate = true;
    std::string hyphenDirectory = "/usr/share/hyphen";  // where the dictionaries are
};

// Converts the file at path, read as format (IMPORT_NONE: by content, then
// by name). False with one line in *error, naming no path ("not a ZIP
// archive", "protected by DRM"), when the book cannot be read. With
// progress, tells it how far the conversion has come.
bool ImportBookFile(const char* path, ImportFormat format, ImportedBook* book,
                    std::string* error, const ImportProgress* progress = nullptr);
// The same as options say; the forms without options convert with
// hyphenate off (the text the tests and the fuzz targets compare).
bool ImportBookFile(const char* path, ImportFormat format, const ImportOptions& options,
                    ImportedBook* book, std::string* error,
                    const ImportProgress* progress = nullptr);

// The same over bytes already in memory (the fuzz targets and tests).
bool ImportBookData(const uint8_t* data, size_t size, ImportFormat format, ImportedBook* book,
                    std::string* error);
bool ImportBookData(const uint8_t* data, size_t size, ImportFormat format,
                    const ImportOptions& options, ImportedBook* book, std::string* error);
// The same over the bytes of the file at path, read already: an HTML
// book's pictures are read from its folder.
bool ImportBookDataFrom(const char* path, const uint8_t* data, size_t size, ImportFormat format,
                        const ImportOptions& options, ImportedBook* book, std::string* error);

// The library file: what the library view knows of each book of the book
// directory without opening it (its title and author, when it was last
// opened), and the sort order chosen, kept in the working directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One book, by its file name in the book directory.
struct LibraryRecord {
    std::string name;    // the bare file name
    int64_t opened = 0;  // seconds since the epoch when last opened, 0 never
    std::string title;   // empty until the book has been opened
    std::string author;  // empty when the book names none
};

enum LibrarySort {
    SORT_RECENT = 0,  // last opened first, then by title
    SORT_TITLE = 1,
    SORT_AUTHOR = 2,  // books without an author last, then by title
    SORT_COUNT = 3,
};
extern const char* const LIBRARY_SORT_NAMES[SORT_COUNT];  // "recent", "title", "author"

struct LibraryFile {
    LibrarySort sort = SORT_RECENT;
    std::vector<LibraryRecord> records;
};

// The file, UTF-8 text, one line each ended by "\n":
//   QLIB 1 SORT                              SORT one of LIBRARY_SORT_NAMES
//   NAME <tab> OPENED <tab> TITLE <tab> AUTHOR   one line per book
// OPENED is decimal without leading zeros. No field holds a byte below
// 0x20; names are not empty and appear once.
const char LIBRARY_FILE_NAME[] = "library.db";
const char LIBRARY_FILE_MAGIC[] = "QLIB 1 ";
const size_t LIBRARY_NAME_MAX = 255;        // bytes of a file name, as a file system allows
const size_t LIBRARY_LABEL_MAX = 160;       // bytes of a title or an author kept
const size_t LIBRARY_RECORDS_MAX = 100000;  // as many as the book menu lists
const int LIBRARY_OPENED_DIGITS_MAX = 18;   // keeps OPENED within int64

// Reads the file's bytes. False, with *reason naming the first fault and
// *file untouched, for anything but a whole library file.
bool ParseLibraryFile(const std::string& bytes, LibraryFile* file, const char** reason);
// The bytes of file; labels longer than LIBRARY_LABEL_MAX are cut at a
// character, bytes below 0x20 in any field become spaces. Records of an
// empty or over-long name are left out.
std::string FormatLibraryFile(const LibraryFile& file);
// A title or author made fit for the file, as FormatLibraryFile writes it.
std::string CleanLibraryLabel(const std::string& label);

enum LibraryLoad {
    LIBRARY_ABSENT = 0,  // no file: nothing said
    LIBRARY_LOADED = 1,
    LIBRARY_DAMAGED = -1,  // one line on standard error; the caller rebuilds it
};
LibraryLoad LoadLibraryFile(const char* path, LibraryFile* file);
// Written through a temporary file renamed over path. False when it could
// not be written (one line on standard error).
bool SaveLibraryFile(const char* path, const LibraryFile& file);

// The reading state a page index holds: the page it was left on and its
// page count. False when the bytes do not start like an index of this
// version (only the header is read, so the page table is not checked).
bool ReadIndexProgress(const std::string& head, int32_t* current, int32_t* pages);
// Bytes of an index that hold the header: the version, twelve font names
// of at most 31 bytes with their lengths, and seven integers.
const size_t INDEX_HEADER_MAX = 4 + 12 * 32 + 7 * 4;
// The page of an index's page table that holds the text position (the
// last page starting at or before it), 1 to *pages. False when the bytes
// are not a whole index of this version; positions past the last page
// start are on the last page.
bool IndexPageHolding(const std::string& index, int32_t position, int32_t* page, int32_t* pages);
// Bytes of an index read for its page table at most: a page of a line of
// one byte in a text of 2^24 bytes, with a style word each.
const size_t INDEX_FILE_MAX = INDEX_HEADER_MAX + 4 * (1 << 24);

// The reading place of a book, kept beside its page index by text position
// so that it survives whatever sets the index aside (other fonts, another
// page size): the page shown when the book was left is the one holding it.
#pragma once

#include <cstdint>
#include <string>

// The stream position of the first character of the page shown, and the
// length of the text it was taken in: a place of another text is foreign.
struct ReadingPlace {
    int32_t textLength;
    int32_t position;
};

// The place file, little-endian:
//   0  4 bytes  "QPOS"
//   4  u32      version, READING_PLACE_VERSION
//   8  i32      text length, >= 0
//  12  i32      position, 0 <= position <= text length
const char READING_PLACE_MAGIC[4] = {'Q', 'P', 'O', 'S'};
const uint32_t READING_PLACE_VERSION = 1;
const size_t READING_PLACE_SIZE = 16;  // the whole file
const char READING_PLACE_SUFFIX[] = ".pos";

// The place file's name: the index name with its ".ind" replaced by
// ".pos" (added when it has none), into out of size bytes. False when it
// would not fit.
bool ReadingPlaceName(const char* indexName, char* out, size_t size);
// The same for any file kept beside the index: ".ind" replaced by suffix.
bool IndexSiblingName(const char* indexName, const char* suffix, char* out, size_t size);
// Reads a place file's bytes. False, with *reason naming the first fault,
// for anything but a whole place file.
bool ParseReadingPlace(const std::string& bytes, ReadingPlace* place, const char** reason);
std::string FormatReadingPlace(const ReadingPlace& place);

enum PlaceLoad {
    PLACE_ABSENT = 0,  // no file (or not a regular file): nothing said
    PLACE_LOADED = 1,
    PLACE_IGNORED = -1,  // damaged, or for another text: one line on standard error
};
// The place kept in path for a text of textLength bytes. The file is only
// read; an ignored one stays as it is.
PlaceLoad LoadReadingPlace(const char* path, int32_t textLength, ReadingPlace* place);
// Writes the place through a temporary file renamed over path, so path is
// never left half written. False when it could not be written.
bool SaveReadingPlace(const char* path, const ReadingPlace& place);

// The bookmarks of a book, kept beside its page index by text position so
// that they survive whatever sets the index aside (other fonts, another
// page size, a rotation): a bookmark belongs to the page that holds its
// position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A book holds at most this many bookmarks: the list stays quick to draw
// and scroll, and the file small (16 + 4 * 1000 bytes).
const int32_t BOOKMARK_MAX = 1000;

// The stream positions of the first character of each marked page, in
// ascending order without repeats, and the length of the text they were
// taken in: bookmarks of another text are foreign.
struct BookmarkList {
    int32_t textLength = 0;
    std::vector<int32_t> positions;
};

// The bookmark file, little-endian:
//   0  4 bytes  "QBMK"
//   4  u32      version, BOOKMARK_FILE_VERSION
//   8  i32      text length, >= 0
//  12  u32      count, 0 to BOOKMARK_MAX
//  16  i32[count] positions, strictly ascending, 0 <= position <= text length
// and nothing after them.
const char BOOKMARK_FILE_MAGIC[4] = {'Q', 'B', 'M', 'K'};
const uint32_t BOOKMARK_FILE_VERSION = 1;
const size_t BOOKMARK_FILE_HEADER = 16;
const size_t BOOKMARK_FILE_MAX = BOOKMARK_FILE_HEADER + 4 * BOOKMARK_MAX;
const char BOOKMARK_FILE_SUFFIX[] = ".bmk";

// The bookmark file's name: the index name with its ".ind" replaced by
// ".bmk" (added when it has none), into out of size bytes. False when it
// would not fit.
bool BookmarkFileName(const char* indexName, char* out, size_t size);
// Reads a bookmark file's bytes. False, with *reason naming the first
// fault and *list untouched, for anything but a whole bookmark file.
bool ParseBookmarks(const std::string& bytes, BookmarkList* list, const char** reason);
// The bytes of a list whose positions are ascending, at most BOOKMARK_MAX.
std::string FormatBookmarks(const BookmarkList& list);

enum BookmarkLoad {
    BOOKMARKS_ABSENT = 0,  // no file (or not a regular file): nothing said
    BOOKMARKS_LOADED = 1,
    BOOKMARKS_IGNORED = -1,  // damaged, or for another text: one line on standard error
};
// The bookmarks kept in path for a text of textLength bytes. The file is
// only read; an ignored one stays as it is.
BookmarkLoad LoadBookmarks(const char* path, int32_t textLength, BookmarkList* list);
// Writes the list through a temporary file renamed over path, so path is
// never left half written. False when it could not be written.
bool SaveBookmarks(const char* path, const BookmarkList& list);

// The bookmark file: parsed through a cursor that cannot leave its bytes,
// written through a temporary file.
#include "layout/bookmark_file.h"

#include <stdio.h>
#include <string.h>

#include "base/atomic_file.h"
#include "base/byte_reader.h"
#include "layout/reading_place.h"

namespace {

// A bookmark file is at most BOOKMARK_FILE_MAX bytes: a file of more than
// this is not one, and is not read further.
const size_t READ_LIMIT = BOOKMARK_FILE_MAX + 1;

}  // namespace

bool BookmarkFileName(const char* indexName, char* out, size_t size) {
    return IndexSiblingName(indexName, BOOKMARK_FILE_SUFFIX, out, size);
}

bool ParseBookmarks(const std::string& bytes, BookmarkList* list, const char** reason) {
    Cursor in(bytes);
    std::string magic = in.Bytes(sizeof BOOKMARK_FILE_MAGIC);
    uint32_t version = static_cast<uint32_t>(in.Le32());
    int32_t textLength = in.Le32();
    uint32_t count = static_cast<uint32_t>(in.Le32());
    *reason = nullptr;
    if (!in.Ok()) {
        *reason = "shorter than a bookmark file";
    } else if (memcmp(magic.data(), BOOKMARK_FILE_MAGIC, sizeof BOOKMARK_FILE_MAGIC) != 0) {
        *reason = "not a bookmark file";
    } else if (version != BOOKMARK_FILE_VERSION) {
        *reason = "a version this program does not read";
    } else if (textLength < 0) {
        *reason = "a negative text length";
    } else if (count > static_cast<uint32_t>(BOOKMARK_MAX)) {
        *reason = "more bookmarks than a book keeps";
    } else if (in.Left() != 4 * static_cast<size_t>(count)) {
        *reason = in.Left() < 4 * static_cast<size_t>(count) ? "shorter than its bookmarks"
                                                             : "longer than its bookmarks";
    }
    if (*reason) return false;
    std::vector<int32_t> positions;
    positions.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        int32_t position = in.Le32();
        if (position < 0 || position > textLength) {
            *reason = "a position outside its text";
            return false;
        }
        if (!positions.empty() && position <= positions.back()) {
            *reason = "positions out of order";
            return false;
        }
        positions.push_back(position);
    }
    list->textLength = textLength;
    list->positions.swap(positions);
    return true;
}

std::string FormatBookmarks(const BookmarkList& list) {
    std::string out(BOOKMARK_FILE_MAGIC, sizeof BOOKMARK_FILE_MAGIC);
    PutLe32(&out, BOOKMARK_FILE_VERSION);
    PutLe32(&out, static_cast<uint32_t>(list.textLength));
    PutLe32(&out, static_cast<uint32_t>(list.positions.size()));
    for (int32_t position : list.positions)
        PutLe32(&out, static_cast<uint32_t>(position));
    return out;
}

BookmarkLoad LoadBookmarks(const char* path, int32_t textLength, BookmarkList* list) {
    std::string bytes;
    if (!ReadRegularFileUpTo(path, READ_LIMIT, &bytes)) return BOOKMARKS_ABSENT;
    BookmarkList read;
    const char* reason = nullptr;
    if (ParseBookmarks(bytes, &read, &reason) && read.textLength != textLength) {
        reason = "the bookmarks of another text";
    }
    if (reason) {
        fprintf(stderr, "%s: ignored: %s\n", path, reason);
        return BOOKMARKS_IGNORED;
    }
    *list = read;
    return BOOKMARKS_LOADED;
}

bool SaveBookmarks(const char* path, const BookmarkList& list) {
    std::string bytes = FormatBookmarks(list);
    return WriteBytesAtomic(path, bytes.data(), bytes.size(), FILE_MODE_NEW, nullptr);
}

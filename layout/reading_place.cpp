// The place file: parsed through a cursor that cannot leave its bytes,
// written through a temporary file.
#include "layout/reading_place.h"

#include "base/atomic_file.h"

#include <stdio.h>
#include <string.h>

#include "base/byte_reader.h"

namespace {

// A place file is 16 bytes: a file of more than this is not one, and is
// not read further.
const size_t READ_LIMIT = READING_PLACE_SIZE + 1;

}  // namespace

bool IndexSiblingName(const char* indexName, const char* suffix, char* out, size_t size) {
    size_t length = strlen(indexName);
    if (length >= 4 && strcmp(indexName + length - 4, ".ind") == 0) length -= 4;
    int written = snprintf(out, size, "%.*s%s", static_cast<int>(length), indexName, suffix);
    return written >= 0 && static_cast<size_t>(written) < size;
}

bool ReadingPlaceName(const char* indexName, char* out, size_t size) {
    return IndexSiblingName(indexName, READING_PLACE_SUFFIX, out, size);
}

bool ParseReadingPlace(const std::string& bytes, ReadingPlace* place, const char** reason) {
    Cursor in(bytes);
    std::string magic = in.Bytes(sizeof READING_PLACE_MAGIC);
    uint32_t version = static_cast<uint32_t>(in.Le32());
    int32_t textLength = in.Le32();
    int32_t position = in.Le32();
    if (!in.Ok()) {
        *reason = "shorter than a place file";
    } else if (in.Left() != 0) {
        *reason = "longer than a place file";
    } else if (memcmp(magic.data(), READING_PLACE_MAGIC, sizeof READING_PLACE_MAGIC) != 0) {
        *reason = "not a place file";
    } else if (version != READING_PLACE_VERSION) {
        *reason = "a version this program does not read";
    } else if (textLength < 0 || position < 0 || position > textLength) {
        *reason = "a position outside its text";
    } else {
        place->textLength = textLength;
        place->position = position;
        return true;
    }
    return false;
}

std::string FormatReadingPlace(const ReadingPlace& place) {
    std::string out(READING_PLACE_MAGIC, sizeof READING_PLACE_MAGIC);
    PutLe32(&out, READING_PLACE_VERSION);
    PutLe32(&out, static_cast<uint32_t>(place.textLength));
    PutLe32(&out, static_cast<uint32_t>(place.position));
    return out;
}

PlaceLoad LoadReadingPlace(const char* path, int32_t textLength, ReadingPlace* place) {
    std::string bytes;
    if (!ReadRegularFileUpTo(path, READ_LIMIT, &bytes)) return PLACE_ABSENT;
    ReadingPlace read;
    const char* reason = nullptr;
    if (ParseReadingPlace(bytes, &read, &reason) && read.textLength != textLength) {
        reason = "the place of another text";
    }
    if (reason) {
        fprintf(stderr, "%s: ignored: %s\n", path, reason);
        return PLACE_IGNORED;
    }
    *place = read;
    return PLACE_LOADED;
}

bool SaveReadingPlace(const char* path, const ReadingPlace& place) {
    std::string bytes = FormatReadingPlace(place);
    return WriteBytesAtomic(path, bytes.data(), bytes.size(), FILE_MODE_NEW, nullptr);
}

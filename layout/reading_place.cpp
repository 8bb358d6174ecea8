// The place file: parsed through a cursor that cannot leave its bytes,
// written through a temporary file.
#include "layout/reading_place.h"

#include "base/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/byte_reader.h"

namespace {

// A place file is 16 bytes: a file of more than this is not one, and is
// not read further.
const size_t READ_LIMIT = READING_PLACE_SIZE + 1;

void PutLe32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// At most READ_LIMIT bytes of a regular file; false when there is none
// (opening a FIFO for reading would block until a writer appears).
bool ReadSmallFile(const char* path, std::string* bytes) {
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    char buffer[READ_LIMIT];
    size_t have = 0;
    while (have < READ_LIMIT) {
        ssize_t n = read(fd, buffer + have, READ_LIMIT - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    bytes->assign(buffer, have);
    return true;
}

}  // namespace

bool ReadingPlaceName(const char* indexName, char* out, size_t size) {
    size_t length = strlen(indexName);
    if (length >= 4 && strcmp(indexName + length - 4, ".ind") == 0) length -= 4;
    int written =
        snprintf(out, size, "%.*s%s", static_cast<int>(length), indexName, READING_PLACE_SUFFIX);
    return written >= 0 && static_cast<size_t>(written) < size;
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
    if (!ReadSmallFile(path, &bytes)) return PLACE_ABSENT;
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

// The chunk file: nested tagged chunks, read through a stack of open chunks
// and written with lengths patched in when each chunk is left.
#include <new>

#include <cstring>

#include "book/book.h"

namespace {

int32_t LittleEndian32(const unsigned char* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

void StoreLittleEndian32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

}  // namespace

bool ReadChunkHeader(const uint8_t* bytes, size_t size, ChunkHeader* header) {
    if (!bytes || size < (size_t)CHUNK_HEADER_SIZE) return false;
    memcpy(header->tag, bytes, 4);
    header->length = LittleEndian32(bytes + 4);
    return true;
}

namespace {

// One chunk header from file at its position; false at the end or for a
// length that is negative or runs past end.
bool NextHeader(FILE* file, long end, ChunkHeader* header, long* dataStart) {
    uint8_t bytes[CHUNK_HEADER_SIZE];
    if (fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
    ReadChunkHeader(bytes, sizeof bytes, header);
    *dataStart = ftell(file);
    return header->length >= 0 && *dataStart >= 0 && header->length <= end - *dataStart;
}

}  // namespace

bool FindChunkAfterText(FILE* file, long long size, const char* tag, ChunkHeader* header,
                        int32_t* textLength) {
    *textLength = -1;
    long data = 0;
    if (fseek(file, 0, SEEK_SET) != 0 || !NextHeader(file, (long)size, header, &data) ||
        memcmp(header->tag, "BOOK", 4) != 0)
        return false;
    long end = data + header->length;
    while (ftell(file) < end && NextHeader(file, end, header, &data)) {
        if (memcmp(header->tag, "TEXT", 4) == 0 && *textLength < 0) *textLength = header->length;
        if (memcmp(header->tag, tag, 4) == 0 && *textLength >= 0) return true;
        if (fseek(file, data + header->length, SEEK_SET) != 0) break;
    }
    return false;
}

ChunkFile::ChunkFile(const char* path, bool writing)
    : m_file(nullptr),
      m_top(&m_levels[0]),
      m_writing(writing),
      m_chunkLength(0),
      m_chunkStart(0),
      m_path(CopyBookPath(path)),
      m_savedPos(0),
      m_fileSize(0),
      m_writerDone(false) {
    memset(m_levels, 0, sizeof m_levels);
    memset(m_tag, 0, sizeof m_tag);
    fprintf(stderr, "Opening %s\n", path ? path : "");
}

ChunkFile::~ChunkFile() {
    Close();
    delete[] m_path;
}

bool ChunkFile::EnsureOpen() {
    if (m_file) return true;
    // Reopening a writer with "wb" would empty what it wrote.
    if (!m_path || m_writerDone) return false;
    m_file = m_writing ? fopen(m_path, "wb") : OpenBookFile(m_path);
    if (!m_file) return false;
    if (!m_writing) m_fileSize = FileSizeOf(m_file);
    fseek(m_file, m_savedPos, SEEK_SET);
    return true;
}

// Reading: a search from the current position over the chunks at this level
// (and whatever follows them in the file). Each miss costs one header read
// and one relative seek over the data. A negative length would seek back
// and could revisit a header for ever, and a length past the end of the
// file cannot be a chunk of this file: both end the search, as does a
// header that cannot be read in full. A failed search restores everything.
bool ChunkFile::Enter(const char* tag) {
    if (!EnsureOpen()) return false;
    if (m_top == &m_levels[CHUNK_LEVELS - 1]) return false;
    if (m_writing) {
        if (!tag || strlen(tag) < 4) return false;
        long field = ftell(m_file) + 4;
        unsigned char header[CHUNK_HEADER_SIZE];
        memcpy(header, tag, 4);
        memset(header + 4, 0xFF, 4);
        if (fwrite(header, 1, sizeof header, m_file) != sizeof header) return false;
        *++m_top = (int32_t)field;
        return true;
    }

    long start = ftell(m_file);
    char savedTag[5];
    memcpy(savedTag, m_tag, sizeof savedTag);
    unsigned char bytes[CHUNK_HEADER_SIZE];
    while (fread(bytes, 1, sizeof bytes, m_file) == sizeof bytes) {
        ChunkHeader header;
        ReadChunkHeader(bytes, sizeof bytes, &header);
        int32_t length = header.length;
        long dataStart = ftell(m_file);
        if (length < 0 || dataStart < 0 || length > m_fileSize - dataStart) break;
        if (!tag || memcmp(header.tag, tag, 4) == 0) {
            memcpy(m_tag, header.tag, 4);
            m_tag[4] = 0;
            m_chunkStart = (int)dataStart;
            m_chunkLength = length;
            *++m_top = (int32_t)(dataStart + length);
            return true;
        }
        if (fseek(m_file, length, SEEK_CUR) != 0) break;
    }
    memcpy(m_tag, savedTag, sizeof savedTag);
    clearerr(m_file);
    fseek(m_file, start, SEEK_SET);
    return false;
}

void ChunkFile::Leave() {
    if (!EnsureOpen() || m_top == &m_levels[0]) return;
    if (!m_writing) {
        fseek(m_file, *m_top, SEEK_SET);
        --m_top;
        return;
    }
    long end = ftell(m_file);
    unsigned char field[4];
    StoreLittleEndian32(field, (uint32_t)(end - *m_top - 4));
    fseek(m_file, *m_top, SEEK_SET);
    fwrite(field, 1, sizeof field, m_file);
    fseek(m_file, end, SEEK_SET);
    --m_top;
}

int ChunkFile::ReadU32() {
    if (!EnsureOpen()) return 0;
    unsigned char bytes[4];
    if (fread(bytes, 1, sizeof bytes, m_file) != sizeof bytes) return 0;
    return LittleEndian32(bytes);
}

int ChunkFile::ReadBlock(void* dest) {
    return ReadBlock(dest, m_chunkLength);
}

int ChunkFile::ReadBlock(void* dest, int max) {
    if (!EnsureOpen()) return -1;
    long left = (long)m_chunkStart + m_chunkLength - ftell(m_file);
    long n = m_chunkLength;
    if (left < n) n = left;
    if (max < n) n = max;
    if (n <= 0) return 0;
    return (int)fread(dest, 1, (size_t)n, m_file);
}

void ChunkFile::Seek(int pos) {
    if (!EnsureOpen()) return;
    if (pos > m_chunkLength) pos = m_chunkLength;
    if (pos < 0) pos = 0;
    fseek(m_file, (long)m_chunkStart + pos, SEEK_SET);
}

int ChunkFile::Tell() {
    if (!EnsureOpen()) return -1;
    return (int)(ftell(m_file) - m_chunkStart);
}

// The line is read with a limit that stops at the chunk's end, so it never
// takes bytes of what follows the chunk.
char* ChunkFile::ReadLine(char* buf, int max) {
    if (!EnsureOpen() || !buf || max < 1) return nullptr;
    long end = (long)m_chunkStart + m_chunkLength;
    long left = end - ftell(m_file);
    if (left <= 0) return nullptr;
    int limit = left < max - 1 ? (int)left + 1 : max;
    return fgets(buf, limit, m_file);
}

void ChunkFile::Close() {
    if (!m_file) {
        m_top = &m_levels[0];
        return;
    }
    while (m_top != &m_levels[0])
        Leave();
    fclose(m_file);
    m_file = nullptr;
    if (m_writing) m_writerDone = true;
}

bool ChunkFile::Write(const void* data, int size) {
    if (!m_writing || size < 0 || !EnsureOpen()) return false;
    if (size == 0) return true;
    return fwrite(data, 1, (size_t)size, m_file) == (size_t)size;
}

// The book descriptor: the kind of a book file by its name, its title, and
// for a container book the chunk file with the place of its text.
#include <new>

#include <cstring>

#include <string>

#include "book/book.h"
#include "base/byte_reader.h"
#include "base/failure.h"

// The stem runs from after the last "/" to the last "." of the file name.
// A "." that lies in a directory name does not count: a dotted directory
// and a file name without extension give the whole file name.
void FileStem(const char* path, char* buf, int bufSize) {
    if (!buf || bufSize < 1) return;
    buf[0] = 0;
    if (!path) return;
    const char* slash = strrchr(path, '/');
    const char* start = slash ? slash + 1 : path;
    const char* dot = strrchr(start, '.');
    size_t length = dot ? (size_t)(dot - start) : strlen(start);
    if (length > (size_t)bufSize - 1) length = (size_t)bufSize - 1;
    memcpy(buf, start, length);
    buf[length] = 0;
}

namespace {

// Everything from the last "." on; the whole path when it has none.
const char* Extension(const char* path) {
    const char* dot = strrchr(path, '.');
    return dot ? dot : path;
}

BookKind KindForName(const char* path) {
    const char* extension = path ? Extension(path) : "";
    if (strcmp(extension, ".txt") == 0) return KIND_PLAIN_TEXT;
    if (strcmp(extension, ".pdb") == 0) return KIND_PALMDOC;
    return KIND_CONTAINER;
}

}  // namespace

// A container book:
//   BOOK
//     MAGI   at least 4 bytes: BOOK_MAGIC, little-endian (0C B0 0E DA)
//     HEAD   optional
//       INFO optional: the title, NUL-terminated
//       CODE optional, converted books: TEXT_CODES_* bits, little-endian
//       AUTH optional, converted books: the author, UTF-8
//     TEXT   the text, read line by line
// with chunks of other tags allowed between them; only the order counts.
Book::Book(const char* path, BookKind kind)
    : m_ok(false), m_textCount(0), m_chunks(nullptr), m_textCodes(0), m_path(path), m_kind(kind) {
    m_author[0] = 0;
    memset(m_textPos, 0, sizeof m_textPos);
    memset(m_textLen, 0, sizeof m_textLen);
    FileStem(path, m_title, BOOK_TITLE_MAX);
    if (m_kind == KIND_NONE) m_kind = KindForName(path);
    // Refused before anything opens it: a FIFO would hold the caller in
    // its open, and a device such as /dev/zero has no end to read to.
    if (IsNotRegularFile(path)) return;
    if (m_kind != KIND_CONTAINER) {
        m_ok = true;
        return;
    }
    m_chunks = new (std::nothrow) ChunkFile(path);
    if (!m_chunks || !m_chunks->EnsureOpen() || !m_chunks->Enter("BOOK")) return;
    ReadContainer();
    m_chunks->Leave();
    if (m_title[0] == 0) FileStem(path, m_title, BOOK_TITLE_MAX);
}

Book::~Book() {
    if (!m_chunks) return;
    m_chunks->Close();
    delete m_chunks;
}

// Inside BOOK: the magic value, the title, and the first TEXT chunk, which
// stays the chunk file's current chunk for the book's stream. Only that
// first TEXT chunk is ever shown, so the search for TEXT runs once: a second
// search would start inside the text and read it as chunk headers.
void Book::ReadContainer() {
    if (!m_chunks->Enter("MAGI")) return;
    bool magicFits = m_chunks->m_chunkLength >= 4;
    uint32_t magic = (uint32_t)m_chunks->ReadU32();
    m_chunks->Leave();
    if (!magicFits || magic != BOOK_MAGIC) return;
    m_ok = true;
    if (m_chunks->Enter("HEAD")) {
        long headStart = m_chunks->m_chunkStart;
        long headEnd = headStart + m_chunks->m_chunkLength;
        if (m_chunks->Enter("INFO")) {
            ReadTitle();
            m_chunks->Leave();
        }
        ReadHeadExtras(headStart, headEnd);
        m_chunks->Leave();
    }
    if (m_chunks->Enter("TEXT")) {
        m_textPos[0] = m_chunks->Tell();
        m_textLen[0] = m_chunks->m_chunkLength;
        m_textCount = 1;
    }
}

// The INFO data over the stem, cut to the title buffer and always
// terminated, whether or not the data held its own NUL.
void Book::ReadTitle() {
    char title[BOOK_TITLE_MAX];
    int count = m_chunks->ReadBlock(title, BOOK_TITLE_MAX - 1);
    if (count < 0) return;
    memcpy(m_title, title, (size_t)count);
    m_title[count] = 0;
}

// The chunks that a converted book keeps inside HEAD beside INFO, looked
// for only within HEAD: unlike the search for INFO, which may run on past
// HEAD as it always has, a book without them reads no further headers.
void Book::ReadHeadExtras(long headStart, long headEnd) {
    FILE* file = m_chunks->m_file;
    if (!file || fseek(file, headStart, SEEK_SET) != 0) return;
    long pos = headStart;
    while (pos + CHUNK_HEADER_SIZE <= headEnd) {
        uint8_t bytes[CHUNK_HEADER_SIZE];
        if (fread(bytes, 1, sizeof bytes, file) != sizeof bytes) break;
        ChunkHeader header;
        ReadChunkHeader(bytes, sizeof bytes, &header);
        long dataStart = pos + CHUNK_HEADER_SIZE;
        if (header.length < 0 || header.length > headEnd - dataStart) break;
        if (memcmp(header.tag, "CODE", 4) == 0 && header.length >= 4) {
            uint8_t word[4];
            if (fread(word, 1, sizeof word, file) != sizeof word) break;
            m_textCodes = (uint32_t)word[0] | (uint32_t)word[1] << 8 | (uint32_t)word[2] << 16 |
                          (uint32_t)word[3] << 24;
        } else if (memcmp(header.tag, "AUTH", 4) == 0) {
            size_t count = (size_t)header.length < BOOK_TITLE_MAX - 1 ? (size_t)header.length
                                                                       : BOOK_TITLE_MAX - 1;
            if (fread(m_author, 1, count, file) != count) count = 0;
            m_author[count] = 0;
            m_author[strnlen(m_author, count)] = 0;
        }
        pos = dataStart + header.length;
        if (fseek(file, pos, SEEK_SET) != 0) break;
    }
}

ITextStream* Book::OpenStream() {
    switch (m_kind) {
        case KIND_CONTAINER:
            // Without a TEXT chunk the current chunk is some other chunk,
            // whose bytes are not text: the book is then an empty text.
            if (m_textCount == 0 || !m_chunks) return new (std::nothrow) BookStream(nullptr, 0);
            m_chunks->Seek(m_textPos[0]);
            return new (std::nothrow) BookStream(m_chunks, m_textLen[0]);
        case KIND_PLAIN_TEXT:
            return new (std::nothrow) NormalText(m_path);
        case KIND_PALMDOC:
            return new (std::nothrow) PalmText(m_path);
        default:
            AssertFail("false", ".\\src\\book", 109);
    }
}

BookStream::BookStream(ChunkFile* chunks, int length) : m_chunks(chunks), m_length(length) {
    m_lineBuffer[0] = 0;
}

int BookStream::Length() {
    return m_length;
}

void BookStream::Seek(int pos) {
    if (m_chunks) m_chunks->Seek(pos);
}

int BookStream::Tell() {
    return m_chunks ? m_chunks->Tell() : 0;
}

char* BookStream::ReadLine(char* buf, int max) {
    if (!m_chunks) return nullptr;
    if (!buf) {
        buf = m_lineBuffer;
        max = LINE_BUFFER_SIZE;
    }
    return m_chunks->ReadLine(buf, max);
}

// The chunk file reopens itself at m_savedPos on its next operation, so
// Resume has nothing to do. A second Suspend finds no handle and keeps the
// position stored by the first.
void BookStream::Suspend() {
    if (!m_chunks || !m_chunks->m_file) return;
    m_chunks->m_savedPos = (int)ftell(m_chunks->m_file);
    fclose(m_chunks->m_file);
    m_chunks->m_file = nullptr;
}

void BookStream::Resume() {}

// A Palm database names its type at 60 and its creator at 64; every
// PalmDoc writer uses "TEXt" (the creator varies: "REAd", "TlDc"). A BOOK
// chunk's length is that of a book, below CONTENT_CHUNK_MAX: text that
// happens to begin with "BOOK" spells a length of 512 MiB or more in the
// next four bytes (their last one is printable).
BookKind BookKindForContent(const uint8_t* head, size_t size) {
    const uint32_t CONTENT_CHUNK_MAX = 1u << 29;
    if (!head) return KIND_NONE;
    ChunkHeader book, magic;
    bool startsBook = ReadChunkHeader(head, size, &book) && memcmp(book.tag, "BOOK", 4) == 0 &&
                      (uint32_t)book.length < CONTENT_CHUNK_MAX;
    // BOOK, then MAGI holding the magic, says more than four bytes at 60: a
    // container whose text happens to hold "TEXt" there is still one.
    if (startsBook && size >= 2 * CHUNK_HEADER_SIZE + 4 &&
        ReadChunkHeader(head + CHUNK_HEADER_SIZE, size - CHUNK_HEADER_SIZE, &magic) &&
        memcmp(magic.tag, "MAGI", 4) == 0) {
        std::string first(reinterpret_cast<const char*>(head), 2 * CHUNK_HEADER_SIZE + 4);
        if ((uint32_t)Cursor(first, 2 * CHUNK_HEADER_SIZE).Le32() == BOOK_MAGIC) {
            return KIND_CONTAINER;
        }
    }
    if (size >= 64 && memcmp(head + 60, "TEXt", 4) == 0) return KIND_PALMDOC;
    return startsBook ? KIND_CONTAINER : KIND_NONE;
}

// The first two chunk headers and the magic: BOOK, its length, MAGI, its
// length and the four bytes of the magic (20 bytes in all). A MAGI chunk
// longer than BOOK would not be entered, and the book would not be Ok.
bool ContainerIsWhole(const char* path) {
    long long size = 0;
    FILE* file = OpenBookFile(path, &size);
    if (!file) return false;
    std::string bytes(2 * CHUNK_HEADER_SIZE + 4, '\0');
    bool read = fread(&bytes[0], 1, bytes.size(), file) == bytes.size();
    fclose(file);
    const uint8_t* at = reinterpret_cast<const uint8_t*>(bytes.data());
    ChunkHeader book, magic;
    if (!read || !ReadChunkHeader(at, bytes.size(), &book) ||
        !ReadChunkHeader(at + CHUNK_HEADER_SIZE, CHUNK_HEADER_SIZE, &magic)) {
        return false;
    }
    uint32_t value = (uint32_t)Cursor(bytes, 2 * CHUNK_HEADER_SIZE).Le32();
    return memcmp(book.tag, "BOOK", 4) == 0 && memcmp(magic.tag, "MAGI", 4) == 0 &&
           book.length >= 0 && (long long)book.length + CHUNK_HEADER_SIZE == size &&
           magic.length >= 4 && magic.length <= book.length - CHUNK_HEADER_SIZE &&
           value == BOOK_MAGIC;
}

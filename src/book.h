// Book sources: the line-by-line text stream with byte positions, plain
// text, PalmDoc databases, the nested chunk file and the container book.
#pragma once

#include <cstdint>
#include <cstdio>

// A line-by-line text source with random access by byte position. If Tell
// returns t and the next ReadLine returns a line, byte k of that line sits
// at position t + k, and Seek(t + k) makes the next ReadLine begin there.
class ITextStream {
public:
    virtual int Length() = 0;
    virtual void Seek(int pos) = 0;
    virtual int Tell() = 0;
    // Copies bytes up to and including the next line feed, at most max - 1,
    // and a NUL; a null buf uses the stream's own line buffer (max ignored).
    // Returns the buffer used, or null at the end of the text.
    virtual char* ReadLine(char* buf, int max) = 0;
    // Suspend closes the file, remembering the position; Resume reopens it.
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    virtual ~ITextStream() {}
};

const int LINE_BUFFER_SIZE = 8192;  // plain text and container books

// A plain text file. A file that does not open behaves as an empty stream.
class NormalText : public ITextStream {
public:
    FILE* m_file;
    int m_length;
    char m_lineBuffer[LINE_BUFFER_SIZE];
    char* m_path;
    int m_savedPos;

    explicit NormalText(const char* path);
    ~NormalText() override;
    int Length() override;
    void Seek(int pos) override;
    int Tell() override;
    char* ReadLine(char* buf, int max) override;
    void Suspend() override;
    void Resume() override;
};

// PalmDoc databases.
const int PALM_HEADER_SIZE = 78;
const int PALM_RAW_MAX = 4096;          // stored bytes of one record
const int PALM_SLOT_SIZE = 0x3000;      // decoded bytes of one record, NUL included
const int PALM_LINE_BUFFER_SIZE = 4096;
const int PALM_SLOT_ROOM = 16;
const int PALM_SLOTS_IN_USE = 3;
const int PALM_COMPRESSED = 2;

struct PalmRecord {
    int offset;
    int decodedSize;  // 0 until first decoded
};

struct CacheSlot {
    char* buffer;     // PALM_SLOT_SIZE bytes
    int age;
    int recordIndex;  // -1 when empty
};

class PalmText : public ITextStream {
public:
    int m_compression;
    int m_recordSize;
    int m_recordCount;
    PalmRecord* m_records;
    int m_position;
    int m_record;
    int m_recordPos;
    uint8_t m_raw[PALM_RAW_MAX];
    int m_rawLength;
    int m_slotCount;
    CacheSlot m_slots[PALM_SLOT_ROOM];
    int m_textLength;
    FILE* m_file;
    int m_fileSize;
    char* m_path;
    int m_savedPos;
    char m_lineBuffer[PALM_LINE_BUFFER_SIZE];

    explicit PalmText(const char* path);
    ~PalmText() override;
    int Length() override;
    void Seek(int pos) override;
    int Tell() override;
    char* ReadLine(char* buf, int max) override;
    void Suspend() override;
    void Resume() override;

    void LoadRecord(int index);
    int DecodeRecord();
};

// Decodes PalmDoc LZ77 from src into dest, which holds destMax bytes (room
// for a NUL included). Never reads or writes outside either buffer; stops at
// malformed data. Returns the bytes produced, without the NUL it stores.
int DecodePalmDoc(const uint8_t* src, int srcLength, char* dest, int destMax);

// Nested chunks: tag (4 bytes), signed 32-bit little-endian length, data.
const int CHUNK_LEVELS = 32;  // entry 0 marks "no chunk open"

class ChunkFile {
public:
    FILE* m_file;
    int32_t m_levels[CHUNK_LEVELS];
    int32_t* m_top;
    bool m_writing;
    int m_chunkLength;
    int m_chunkStart;
    char m_tag[5];
    char* m_path;
    int m_savedPos;

    explicit ChunkFile(const char* path, bool writing = false);
    ~ChunkFile();
    bool EnsureOpen();
    bool Enter(const char* tag);
    void Leave();
    int ReadU32();
    int ReadBlock(void* dest);
    void Seek(int pos);
    int Tell();
    char* ReadLine(char* buf, int max);
    void Close();
    // Writing mode: appends raw bytes to the innermost chunk.
    bool Write(const void* data, int size);
};

enum BookKind {
    KIND_NONE = 0,
    KIND_PLAIN_TEXT = 1,
    KIND_PALMDOC = 2,
    KIND_CONTAINER = 3,
};

const uint32_t BOOK_MAGIC = 0xDA0EB00C;
const int BOOK_TITLE_MAX = 80;  // title buffer, terminator included
const int BOOK_TEXT_MAX = 32;

class Book {
public:
    bool m_ok;
    int m_textCount;
    ChunkFile* m_chunks;
    int m_textPos[BOOK_TEXT_MAX];
    int m_textLen[BOOK_TEXT_MAX];
    char m_title[BOOK_TITLE_MAX];
    const char* m_path;  // not copied
    BookKind m_kind;

    explicit Book(const char* path);
    bool Ok() const { return m_ok; }
    // A new stream of the book's kind, owned by the caller.
    ITextStream* OpenStream();
};

// The container's TEXT chunk through the book's chunk file (not owned).
class BookStream : public ITextStream {
public:
    ChunkFile* m_chunks;
    int m_length;
    char m_lineBuffer[LINE_BUFFER_SIZE];

    BookStream(ChunkFile* chunks, int length);
    int Length() override;
    void Seek(int pos) override;
    int Tell() override;
    char* ReadLine(char* buf, int max) override;
    void Suspend() override;
    void Resume() override;
};

// The file name of path without directory and extension, cut to fit a
// buffer of bufSize bytes.
void FileStem(const char* path, char* buf, int bufSize);

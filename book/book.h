// Book sources: the line-by-line text stream with byte positions, plain
// text, PalmDoc databases, the nested chunk file and the container book.
#pragma once

#include <cstddef>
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

// A plain text file, read with the C library's line reads. Seek does not
// clamp: past the end Tell gives the position sought and ReadLine null. A
// file that does not open (or reopen in Resume) behaves as an empty stream
// whose Tell is the position last sought or saved.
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

// PalmDoc databases. A Palm database (big-endian):
//   0   78  header: 16-bit record count at 76 (trace: 16-bit at 32,
//           32-bit at 34 and 52)
//   78  8n  record list: 32-bit absolute offset, 4 bytes not used
//   ..      records; one runs to the next record's offset (the last: to
//           the end of the file)
// Record 0: 16-bit compression (2: PalmDoc LZ77) at 0, 32-bit text length
// at 4, 16-bit record size at 10. Records 1.. hold the text in order.
const int PALM_HEADER_SIZE = 78;
const int PALM_LIST_ENTRY_SIZE = 8;
// Stored bytes of one record. Encoders put 4096 decoded bytes in a record,
// and text of bytes 0x80 and above compresses to up to 4608 stored bytes
// (literal runs of 8 cost 9), so room for twice the decoded size.
const int PALM_RAW_MAX = 8192;
const int PALM_SLOT_SIZE = 0x3000;  // decoded bytes of one record, NUL included
const int PALM_LINE_BUFFER_SIZE = 4096;
const int PALM_SLOT_ROOM = 16;
const int PALM_SLOTS_IN_USE = 3;
const int PALM_COMPRESSED = 2;
// Stored bytes read from the file at once: a compressed record is about 2 KB
// and the records lie in file order, so one read serves some 30 records
// where reading each one cost a seek and a read.
const int PALM_WINDOW_SIZE = 64 * 1024;

struct PalmRecord {
    int offset;
    int decodedSize;  // 0 until first decoded
    int textStart;    // text position of its first byte; set below m_startsKnown
};

struct CacheSlot {
    char* buffer;  // PALM_SLOT_SIZE bytes
    int age;
    int recordIndex;  // -1 when empty
};

// The decoded text of a PalmDoc database through a three-record cache,
// tracing what it reads on standard error; the stored bytes of a record
// come from a window of PALM_WINDOW_SIZE file bytes, read at once. Malformed databases read as
// shorter texts: the record list ends before an entry that cannot be read,
// an offset outside the file or one lower than the one before; a record
// keeps at most PALM_RAW_MAX stored and PALM_SLOT_SIZE - 1 decoded bytes;
// the text ends where the records end. A file that does not open is empty.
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
    // Records 1 .. m_startsKnown - 1 are decoded and none of them is empty,
    // so their text starts are known and a seek among them needs no walk.
    int m_startsKnown;
    char m_lineBuffer[PALM_LINE_BUFFER_SIZE];
    // The file's bytes from m_windowStart, m_windowLength of them (0: none
    // held); null when it could not be allocated, and records are then read
    // one at a time.
    uint8_t* m_window;
    int m_windowStart;
    int m_windowLength;

    explicit PalmText(const char* path);
    ~PalmText() override;
    int Length() override;
    void Seek(int pos) override;
    int Tell() override;
    char* ReadLine(char* buf, int max) override;
    void Suspend() override;
    void Resume() override;

    // Makes record index (1 .. m_recordCount - 1) the front slot's content,
    // reading and decoding it on a cache miss. False when it cannot.
    bool LoadRecord(int index);
    int DecodeRecord();

    void ExtendKnownStarts();
    bool SeekInKnownStarts(int pos);
    void ReadRecordList();
    void ReadStored(int index);
    bool ReadStoredFromWindow(int offset, int want);
    int StoredSize(int index);
};

// Decodes PalmDoc LZ77 from src into dest, which holds destMax bytes (room
// for a NUL included). Never reads or writes outside either buffer; stops at
// malformed data. Returns the bytes produced, without the NUL it stores.
int DecodePalmDoc(const uint8_t* src, int srcLength, char* dest, int destMax);

// Nested chunks, back to back from offset 0, no alignment:
//   0  4  tag, four characters ("BOOK")
//   4  4  length of the data, signed 32-bit little-endian
//   8  ..  data: raw bytes or further chunks in the same form
// The chunk file keeps a stack of open chunks and a current chunk (the one
// entered last in reading mode) to which Seek, Tell, ReadBlock and ReadLine
// are relative. Every operation first opens the file lazily at m_savedPos.
const int CHUNK_LEVELS = 32;  // entry 0 marks "no chunk open"
const int CHUNK_HEADER_SIZE = 8;

// One chunk header, from the first CHUNK_HEADER_SIZE bytes of bytes.
struct ChunkHeader {
    char tag[4];
    int32_t length;  // may be negative in a damaged file
};
// False when fewer than CHUNK_HEADER_SIZE bytes are given.
bool ReadChunkHeader(const uint8_t* bytes, size_t size, ChunkHeader* header);

// The first chunk tagged tag that follows the first TEXT chunk inside the
// BOOK chunk at the start of file (size bytes long), where a container book
// keeps what older readers skip ("TOC ", "PICS"). Walks the headers only,
// each bounded by BOOK's end; true with its header, the file position at
// its data and *textLength the TEXT chunk's length, false when there is
// none. The file is read from its start.
bool FindChunkAfterText(FILE* file, long long size, const char* tag, ChunkHeader* header,
                        int32_t* textLength);

class ChunkFile {
public:
    FILE* m_file;
    int32_t m_levels[CHUNK_LEVELS];  // reading: chunk end; writing: length field
    int32_t* m_top;
    bool m_writing;
    int m_chunkLength;
    int m_chunkStart;
    char m_tag[5];
    char* m_path;
    int m_savedPos;
    int m_fileSize;     // reading: size of the file when it was opened
    bool m_writerDone;  // writing: the file was opened once and closed

    // Prints "Opening %s\n" on standard error and opens nothing. With writing
    // set, the file is created ("wb") on the first operation; a writer is
    // opened once and closed once, and does not reopen after Close.
    explicit ChunkFile(const char* path, bool writing = false);
    ~ChunkFile();  // closes the file (writing: stores every open length)
    bool EnsureOpen();
    // Reading: searches onwards from the file position for a chunk with the
    // tag (null: any tag); only a header that cannot be read in full, a
    // negative length or one running past the end of the file ends the
    // search. A failed search, or a 32nd open chunk, changes nothing.
    // Writing: starts a chunk with a placeholder length.
    bool Enter(const char* tag);
    // Closes the innermost open chunk; nothing when none is open.
    void Leave();
    int ReadU32();  // 0 when fewer than 4 bytes remain
    // The rest of the current chunk into dest (which holds m_chunkLength
    // bytes, or max with the second form); no terminator; -1 when closed.
    int ReadBlock(void* dest);
    int ReadBlock(void* dest, int max);
    // Positions relative to the current chunk's data, clamped to 0..length.
    void Seek(int pos);
    int Tell();
    // One line of the current chunk, never reading past its end.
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
    char m_author[BOOK_TITLE_MAX];  // a container's "AUTH" chunk, else empty
    // A container's "CODE" chunk: TEXT_CODES_* bits (base/codes.h) naming
    // the codes its text carries beyond the ones every book may hold; 0 for
    // every other book and for a container without the chunk.
    uint32_t m_textCodes;
    const char* m_path;  // not copied
    BookKind m_kind;

    // Kinds by the name's extension, unless kind names one: ".txt" plain
    // text and ".pdb" PalmDoc (files not opened here, Ok unless the path
    // names something that is not a regular file); anything else a
    // container, Ok when BOOK holds a MAGI chunk with BOOK_MAGIC. A path
    // that names a FIFO, a device or a directory (or a link to one) is
    // never Ok and never opened. The container's chunk file stays open in
    // m_chunks, owned by the book: the destructor closes and releases it,
    // so every stream of the book goes first.
    explicit Book(const char* path, BookKind kind = KIND_NONE);
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;
    bool Ok() const { return m_ok; }
    // A new stream of the book's kind, owned by the caller; null when out
    // of memory. A container without a TEXT chunk gives an empty stream.
    // A kind other than the three stops the program (AssertFail).
    ITextStream* OpenStream();

    void ReadContainer();
    void ReadTitle();
    void ReadHeadExtras(long headStart, long headEnd);
};

// The kind of book the first bytes of a file show: a file that starts with
// a BOOK chunk whose MAGI chunk holds BOOK_MAGIC is a container, else a Palm
// database of type "TEXt" (at offset 60) is PalmDoc, else any file that
// starts with a BOOK chunk a container; KIND_NONE for anything else (plain
// text shows no kind).
BookKind BookKindForContent(const uint8_t* head, size_t size);

// Whether path is a container book the viewer would open whole: its BOOK
// chunk ends exactly at the end of the file and holds a MAGI chunk first,
// of at least 4 bytes and inside it, with BOOK_MAGIC. Reads the first headers only and
// writes no trace.
bool ContainerIsWhole(const char* path);

// The container's TEXT chunk through the book's chunk file (not owned);
// positions relative to the chunk's data. A null chunk file is an empty
// stream.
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

// The file name of path without directory and extension (after the last
// "/", up to the last "." of the file name), cut to fit a buffer of bufSize
// bytes and NUL-terminated.
void FileStem(const char* path, char* buf, int bufSize);

// Helpers shared by the book sources. CopyBookPath: a heap copy (new[]) of
// path, or null when out of memory. FileSizeOf: the size of an open file,
// which is left at its start; at most INT32_MAX.
char* CopyBookPath(const char* path);
int FileSizeOf(FILE* file);

// Every book file is opened through OpenBookFile: "rb" when path names a
// regular file (after symbolic links), checked on the open descriptor and
// opened without blocking, so that a FIFO cannot hold the caller. Anything
// else gives null with errno set (EISDIR for a directory, ENXIO for a FIFO,
// a device or a socket); size, when given, gets the size fstat reports.
FILE* OpenBookFile(const char* path, long long* size = nullptr);
// True when path names something that is there and is not a regular file
// (a FIFO, a device, a directory, a socket, or a symbolic link to one);
// nothing is opened. A path that is not there is not refused here.
bool IsNotRegularFile(const char* path);
// What is wrong with path as a book file, for messages: "Is a directory",
// "not a regular file" or the system's reason it cannot be looked at; null
// for a regular file.
const char* BookFileFault(const char* path);

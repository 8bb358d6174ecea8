// Making and inspecting books: the PalmDoc compressor and database writer,
// the container book writer, the conversions a text goes through before it
// is packed (encoding to UTF-8, CR LF to LF, chapter marks), and checked
// readers that say what is wrong with a PalmDoc database, a container book
// or a page index file. Used by the book tool, the tests, the demo library
// and the benchmarks. Every failure is a false result with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// PalmDoc LZ77: a back-reference reaches at most 2,047 bytes back and copies
// 3 to 10 bytes; matches never cross a record.
const int PALMDOC_WINDOW = 2047;
const int PALMDOC_MATCH_MIN = 3;
const int PALMDOC_MATCH_MAX = 10;
const int PALMDOC_RUN_MAX = 8;               // bytes of one literal run
const int PALMDOC_RECORD_TEXT = 4096;        // decoded text bytes per record
const int PALMDOC_RECORD_STORED_MAX = 4096;  // stored bytes of a record we write
const int PALMDOC_RECORDS_MAX = 65535;       // the database header's 16-bit count
const int PALMDOC_NAME_SIZE = 32;            // database name, terminator included
const int PALMDOC_HEADER_SIZE = 78;
const int PALMDOC_RECORD0_SIZE = 16;

// Room for CompressPalmDoc's output: no input byte costs more than two.
inline int PalmDocBound(int length) {
    return 2 * length;
}

// printf into a std::string (messages of at most 511 bytes).
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Compresses one record's text (length up to 65,535 bytes) into dest, which
// holds PalmDocBound(length) bytes. The cheapest encoding in stored bytes
// over back-references (the longest match at every position, by hash
// chains), blank-plus-character pairs, bytes standing for themselves and
// literal runs, found backwards from the end; of equal costs the longer
// step. Returns the bytes written.
int CompressPalmDoc(const uint8_t* src, int length, uint8_t* dest);

// Checks one compressed record as a careful decoder would, without writing
// the text: sets *decoded to the bytes it yields and returns true, or
// describes the first fault (a cut run or pair, a back-reference of
// distance 0 or before the record's start, more than limit bytes).
bool CheckPalmDocRecord(const uint8_t* src, int length, int limit, int* decoded,
                        std::string* fault);

const unsigned PACK_THREADS_MAX = 8;  // threads compressing records at once

// BuildPalmDoc compresses the records of a text of more than 2 x
// PACK_THREADS_MAX records on up to that many threads (as many as the
// machine has); the bytes do not depend on how many ran.
struct PalmDocOptions {
    std::string name;       // database name; cut to 31 bytes at a character boundary
    bool compress = true;   // PalmDoc LZ77 (compression 2) or stored (1)
    uint32_t palmTime = 0;  // creation and modification time, seconds since 1904
};

// The whole database for text: the 78-byte header, the record list, record
// 0 and the text records of 4,096 bytes (a compressed record whose output
// would pass 4,096 stored bytes holds less text). False with a message when
// the text needs more records than the header can count.
bool BuildPalmDoc(const std::string& text, const PalmDocOptions& options, std::string* database,
                  std::string* error);

struct BookContents;
struct BookPictures;

// What a converted book keeps beside its title and text. A book with none
// of it is written byte for byte as a book without extras.
struct ContainerExtras {
    const BookContents* contents = nullptr;  // a "TOC " chunk after TEXT when it has entries
    uint32_t textCodes = 0;  // TEXT_CODES_* bits: a "CODE" chunk inside HEAD when not 0
    std::string author;      // an "AUTH" chunk inside HEAD when not empty, cut as the title
    const BookPictures* pictures = nullptr;  // a "PICS" chunk after TEXT when it has pictures
};

// A container book at path through the chunk file's writing mode:
// BOOK { MAGI (BOOK_MAGIC), HEAD { INFO (title and NUL), CODE, AUTH },
// TEXT, "TOC ", "PICS" }, the last four only as extras asks. The title and the
// author are cut to 79 bytes at a character boundary. Writes path directly:
// use WriteFileAtomicByPath (base/atomic_file.h) for a file that is never
// left half written.
bool WriteContainerBook(const char* path, const std::string& title, const std::string& text,
                        std::string* error, const ContainerExtras* extras = nullptr);

// Text encodings a text can be converted from. ENCODING_NONE leaves the
// bytes alone.
enum TextEncoding {
    ENCODING_NONE = 0,
    ENCODING_UTF8 = 1,     // checked; a leading byte-order mark is dropped
    ENCODING_LATIN1 = 2,   // ISO 8859-1
    ENCODING_CP1252 = 3,   // Windows-1252; its five unassigned bytes map to U+0081 etc.
    ENCODING_UTF16LE = 4,  // only through ENCODING_AUTO, from a byte-order mark
    ENCODING_UTF16BE = 5,
    ENCODING_AUTO = 6,  // UTF-16 with a byte-order mark, UTF-8 when valid, else Windows-1252
};

// "utf8", "latin1", "cp1252" or "auto"; false for any other name.
bool ParseEncoding(const char* name, TextEncoding* encoding);
const char* EncodingName(TextEncoding encoding);

// Converts text to UTF-8. *used (may be null) tells which encoding was
// read, which for ENCODING_AUTO is the one it chose. False with the byte
// offset of the fault for invalid UTF-8 or UTF-16.
bool ConvertToUtf8(const std::string& text, TextEncoding encoding, std::string* out,
                   TextEncoding* used, std::string* error);

// The byte offset of the first invalid UTF-8 sequence, or -1 when valid.
long FindInvalidUtf8(const std::string& text);

// Every CR LF pair becomes LF; a lone CR stays. Returns the pairs replaced.
long CrlfToLf(std::string* text);

// The chapter mark (escape byte and code 33) and the centring code (escape
// byte and code 17) as pack writes them.
extern const char CHAPTER_MARK[3];
extern const char CENTRE_CODE[3];

// Puts the chapter mark at the start of each line that the POSIX extended
// regular expression pattern matches anywhere in (the line without its line
// feed and a CR before it; anchor with ^ and $). With centre, the centring
// code follows the mark, so the heading is centred on the page the mark
// begins. *marked (may be null) gets the number of lines marked. False with
// the regular expression's own message when pattern does not compile.
bool MarkChapters(const std::string& text, const char* pattern, bool centre, std::string* out,
                  long* marked, std::string* error);

// What a checked reader found in a file: description lines for a person,
// faults that make the file malformed, and notes on things that are legal
// but worth knowing.
struct Inspection {
    std::vector<std::string> lines;
    std::vector<std::string> faults;
    std::vector<std::string> notes;
};

// Checked readers over a whole file's bytes. None reads outside bytes.
void InspectPalmDoc(const std::string& bytes, Inspection* result);
void InspectContainer(const std::string& bytes, Inspection* result);

// PalmDoc books: a Palm database whose records 1.. hold the text, stored as
// they are or PalmDoc-compressed, decoded on demand into a cache of three
// records. The layout of the database is written up in book.h.
#include <unistd.h>

#include <new>

#include <cstring>

#include "book/book.h"

namespace {

// Big-endian fields of a byte range. Past the end a read gives 0 and clears
// ok for good, so a run of reads is checked once after it.
struct ByteReader {
    const uint8_t* data;
    int size;
    int pos;
    bool ok;

    ByteReader(const uint8_t* bytes, int count) : data(bytes), size(count), pos(0), ok(true) {}

    void SeekTo(int at) {
        if (at < 0 || at > size) ok = false;
        if (ok) pos = at;
    }
    uint32_t Be(int width) {
        if (!ok || width > size - pos) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v = v << 8 | data[pos++];
        return v;
    }
    uint32_t Be16() { return Be(2); }
    uint32_t Be32() { return Be(4); }
};

// The trace lines of the record list, written to standard error in blocks
// rather than one write per record: the same bytes in the same order.
class TraceLines {
public:
    TraceLines() : m_used(0) {}
    ~TraceLines() { Flush(); }
    void Entry(const uint8_t* entry) {
        if (m_used > (int)sizeof m_text - ENTRY_LINE) Flush();
        // "%02x %02x %02x %02x\n" without printf: a list may hold 65,535.
        static const char HEX[] = "0123456789abcdef";
        char* line = m_text + m_used;
        for (int i = 0; i < 4; ++i) {
            line[3 * i] = HEX[entry[i] >> 4];
            line[3 * i + 1] = HEX[entry[i] & 15];
            line[3 * i + 2] = i < 3 ? ' ' : '\n';
        }
        m_used += ENTRY_LINE;
    }
    void Flush() {
        if (m_used > 0) fwrite(m_text, 1, (size_t)m_used, stderr);
        m_used = 0;
    }

private:
    static const int ENTRY_LINE = 12;  // "xx xx xx xx\n"
    char m_text[4096];
    int m_used;
};

}  // namespace

// A back-reference: length (3 to 10) bytes from distance back, one at a time
// in effect, so that a distance shorter than the length repeats bytes. From
// a distance of 8 on, two 8-byte moves give the same bytes: the second reads
// only bytes the first has written or that were there before. They may
// write up to 16 bytes, past the copy but inside the output, where later
// output or nothing is read; near the output's end the bytes go one by one.
inline void CopyBack(char* dest, int out, int distance, int length, int limit) {
    char* to = dest + out;
    const char* from = to - distance;
    if (distance >= 8 && limit - out >= 16) {
        uint64_t chunk;
        memcpy(&chunk, from, 8);
        memcpy(to, &chunk, 8);
        memcpy(&chunk, from + 8, 8);
        memcpy(to + 8, &chunk, 8);
        return;
    }
    for (int k = 0; k < length; ++k)
        to[k] = from[k];
}

// The PalmDoc LZ77 scheme, one byte class per branch:
//   00, 09..7F  the byte itself
//   01..08      that many bytes copied as they are
//   80..BF      with the next byte: 11 bits of distance, 3 of length - 3;
//               bytes copied one by one, so a short distance repeats
//   C0..FF      a blank and the byte AND 7F
// A run or pair cut by the end of the input, a distance of 0 or one reaching
// before the output's start, or output that would not leave room for the
// NUL, ends the decoding there.
int DecodePalmDoc(const uint8_t* src, int srcLength, char* dest, int destMax) {
    if (!dest || destMax < 1) return 0;
    const int limit = destMax - 1;
    int out = 0;
    int i = 0;
    while (i < srcLength) {
        int c = src[i++];
        if (c >= 0x09 && c < 0x80) {
            if (out >= limit) break;
            dest[out++] = (char)c;
        } else if (c >= 0xC0) {
            if (limit - out < 2) break;
            dest[out++] = ' ';
            dest[out++] = (char)(c & 0x7F);
        } else if (c >= 0x80) {
            if (i >= srcLength) break;
            int v = (c & 0x3F) << 8 | src[i++];
            int distance = v >> 3;
            int length = (v & 7) + 3;
            if (distance == 0 || distance > out || length > limit - out) break;
            CopyBack(dest, out, distance, length, limit);
            out += length;
        } else if (c == 0) {
            if (out >= limit) break;
            dest[out++] = 0;
        } else {
            if (c > srcLength - i || c > limit - out) break;
            memcpy(dest + out, src + i, (size_t)c);
            i += c;
            out += c;
        }
    }
    dest[out] = 0;
    return out;
}

PalmText::PalmText(const char* path)
    : m_compression(0),
      m_recordSize(0),
      m_recordCount(0),
      m_records(nullptr),
      m_position(0),
      m_record(1),
      m_recordPos(0),
      m_rawLength(0),
      m_slotCount(0),
      m_textLength(0),
      m_file(nullptr),
      m_fileSize(0),
      m_path(CopyBookPath(path)),
      m_savedPos(0),
      m_startsKnown(1),
      m_window(nullptr),
      m_windowStart(0),
      m_windowLength(0) {
    for (CacheSlot& slot : m_slots)
        slot = {nullptr, 0, -1};
    m_lineBuffer[0] = 0;
    fprintf(stderr, "PALMTEXT\n");
    m_file = OpenBookFile(path);
    if (!m_file) return;
    m_fileSize = FileSizeOf(m_file);
    m_window = new (std::nothrow) uint8_t[PALM_WINDOW_SIZE];
    ReadRecordList();

    if (m_recordCount > 0) {
        ReadStored(0);
        ByteReader header(m_raw, m_rawLength);
        m_compression = (int)header.Be16();
        header.SeekTo(4);
        uint32_t textLength = header.Be32();
        m_textLength = textLength > INT32_MAX ? INT32_MAX : (int)textLength;
        header.SeekTo(10);
        m_recordSize = (int)header.Be16();
    }
    fprintf(stderr, "%sompressed text, %d bytes (%d per record)\n",
            m_compression == PALM_COMPRESSED ? "C" : "Unc", m_textLength, m_recordSize);

    for (int s = 0; s < PALM_SLOTS_IN_USE; ++s) {
        m_slots[s].buffer = new (std::nothrow) char[PALM_SLOT_SIZE];
        if (!m_slots[s].buffer) break;
        m_slots[s].buffer[0] = 0;
        m_slotCount = s + 1;
    }
    // Without all three slots the cache rules do not hold: no text then.
    if (m_slotCount < PALM_SLOTS_IN_USE) m_recordCount = 0;
}

// The list keeps the records up to the first entry that cannot be read,
// points outside the file or lies before the entry ahead of it; the text
// then ends before that record. Every entry read is traced.
void PalmText::ReadRecordList() {
    uint8_t bytes[PALM_HEADER_SIZE];
    int got = (int)fread(bytes, 1, sizeof bytes, m_file);
    ByteReader header(bytes, got);
    header.SeekTo(32);
    int attributes = (int)header.Be16();
    uint32_t field34 = header.Be32();
    header.SeekTo(52);
    uint32_t field52 = header.Be32();
    header.SeekTo(76);
    int count = (int)header.Be16();
    if (!header.ok) count = 0;
    fprintf(stderr, "RECORDS %d  %d %d %d\n", count, (int)field34, attributes, (int)field52);

    m_records = new (std::nothrow) PalmRecord[count > 0 ? count : 1];
    if (!m_records) return;
    int valid = 0;
    bool intact = true;
    TraceLines trace;
    for (int i = 0; i < count; ++i) {
        uint8_t entry[PALM_LIST_ENTRY_SIZE];
        if (fread(entry, 1, sizeof entry, m_file) != sizeof entry) break;
        trace.Entry(entry);
        uint32_t offset = ByteReader(entry, sizeof entry).Be32();
        if (offset > (uint32_t)m_fileSize || (i > 0 && (int)offset < m_records[i - 1].offset))
            intact = false;
        if (!intact) continue;
        m_records[i] = {(int)offset, 0, 0};
        valid = i + 1;
    }
    m_recordCount = valid;
}

// From the record's offset to the next record's (the last: the end of file).
int PalmText::StoredSize(int index) {
    int end = index + 1 < m_recordCount ? m_records[index + 1].offset : m_fileSize;
    return end - m_records[index].offset;
}

// The stored bytes of a record into m_raw, cut to its size: what a seek
// and a read would give, through the window when there is one.
void PalmText::ReadStored(int index) {
    int size = StoredSize(index);
    int offset = m_records[index].offset;
    fprintf(stderr, "Reading from %d, %d bytes\n", offset, size);
    m_rawLength = 0;
    int want = size < PALM_RAW_MAX ? size : PALM_RAW_MAX;
    if (want <= 0 || ReadStoredFromWindow(offset, want)) return;
    if (fseek(m_file, offset, SEEK_SET) != 0) return;
    m_rawLength = (int)fread(m_raw, 1, (size_t)want, m_file);
}

// A record outside the window moves the window to start at it. A window
// shorter than its room ends where the file ended when it was read: a
// record cut by that end (a truncated file) takes the bytes up to it, as a
// read would. pread leaves the file position alone.
bool PalmText::ReadStoredFromWindow(int offset, int want) {
    if (!m_window) return false;
    long long end = (long long)m_windowStart + m_windowLength;
    bool atFileEnd = m_windowLength < PALM_WINDOW_SIZE;
    bool inside = m_windowLength > 0 && offset >= m_windowStart &&
                  ((long long)offset + want <= end || (atFileEnd && offset <= end));
    if (!inside) {
        ssize_t got = pread(fileno(m_file), m_window, PALM_WINDOW_SIZE, offset);
        if (got < 0) return false;
        m_windowStart = offset;
        m_windowLength = (int)got;
        end = (long long)offset + got;
    }
    long long available = end - offset;
    m_rawLength = want < available ? want : (int)available;
    memcpy(m_raw, m_window + (offset - m_windowStart), (size_t)m_rawLength);
    return true;
}

PalmText::~PalmText() {
    if (m_file) fclose(m_file);
    delete[] m_window;
    delete[] m_records;
    for (int s = 0; s < m_slotCount; ++s)
        delete[] m_slots[s].buffer;
    delete[] m_path;
}

int PalmText::Length() {
    return m_textLength;
}

int PalmText::Tell() {
    return m_position;
}

// Least recently used, the record in use always in front. Every lookup ages
// the slots that do not hold the record; the oldest (ties: the one furthest
// back) makes room on a miss. A slot that changes places with the front is
// compared with the age it holds after the exchange.
bool PalmText::LoadRecord(int index) {
    if (index < 1 || index >= m_recordCount || m_slotCount < 1) return false;
    int oldest = 0;
    int oldestAge = 0;
    for (int s = 0; s < m_slotCount; ++s) {
        if (m_slots[s].recordIndex == index) {
            CacheSlot front = m_slots[0];
            m_slots[0] = m_slots[s];
            m_slots[s] = front;
        } else {
            m_slots[s].age += 1;
        }
        if (m_slots[s].age >= oldestAge) {
            oldest = s;
            oldestAge = m_slots[s].age;
        }
    }
    if (m_slots[0].recordIndex == index) {
        m_slots[0].age = 0;
        return true;
    }
    if (!m_file) return false;
    CacheSlot front = m_slots[0];
    m_slots[0] = m_slots[oldest];
    m_slots[oldest] = front;

    ReadStored(index);
    int size;
    if (m_compression == PALM_COMPRESSED) {
        size = DecodeRecord();
    } else {
        size = m_rawLength < PALM_SLOT_SIZE ? m_rawLength : PALM_SLOT_SIZE - 1;
        memcpy(m_slots[0].buffer, m_raw, (size_t)size);
        m_slots[0].buffer[size] = 0;
    }
    m_records[index].decodedSize = size;
    m_slots[0].recordIndex = index;
    m_slots[0].age = 0;
    return true;
}

int PalmText::DecodeRecord() {
    return DecodePalmDoc(m_raw, m_rawLength, m_slots[0].buffer, PALM_SLOT_SIZE);
}

// Takes in the records behind the known starts whose sizes reading has
// learnt since, up to the first one not decoded yet or empty.
void PalmText::ExtendKnownStarts() {
    while (m_startsKnown < m_recordCount && m_records[m_startsKnown].decodedSize > 0) {
        const PalmRecord* before = &m_records[m_startsKnown - 1];
        m_records[m_startsKnown].textStart =
            m_startsKnown > 1 ? before->textStart + before->decodedSize : 0;
        m_startsKnown++;
    }
}

// A position inside the known starts, by bisection: the record whose start
// is the last one not above pos. False when pos lies beyond them.
bool PalmText::SeekInKnownStarts(int pos) {
    int last = m_startsKnown - 1;
    if (last < 1 || pos >= m_records[last].textStart + m_records[last].decodedSize) return false;
    int low = 1, high = last;  // the record lies in [low, high]
    while (low < high) {
        int middle = low + (high - low + 1) / 2;
        if (m_records[middle].textStart <= pos) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    m_record = low;
    m_recordPos = pos - m_records[low].textStart;
    m_position = pos;
    return true;
}

// Over the decoded sizes, learning each one the first time by decoding the
// record. Positions outside the text go to its end without decoding. The
// walk from record 1 decodes nothing among the known starts, so it goes on
// from behind them; an empty record stops the known starts, and every seek
// past it walks over it (and loads it) as from the first record.
void PalmText::Seek(int pos) {
    if (pos >= 0 && pos < m_textLength) {
        ExtendKnownStarts();
        if (SeekInKnownStarts(pos)) return;
        int first = m_startsKnown;
        int sum = 0;
        if (first > 1) sum = m_records[first - 1].textStart + m_records[first - 1].decodedSize;
        for (int i = first; i < m_recordCount; ++i) {
            if (m_records[i].decodedSize == 0 && !LoadRecord(i)) break;
            int size = m_records[i].decodedSize;
            if (i == m_startsKnown && size > 0) {
                m_records[i].textStart = sum;
                m_startsKnown++;
            }
            if (pos >= sum && pos < sum + size) {
                m_record = i;
                m_recordPos = pos - sum;
                m_position = pos;
                return;
            }
            sum += size;
        }
    }
    m_position = m_textLength;
}

// A line may run across records and is returned whole. When the records end
// before the text length does, the text ends there: a read that finds no
// byte gives null, never an empty line that would not move the position.
char* PalmText::ReadLine(char* buf, int max) {
    char* target = buf ? buf : m_lineBuffer;
    int capacity = buf ? max : PALM_LINE_BUFFER_SIZE;
    if (capacity < 1 || m_position >= m_textLength || m_record >= m_recordCount) return nullptr;
    int room = capacity - 1;
    int count = 0;
    bool complete = false;
    while (LoadRecord(m_record)) {
        const char* text = m_slots[0].buffer;
        int size = m_records[m_record].decodedSize;
        // The bytes that may be taken from this record: up to its end, the
        // room left and the text's end; the line ends at a line feed in them.
        int span = size - m_recordPos;
        if (span > room) span = room;
        if (span > m_textLength - m_position) span = m_textLength - m_position;
        if (span > 0) {
            const char* from = text + m_recordPos;
            const char* feed = static_cast<const char*>(memchr(from, '\n', (size_t)span));
            int n = feed ? (int)(feed - from) + 1 : span;
            memcpy(target + count, from, (size_t)n);
            count += n;
            m_recordPos += n;
            m_position += n;
            room -= n;
            complete = feed != nullptr;
        }
        if (m_recordPos >= size) {
            m_record += 1;
            m_recordPos = 0;
            if (m_record >= m_recordCount) break;
        }
        if (complete || room == 0 || m_position >= m_textLength) break;
    }
    target[count] = 0;
    return count > 0 ? target : nullptr;
}

// The window is let go with the file: what the file holds when it is
// reopened is read again.
void PalmText::Suspend() {
    m_windowLength = 0;
    if (!m_file) return;
    m_savedPos = (int)ftell(m_file);
    fclose(m_file);
    m_file = nullptr;
}

void PalmText::Resume() {
    if (m_file || !m_path) return;
    m_file = OpenBookFile(m_path);
    if (m_file) fseek(m_file, m_savedPos, SEEK_SET);
}

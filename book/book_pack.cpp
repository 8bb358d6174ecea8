// Making books: the PalmDoc compressor and database writer, the container
// writer, temporary-file replacement and the text conversions done before
// packing. The checked readers behind the tool's `info` are in
// book_inspect.cpp.
#include "book/book_pack.h"
#include "book/book_contents.h"
#include "book/book_pictures.h"

#include <errno.h>
#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/codes.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "book/book.h"

std::string FormatMessage(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

namespace {

// ---------------------------------------------------------------------------
// PalmDoc LZ77 compression.
//
// Byte classes of the compressed stream:
//   00, 09-7F   the byte itself
//   01-08       a literal run: the next 1 to 8 bytes as they are
//   80-BF nn    a back-reference: 14 bits, distance (11 bits) and length - 3
//   C0-FF       a blank followed by the byte XOR 80 (40 to 7F)

const int HASH_BITS = 12;
const int HASH_SIZE = 1 << HASH_BITS;
const int RING_SIZE = 2048;  // a power of two above the window
// Candidates looked at per position. The window holds at most 2,047 of them;
// on text the longest match is found long before this bound, which only
// keeps made-up inputs (thousands of equal 3-byte prefixes) linear.
const int CHAIN_MAX = 256;

inline bool StandsForItself(uint8_t c) {
    return c == 0 || (c >= 0x09 && c <= 0x7F);
}

inline bool PairsWithBlank(uint8_t c) {
    return c >= 0x40 && c <= 0x7F;
}

// Multiplicative hashes of the three and the four bytes at p.
inline uint32_t Hash3(const uint8_t* p) {
    uint32_t v = p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

inline uint32_t Hash4(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

// The number of equal leading bytes of a and b, at most room. b runs
// ahead of a; end bounds both. Eight bytes at a time where they lie inside.
inline int CommonPrefix(const uint8_t* a, const uint8_t* b, int room, const uint8_t* end) {
    int n = 0;
    if (end - b >= 8) {
        uint64_t x, y;
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        uint64_t diff = x ^ y;
        if (diff) {
            n = __builtin_ctzll(diff) / 8;  // little-endian: the first differing byte
            return n < room ? n : room;
        }
        if (room <= 8) return room;
        n = 8;
    }
    while (n < room && a[n] == b[n])
        ++n;
    return n;
}

struct Match {
    int length;
    int distance;
};

// A chain of earlier positions whose prefixes share a hash: head holds the
// latest position of each hash, ring the previous position of the same
// hash. A position is linked at most once, in increasing order, so chains
// only go backwards; a slot of the ring is reused only after its position
// has left the window.
struct HashChain {
    int32_t head[HASH_SIZE];
    int32_t ring[RING_SIZE];

    void Clear() { memset(head, 0xFF, sizeof head); }
    void Link(uint32_t hash, int at) {
        ring[at & (RING_SIZE - 1)] = head[hash];
        head[hash] = at;
    }
};

// The longest match of every position of one record. Matches of four bytes
// or more are found on the chains of 4-byte prefixes, which on text are
// much shorter than those of 3-byte ones; only a position without one walks
// the 3-byte chain, and only until a 3-byte match turns up.
class MatchFinder {
public:
    MatchFinder(const uint8_t* src, int length) : m_src(src), m_length(length), m_linked(0) {
        m_three.Clear();
        m_four.Clear();
    }

    // Links every position below end into the chains.
    void LinkUpTo(int end) {
        for (; m_linked < end; ++m_linked) {
            const uint8_t* p = m_src + m_linked;
            if (m_linked + PALMDOC_MATCH_MIN <= m_length) m_three.Link(Hash3(p), m_linked);
            if (m_linked + 4 <= m_length) m_four.Link(Hash4(p), m_linked);
        }
    }

    Match Longest(int at) {
        LinkUpTo(at);
        Match best = {0, 0};
        int room = m_length - at;
        if (room > PALMDOC_MATCH_MAX) room = PALMDOC_MATCH_MAX;
        if (room < PALMDOC_MATCH_MIN) return best;
        const uint8_t* here = m_src + at;
        if (room >= 4) best = Walk(m_four, m_four.head[Hash4(here)], at, room);
        if (best.length < 4) {
            Match three = Walk(m_three, m_three.head[Hash3(here)], at, PALMDOC_MATCH_MIN);
            if (three.length > best.length) best = three;
        }
        if (best.length < PALMDOC_MATCH_MIN) best.length = 0;
        return best;
    }

private:
    // The longest match, at most room bytes, among the candidates of one chain.
    Match Walk(const HashChain& chain, int candidate, int at, int room) const {
        Match best = {0, 0};
        const uint8_t* here = m_src + at;
        for (int steps = 0; candidate >= 0 && steps < CHAIN_MAX; ++steps) {
            int distance = at - candidate;
            if (distance > PALMDOC_WINDOW) break;
            const uint8_t* there = m_src + candidate;
            if (there[best.length] == here[best.length] || best.length == 0) {
                int n = CommonPrefix(there, here, room, m_src + m_length);
                if (n > best.length) {
                    best.length = n;
                    best.distance = distance;
                    if (n == room) break;
                }
            }
            candidate = chain.ring[candidate & (RING_SIZE - 1)];
        }
        return best;
    }

    const uint8_t* m_src;
    int m_length;
    int m_linked;
    HashChain m_three;
    HashChain m_four;
};

bool PairAt(const uint8_t* src, int length, int at) {
    return src[at] == ' ' && at + 1 < length && PairsWithBlank(src[at + 1]);
}

// One step of a record's encoding.
enum StepKind : uint8_t { STEP_MATCH, STEP_PAIR, STEP_BYTE, STEP_RUN };

struct Step {
    uint8_t length;  // text bytes the step covers
    uint8_t kind;
    uint16_t distance;  // of a back-reference
};

// A step as one number for choosing the cheapest without a branch per
// choice: the cost in stored bytes of the step and everything after it,
// then 15 - length (so that of equal costs the longer step is smaller), then
// the kind (a fixed order for the rest).
inline uint32_t StepKey(uint32_t cost, int length, StepKind kind) {
    return cost << 8 | (uint32_t)(15 - length) << 4 | kind;
}

inline uint32_t ChooseIf(bool possible, uint32_t key, uint32_t lowest) {
    uint32_t candidate = possible ? key : UINT32_MAX;
    return candidate < lowest ? candidate : lowest;
}

// The cheapest encoding of [at, length) given the cheapest cost of every
// later position. A back-reference costs 2 bytes whatever its length, so
// every length from 3 up to the longest match m is tried (at m's distance);
// a literal run costs its bytes and one count byte and is only tried from a
// byte that cannot stand for itself (from any other byte, the byte itself
// and a run from the next one cost the same). Of equal costs the step that
// covers more text wins, so that the decoder takes fewer steps.
//
// Worked example, "abc_bcdefg_abcdefg": at position 11 the longest match
// is "abc" (distance 11), after which "defg" takes a second match: 2 + 2 =
// 4 bytes. Walking backwards, the cost from 12 is already known to be 2 (the
// six bytes "bcdefg" at distance 8), so a by itself and that match cost
// 1 + 2 = 3, and that is what position 11 takes.
uint32_t CheapestStep(const uint8_t* src, int length, int at, Match m, const uint32_t* cost) {
    const uint32_t* after = cost + at;
    uint32_t lowest = UINT32_MAX;
    for (int n = PALMDOC_MATCH_MIN; n <= PALMDOC_MATCH_MAX; ++n) {
        bool reaches = n <= m.length;
        lowest = ChooseIf(reaches, StepKey(2 + after[reaches ? n : 0], n, STEP_MATCH), lowest);
    }
    bool pair = PairAt(src, length, at);
    lowest = ChooseIf(pair, StepKey(1 + after[pair ? 2 : 0], 2, STEP_PAIR), lowest);
    if (StandsForItself(src[at])) {
        lowest = ChooseIf(true, StepKey(1 + after[1], 1, STEP_BYTE), lowest);
    } else {
        for (int n = 1; n <= PALMDOC_RUN_MAX && at + n <= length; ++n)
            lowest = ChooseIf(true, StepKey(1 + n + after[n], n, STEP_RUN), lowest);
    }
    return lowest;
}

Step StepOf(uint32_t key, Match m) {
    Step step;
    step.length = (uint8_t)(15 - (key >> 4 & 15));
    step.kind = (uint8_t)(key & 15);
    step.distance = (uint16_t)(step.kind == STEP_MATCH ? m.distance : 0);
    return step;
}

// The steps of the cheapest encoding, found backwards from the record's end
// over the longest match at every position.
void CheapestSteps(const uint8_t* src, int length, std::vector<Step>* steps) {
    std::vector<Match> matches(length);
    MatchFinder finder(src, length);
    for (int at = 0; at < length; ++at)
        matches[at] = finder.Longest(at);
    std::vector<uint32_t> cost(length + 1);
    steps->resize(length);
    cost[length] = 0;
    for (int at = length - 1; at >= 0; --at) {
        uint32_t key = CheapestStep(src, length, at, matches[at], cost.data());
        cost[at] = key >> 8;
        (*steps)[at] = StepOf(key, matches[at]);
    }
}

}  // namespace

int CompressPalmDoc(const uint8_t* src, int length, uint8_t* dest) {
    std::vector<Step> steps;
    CheapestSteps(src, length, &steps);
    int out = 0;
    for (int at = 0; at < length;) {
        const Step& step = steps[at];
        if (step.kind == STEP_MATCH) {
            int v = (step.distance << 3) | (step.length - PALMDOC_MATCH_MIN);
            dest[out++] = (uint8_t)(0x80 | (v >> 8));
            dest[out++] = (uint8_t)(v & 0xFF);
        } else if (step.kind == STEP_RUN) {
            dest[out++] = step.length;
            memcpy(dest + out, src + at, step.length);
            out += step.length;
        } else if (step.kind == STEP_PAIR) {
            dest[out++] = (uint8_t)(src[at + 1] ^ 0x80);
        } else {
            dest[out++] = src[at];
        }
        at += step.length;
    }
    return out;
}

bool CheckPalmDocRecord(const uint8_t* src, int length, int limit, int* decoded,
                        std::string* fault) {
    int produced = 0;
    int at = 0;
    *decoded = 0;
    while (at < length) {
        int start = at;
        uint8_t c = src[at++];
        int adds;
        if (c >= 1 && c <= 8) {
            if (length - at < c) {
                *fault = FormatMessage(
                    "literal run of %d at byte %d is cut short by the record's end", c, start);
                return false;
            }
            at += c;
            adds = c;
        } else if (c < 0x80) {
            adds = 1;
        } else if (c >= 0xC0) {
            adds = 2;
        } else {
            if (at >= length) {
                *fault = FormatMessage("back-reference at byte %d is cut short by the record's end",
                                       start);
                return false;
            }
            int v = ((c & 0x3F) << 8) | src[at++];
            int distance = v >> 3;
            if (distance == 0 || distance > produced) {
                *fault = FormatMessage(
                    "back-reference at byte %d reaches %d bytes back, with %d decoded", start,
                    distance, produced);
                return false;
            }
            adds = (v & 7) + PALMDOC_MATCH_MIN;
        }
        if (produced + adds > limit) {
            *fault = FormatMessage("the record decodes to more than %d bytes", limit);
            return false;
        }
        produced += adds;
    }
    *decoded = produced;
    return true;
}

// ---------------------------------------------------------------------------
// The Palm database.
//
// Header (78 bytes, big-endian): name[32], attributes 2, version 2,
// creation 4, modification 4, backup 4, modification number 4, app info 4,
// sort info 4, type "TEXt", creator "REAd", unique id seed 4, next record
// list 4, record count 2 at offset 76. Then 8 bytes per record (offset 4,
// attributes 1, unique id 3), two bytes of padding, and the records.
// Record 0: compression 2, reserved 2, text length 4, text record count 2,
// record size 2, current position 4.

namespace {

void PutBe16(std::string* out, uint32_t v) {
    out->push_back((char)(v >> 8));
    out->push_back((char)v);
}

void PutBe32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back((char)(v >> shift));
}

void PutLe32(char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = (char)(v >> (8 * i));
}

// The longest prefix of text of at most max bytes that does not end inside
// a UTF-8 sequence.
std::string CutAtCharacter(const std::string& text, size_t max) {
    return text.substr(0, Utf8CutLength(text, max));
}

// Compresses the text from at into one record of at most
// PALMDOC_RECORD_STORED_MAX bytes, taking less text when 4,096 bytes would
// not fit (only text made mostly of bytes that need literal runs).
int CompressRecord(const std::string& text, size_t at, std::string* record) {
    const uint8_t* src = (const uint8_t*)text.data() + at;
    int take = (int)std::min<size_t>(text.size() - at, PALMDOC_RECORD_TEXT);
    std::vector<uint8_t> out(PalmDocBound(take));
    for (;;) {
        int n = CompressPalmDoc(src, take, out.data());
        if (n <= PALMDOC_RECORD_STORED_MAX) {
            record->assign((const char*)out.data(), n);
            return take;
        }
        int excess = n - PALMDOC_RECORD_STORED_MAX;
        take -= excess > 8 ? excess : 8;
    }
}

// The compressed records of a text cut at every PALMDOC_RECORD_TEXT bytes,
// compressed on several threads: records do not depend on one another once
// their starts are known, and the start of each is where the one before it
// ended, which is its predecessor's start + PALMDOC_RECORD_TEXT except
// after a record that had to take less text (text made mostly of bytes
// that need literal runs). Such a record is found afterwards: from there
// on, the records are made one after the other.
struct CompressedRecord {
    std::string bytes;
    int take;
};

// Each record compressed on its own, on as many threads as are worth it.
std::vector<CompressedRecord> CompressAtFixedStarts(const std::string& text) {
    size_t count = (text.size() + PALMDOC_RECORD_TEXT - 1) / PALMDOC_RECORD_TEXT;
    std::vector<CompressedRecord> records(count);
    unsigned threads = count < 2 * (size_t)PACK_THREADS_MAX ? 1 : PACK_THREADS_MAX;
    ForEachInParallel(count, threads, [&text, &records](size_t r) {
        records[r].take = CompressRecord(text, r * PALMDOC_RECORD_TEXT, &records[r].bytes);
    });
    return records;
}

}  // namespace

bool BuildPalmDoc(const std::string& text, const PalmDocOptions& options, std::string* database,
                  std::string* error) {
    if (text.size() > (size_t)INT32_MAX) {
        *error = "the text is larger than a PalmDoc database can describe";
        return false;
    }
    std::vector<std::string> records(1);
    std::vector<CompressedRecord> fixed;
    if (options.compress) fixed = CompressAtFixedStarts(text);
    for (size_t at = 0; at < text.size();) {
        if (records.size() == (size_t)PALMDOC_RECORDS_MAX) {
            *error = FormatMessage("the text needs more than %d records of %d bytes",
                                   PALMDOC_RECORDS_MAX - 1, PALMDOC_RECORD_TEXT);
            return false;
        }
        std::string record;
        size_t r = at / PALMDOC_RECORD_TEXT;
        if (options.compress && at % PALMDOC_RECORD_TEXT == 0 && r < fixed.size()) {
            record = std::move(fixed[r].bytes);
            at += fixed[r].take;
        } else if (options.compress) {
            at += CompressRecord(text, at, &record);
        } else {
            record = text.substr(at, PALMDOC_RECORD_TEXT);
            at += record.size();
        }
        records.push_back(std::move(record));
    }
    std::string& head = records[0];
    PutBe16(&head, options.compress ? PALM_COMPRESSED : 1);
    PutBe16(&head, 0);
    PutBe32(&head, (uint32_t)text.size());
    PutBe16(&head, (uint32_t)records.size() - 1);
    PutBe16(&head, PALMDOC_RECORD_TEXT);
    PutBe32(&head, 0);

    std::string& db = *database;
    db.assign(PALMDOC_NAME_SIZE, '\0');
    std::string name = CutAtCharacter(options.name, PALMDOC_NAME_SIZE - 1);
    memcpy(&db[0], name.data(), name.size());
    PutBe16(&db, 0);  // attributes
    PutBe16(&db, 0);  // version
    PutBe32(&db, options.palmTime);
    PutBe32(&db, options.palmTime);
    for (int i = 0; i < 4; ++i)
        PutBe32(&db, 0);  // backup, modification number, app and sort info
    db += "TEXtREAd";
    PutBe32(&db, (uint32_t)records.size());  // unique id seed
    PutBe32(&db, 0);                         // next record list
    PutBe16(&db, (uint32_t)records.size());
    uint32_t offset = (uint32_t)(PALMDOC_HEADER_SIZE + 8 * records.size() + 2);
    for (size_t r = 0; r < records.size(); ++r) {
        PutBe32(&db, offset);
        PutBe32(&db, (uint32_t)r);  // attributes 0, unique id r
        offset += (uint32_t)records[r].size();
    }
    db.append(2, '\0');
    db.reserve(offset);
    for (const std::string& r : records)
        db += r;
    return true;
}

// ---------------------------------------------------------------------------
// The container book.

namespace {

struct ChunkWrite {
    const char* tag;  // null: leave the innermost chunk
    const void* data;
    size_t size;
};

bool WriteChunks(ChunkFile* file, const ChunkWrite* steps, int count) {
    for (int i = 0; i < count; ++i) {
        const ChunkWrite& s = steps[i];
        if (!s.tag) {
            file->Leave();
            continue;
        }
        if (!file->Enter(s.tag)) return false;
        if (s.size > 0 && !file->Write(s.data, (int)s.size)) return false;
        if (s.data) file->Leave();
    }
    return true;
}

long FileSize(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

}  // namespace

bool WriteContainerBook(const char* path, const std::string& title, const std::string& text,
                        std::string* error, const ContainerExtras* extras) {
    static const ContainerExtras NONE;
    if (!extras) extras = &NONE;
    // A book without contents has no TOC chunk, byte for byte as before.
    const BookContents* contents = extras->contents;
    std::string toc = contents && !contents->entries.empty() ? EncodeContents(*contents) : "";
    std::string author = CutAtCharacter(extras->author, BOOK_TITLE_MAX - 1);
    // A book without pictures has no PICS chunk, byte for byte as before.
    const BookPictures* pictures = extras->pictures;
    std::string pics = pictures && !pictures->pictures.empty() ? EncodePictures(*pictures) : "";
    const size_t overhead =
        9 * CHUNK_HEADER_SIZE + 8 + 2 * BOOK_TITLE_MAX + toc.size() + pics.size();
    if (text.size() > (size_t)INT32_MAX - overhead) {
        *error = "the text is larger than a container book can hold";
        return false;
    }
    std::string info = CutAtCharacter(title, BOOK_TITLE_MAX - 1);
    info.push_back('\0');
    char magic[4], codes[4];
    PutLe32(magic, BOOK_MAGIC);
    PutLe32(codes, extras->textCodes);
    // A step with data enters, writes and leaves; one without data enters a
    // chunk that holds chunks, and a null tag leaves it.
    std::vector<ChunkWrite> steps = {
        {"BOOK", nullptr, 0},
        {"MAGI", magic, sizeof magic},
        {"HEAD", nullptr, 0},
        {"INFO", info.data(), info.size()},
    };
    long expected = (long)(5 * CHUNK_HEADER_SIZE + sizeof magic + info.size() + text.size());
    if (extras->textCodes != 0) {
        steps.push_back({"CODE", codes, sizeof codes});
        expected += (long)(CHUNK_HEADER_SIZE + sizeof codes);
    }
    if (!author.empty()) {
        steps.push_back({"AUTH", author.data(), author.size()});
        expected += (long)(CHUNK_HEADER_SIZE + author.size());
    }
    steps.push_back({nullptr, nullptr, 0});
    steps.push_back({"TEXT", text.data(), text.size()});
    if (!toc.empty()) {
        steps.push_back({"TOC ", toc.data(), toc.size()});
        expected += (long)(CHUNK_HEADER_SIZE + toc.size());
    }
    if (!pics.empty()) {
        steps.push_back({"PICS", pics.data(), pics.size()});
        expected += (long)(CHUNK_HEADER_SIZE + pics.size());
    }
    steps.push_back({nullptr, nullptr, 0});
    ChunkFile file(path, true);
    bool ok = WriteChunks(&file, steps.data(), (int)steps.size());
    file.Close();
    // The chunk file reports no failure when it flushes and closes; the size
    // of the finished file shows whether everything reached the disk.
    long size = FileSize(path);
    if (!ok || size != expected) {
        *error = FormatMessage("could not write %s (%ld of %ld bytes)", path, size < 0 ? 0 : size,
                               expected);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Encodings.

namespace {

// Windows-1252 from 0x80 to 0x9F. The five bytes it leaves unassigned map
// to the C1 controls of the same value, as web browsers decode them, so
// that no byte of the source is lost.
const uint16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool HasPrefix(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

void FromSingleByte(const std::string& text, bool cp1252, std::string* out) {
    out->clear();
    out->reserve(text.size() + text.size() / 8);
    for (unsigned char c : text) {
        if (c < 0x80)
            out->push_back((char)c);
        else
            Utf8Append(cp1252 && c < 0xA0 ? CP1252_HIGH[c - 0x80] : c, out);
    }
}

bool FromUtf16(const std::string& text, bool bigEndian, std::string* out, std::string* error) {
    out->clear();
    size_t n = text.size();
    const uint8_t* p = (const uint8_t*)text.data();
    auto unit = [&](size_t at) -> uint32_t {
        return bigEndian ? (p[at] << 8 | p[at + 1]) : (p[at] | p[at + 1] << 8);
    };
    for (size_t at = 2; at < n; at += 2) {  // after the byte-order mark
        if (at + 1 >= n) {
            *error = FormatMessage("UTF-16 text ends inside a character at byte %zu", at);
            return false;
        }
        uint32_t cp = unit(at);
        if (cp >= 0xD800 && cp <= 0xDBFF && at + 3 < n && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            *error = FormatMessage("unpaired UTF-16 surrogate at byte %zu", at);
            return false;
        }
        Utf8Append(cp, out);
    }
    return true;
}

}  // namespace

long FindInvalidUtf8(const std::string& text) { return Utf8FindInvalid(text); }

bool ParseEncoding(const char* name, TextEncoding* encoding) {
    static const struct {
        const char* name;
        TextEncoding encoding;
    } NAMES[] = {
        {"utf8", ENCODING_UTF8},
        {"latin1", ENCODING_LATIN1},
        {"cp1252", ENCODING_CP1252},
        {"auto", ENCODING_AUTO},
    };
    for (const auto& entry : NAMES) {
        if (strcmp(name, entry.name) == 0) {
            *encoding = entry.encoding;
            return true;
        }
    }
    return false;
}

const char* EncodingName(TextEncoding encoding) {
    switch (encoding) {
        case ENCODING_UTF8:
            return "utf8";
        case ENCODING_LATIN1:
            return "latin1";
        case ENCODING_CP1252:
            return "cp1252";
        case ENCODING_UTF16LE:
            return "utf16le";
        case ENCODING_UTF16BE:
            return "utf16be";
        case ENCODING_AUTO:
            return "auto";
        default:
            return "none";
    }
}

bool ConvertToUtf8(const std::string& text, TextEncoding encoding, std::string* out,
                   TextEncoding* used, std::string* error) {
    if (encoding == ENCODING_AUTO) {
        if (HasPrefix(text, "\xFF\xFE"))
            encoding = ENCODING_UTF16LE;
        else if (HasPrefix(text, "\xFE\xFF"))
            encoding = ENCODING_UTF16BE;
        else if (FindInvalidUtf8(text) < 0)
            encoding = ENCODING_UTF8;
        else
            encoding = ENCODING_CP1252;
    }
    if (used) *used = encoding;
    switch (encoding) {
        case ENCODING_UTF8: {
            long bad = FindInvalidUtf8(text);
            if (bad >= 0) {
                *error = FormatMessage("invalid UTF-8 at byte %ld", bad);
                return false;
            }
            *out = HasPrefix(text, "\xEF\xBB\xBF") ? text.substr(3) : text;
            return true;
        }
        case ENCODING_LATIN1:
        case ENCODING_CP1252:
            FromSingleByte(text, encoding == ENCODING_CP1252, out);
            return true;
        case ENCODING_UTF16LE:
        case ENCODING_UTF16BE:
            return FromUtf16(text, encoding == ENCODING_UTF16BE, out, error);
        default:
            *out = text;
            return true;
    }
}

long CrlfToLf(std::string* text) {
    std::string& s = *text;
    size_t w = 0;
    long pairs = 0;
    for (size_t r = 0; r < s.size(); ++r) {
        if (s[r] == '\r' && r + 1 < s.size() && s[r + 1] == '\n') {
            ++pairs;
            continue;
        }
        s[w++] = s[r];
    }
    s.resize(w);
    return pairs;
}

// ---------------------------------------------------------------------------
// Chapter marks.

const char CHAPTER_MARK[3] = {CTRL_ESCAPE, CC_CHAPTER, 0};
const char CENTRE_CODE[3] = {CTRL_ESCAPE, CC_ALIGN_CENTRE, 0};

bool MarkChapters(const std::string& text, const char* pattern, bool centre, std::string* out,
                  long* marked, std::string* error) {
    regex_t re;
    int rc = regcomp(&re, pattern, REG_EXTENDED);
    if (rc != 0) {
        char message[256];
        regerror(rc, &re, message, sizeof message);
        *error = FormatMessage("bad chapter pattern \"%s\": %s", pattern, message);
        return false;
    }
    out->clear();
    out->reserve(text.size() + 1024);
    long count = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > at && text[stop - 1] == '\r') --stop;
        // REG_STARTEND matches the line in place, NUL bytes included.
        regmatch_t range[1];
        range[0].rm_so = 0;
        range[0].rm_eo = (regoff_t)(stop - at);
        if (regexec(&re, text.data() + at, 1, range, REG_STARTEND) == 0) {
            out->append(CHAPTER_MARK, 2);
            if (centre) out->append(CENTRE_CODE, 2);
            ++count;
        }
        out->append(text, at, next - at);
        at = next;
    }
    regfree(&re);
    if (marked) *marked = count;
    return true;
}

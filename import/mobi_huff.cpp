// HUFF/CDIC, as written by Mobipocket's tools and read by libmobi.
//
// HUFF record (the code tables), big-endian:
//   0..3    "HUFF"
//   4..7    header length (24)
//   8..11   offset of the code table: 256 entries of 4 bytes, one for each
//           value of a code's first 8 bits: bits 0..4 the code's length,
//           bit 7 set when that length is final, bits 8..31 the largest
//           code of that length (its top length bits)
//   12..15  offset of the range table: for lengths 1 to 32 the smallest
//           and the largest code of that length, 4 bytes each
// CDIC records (the dictionary, which the MOBI header's HUFF record count
// includes), big-endian:
//   0..3    "CDIC"
//   4..7    header length (16)
//   8..11   symbols in the whole dictionary
//   12..15  bits: each record but the last holds 1 << bits symbols
//   16..    2-byte offsets of this record's symbols, counted from byte 16
//   a symbol: 2 bytes (bit 15 set when its bytes are text, bits 0..14
//           their count), then its bytes: text, or HUFF codes of further
//           symbols.
//
// A text record is a string of codes, most significant bit first. The
// decoder looks at the next 32 bits: their first 8 pick an entry of the
// code table, whose length, when it is not final, grows while the 32 bits
// lie below the smallest code of that length; the length's bits are taken,
// and the symbol is number (largest - code) >> (32 - length), in CDIC
// record number >> bits. Codes are read until fewer bits are left than
// the next code needs (the last byte's padding bits decode too).
#include "import/mobi_huff.h"

#include <mobi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "book/book_pack.h"

namespace {

const size_t HUFF_HEADER_LENGTH = 24;
const size_t CDIC_HEADER_LENGTH = 16;
const size_t CODE_TABLE_BYTES = 256 * 4;
const size_t RANGE_TABLE_BYTES = 32 * 2 * 4;
const uint32_t FINAL_LENGTH = 0x80;

uint32_t Read32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t Read16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}

struct Symbol {
    const uint8_t* bytes;
    uint32_t length;
    bool text;
};

// What a compressed symbol expands to, worked out once.
struct Expansion {
    enum State : uint8_t { UNSEEN, EXPANDING, DONE } state = UNSEEN;
    uint8_t height = 0;  // levels of compressed symbols below and including it
    uint32_t cost = 0;   // its text, every symbol at least one byte
    uint32_t text = 0;   // its text
};

struct HuffTables {
    uint32_t codes[256];
    uint32_t smallest[MOBI_HUFF_CODE_BITS_MAX + 1];  // by length, shifted to 32 bits
    uint32_t largest[MOBI_HUFF_CODE_BITS_MAX + 1];
    std::vector<Symbol> symbols;
    std::vector<Expansion> expansions;
    uint32_t budget = 0;  // the header's record size
};

bool Fail(std::string* error, const char* what) {
    *error = std::string("damaged MOBI book (HUFF/CDIC ") + what + ")";
    return false;
}

// The code and range tables, as libmobi reads them, and the code table's
// lengths: a zero length would never move the decoder on, and a length
// that is not final must reach its range by 32 bits for every code its
// first 8 bits begin (the smallest of them is the hardest), or the decoder
// reads past its range table.
bool ReadHuff(const MOBIPdbRecord* record, HuffTables* tables, std::string* error) {
    const uint8_t* p = record->data;
    size_t size = record->size;
    if (size < HUFF_HEADER_LENGTH || memcmp(p, "HUFF", 4) != 0 ||
        Read32(p + 4) < HUFF_HEADER_LENGTH) {
        return Fail(error, "code table header");
    }
    size_t codesAt = Read32(p + 8), rangesAt = Read32(p + 12);
    if (codesAt > size || size - codesAt < CODE_TABLE_BYTES || rangesAt > size ||
        size - rangesAt < RANGE_TABLE_BYTES) {
        return Fail(error, "tables outside their record");
    }
    tables->smallest[0] = 0;
    tables->largest[0] = 0xFFFFFFFFu;
    for (int length = 1; length <= MOBI_HUFF_CODE_BITS_MAX; length++) {
        const uint8_t* range = p + rangesAt + 8 * (length - 1);
        tables->smallest[length] = Read32(range) << (32 - length);
        tables->largest[length] = ((Read32(range + 4) + 1) << (32 - length)) - 1;
    }
    for (uint32_t first = 0; first < 256; first++) {
        uint32_t entry = Read32(p + codesAt + 4 * first);
        tables->codes[first] = entry;
        int length = int(entry & 0x1F);
        if (length == 0) return Fail(error, "zero-length code");
        if (entry & FINAL_LENGTH) continue;
        while (length <= MOBI_HUFF_CODE_BITS_MAX && (first << 24) < tables->smallest[length]) {
            length++;
        }
        if (length > MOBI_HUFF_CODE_BITS_MAX) return Fail(error, "code longer than 32 bits");
    }
    return true;
}

// The symbols of one CDIC record, each inside it. The record's count is
// what the dictionary has left, at most 1 << bits; the bits and the total
// must be the same in every record.
bool ReadCdic(const MOBIPdbRecord* record, uint32_t* total, uint32_t* bits, HuffTables* tables,
              std::string* error) {
    const uint8_t* p = record->data;
    size_t size = record->size;
    if (size < CDIC_HEADER_LENGTH || memcmp(p, "CDIC", 4) != 0 ||
        Read32(p + 4) < CDIC_HEADER_LENGTH) {
        return Fail(error, "dictionary header");
    }
    uint32_t recordTotal = Read32(p + 8), recordBits = Read32(p + 12);
    if (recordBits == 0 || recordBits > uint32_t(MOBI_CDIC_BITS_MAX) || recordTotal == 0 ||
        (*bits && (recordBits != *bits || recordTotal != *total))) {
        return Fail(error, "dictionary sizes");
    }
    *bits = recordBits;
    *total = recordTotal;
    size_t count = std::min<size_t>(recordTotal - tables->symbols.size(), size_t(1) << recordBits);
    if ((size - CDIC_HEADER_LENGTH) / 2 < count) return Fail(error, "dictionary cut short");
    const uint8_t* data = p + CDIC_HEADER_LENGTH;
    size_t dataSize = size - CDIC_HEADER_LENGTH;
    for (size_t i = 0; i < count; i++) {
        size_t at = Read16(data + 2 * i);
        if (at > dataSize || dataSize - at < 2) return Fail(error, "symbol outside its record");
        uint32_t head = Read16(data + at);
        uint32_t length = head & 0x7FFF;
        if (dataSize - at - 2 < length) return Fail(error, "symbol outside its record");
        tables->symbols.push_back({data + at + 2, length, (head & 0x8000) != 0});
    }
    return true;
}

bool ReadTables(const MOBIData* m, HuffTables* tables, std::string* error) {
    if (!m->mh || !m->mh->huff_rec_index || !m->mh->huff_rec_count) {
        return Fail(error, "records not named");
    }
    size_t first = size_t(*m->mh->huff_rec_index) + mobi_get_kf8offset(m);
    size_t count = *m->mh->huff_rec_count;
    const MOBIPdbRecord* record = mobi_get_record_by_seqnumber(m, first);
    if (!record || count < 2) return Fail(error, "records missing");
    if (!ReadHuff(record, tables, error)) return false;
    uint32_t total = 0, bits = 0;
    for (size_t i = 1; i < count; i++) {
        record = record->next;
        if (!record) return Fail(error, "records missing");
        if (!ReadCdic(record, &total, &bits, tables, error)) return false;
    }
    if (tables->symbols.size() != total) return Fail(error, "dictionary count");
    tables->expansions.assign(total, Expansion());
    return true;
}

// The expansion of a string of codes: its text and cost (saturated past
// the budget), the deepest level of compressed symbols in it.
struct Walk {
    uint32_t cost = 0;
    uint32_t text = 0;
    int height = 0;
};

enum WalkResult { WALK_OK, WALK_OUTSIDE, WALK_DEEP, WALK_LONG };

// The decoder's window: 8 bytes from offset (zeros past the end), moved on
// by 4 bytes at a time.
uint64_t Window(const uint8_t* bytes, size_t size, size_t* offset) {
    uint64_t window = 0;
    for (int i = 0; i < 8; i++) {
        if (*offset + i < size) window |= uint64_t(bytes[*offset + i]) << (56 - 8 * i);
    }
    *offset += 4;
    return window;
}

WalkResult WalkCodes(HuffTables* tables, const uint8_t* bytes, size_t size, int depth, Walk* walk);

// A symbol at the given depth: text costs its length (at least one), a
// compressed symbol what its codes expand to, worked out the first time.
WalkResult WalkSymbol(HuffTables* tables, uint32_t index, int depth, Walk* walk) {
    const Symbol& symbol = tables->symbols[index];
    if (symbol.text) {
        walk->cost = std::max<uint32_t>(symbol.length, 1);
        walk->text = symbol.length;
        walk->height = 0;
        return WALK_OK;
    }
    Expansion& expansion = tables->expansions[index];
    if (expansion.state == Expansion::EXPANDING) return WALK_DEEP;  // a symbol inside itself
    if (expansion.state == Expansion::UNSEEN) {
        expansion.state = Expansion::EXPANDING;
        Walk inner;
        WalkResult result = WalkCodes(tables, symbol.bytes, symbol.length, depth, &inner);
        if (result != WALK_OK) return result;
        expansion.state = Expansion::DONE;
        expansion.cost = std::max<uint32_t>(inner.cost, 1);
        expansion.text = inner.text;
        expansion.height = uint8_t(inner.height + 1);
    }
    if (depth - 1 + expansion.height > MOBI_HUFF_DEPTH_MAX) return WALK_DEEP;
    walk->cost = expansion.cost;
    walk->text = expansion.text;
    walk->height = expansion.height;
    return WALK_OK;
}

// The codes of a record (depth 0) or of a compressed symbol, read as
// libmobi's decoder reads them, each symbol's expansion added up; stops as
// soon as the cost passes the budget.
WalkResult WalkCodes(HuffTables* tables, const uint8_t* bytes, size_t size, int depth, Walk* walk) {
    if (depth > MOBI_HUFF_DEPTH_MAX) return WALK_DEEP;
    size_t offset = 0;
    uint64_t window = Window(bytes, size, &offset);
    int bitCount = 32;
    int64_t bitsLeft = int64_t(size) * 8;
    for (;;) {
        if (bitCount <= 0) {
            bitCount += 32;
            window = Window(bytes, size, &offset);
        }
        uint32_t code = uint32_t(window >> bitCount);
        uint32_t entry = tables->codes[code >> 24];
        int length = int(entry & 0x1F);  // 1..31: ReadHuff refused 0
        uint32_t largest = (((entry >> 8) + 1) << (32 - length)) - 1;
        if (!(entry & FINAL_LENGTH)) {
            while (code < tables->smallest[length])
                length++;  // ends by 32 (ReadHuff)
            largest = tables->largest[length];
        }
        bitCount -= length;
        bitsLeft -= length;
        if (bitsLeft < 0) return WALK_OK;
        uint32_t index = length == 32 ? largest - code : (largest - code) >> (32 - length);
        if (index >= tables->symbols.size()) return WALK_OUTSIDE;
        Walk symbol;
        WalkResult result = WalkSymbol(tables, index, depth + 1, &symbol);
        if (result != WALK_OK) return result;
        walk->cost += symbol.cost;
        walk->text += symbol.text;
        walk->height = std::max(walk->height, symbol.height);
        if (walk->cost > tables->budget) return WALK_LONG;
    }
}

bool Refuse(WalkResult result, size_t record, std::string* error) {
    const char* what = result == WALK_OUTSIDE ? "a code outside the dictionary"
                       : result == WALK_DEEP  ? "symbols nested too deep"
                                              : "text longer than its record";
    *error = FormatMessage("damaged MOBI book (HUFF/CDIC %s in text record %zu)", what, record);
    return false;
}

// The header's record size; for the old files (version 3 and before)
// whose text is longer than their records at that size, libmobi allows
// larger records (mobi_get_textrecord_maxsize), and so does the budget.
uint32_t RecordBudget(const MOBIData* m) {
    uint32_t declared = m->rh->text_record_size;
    uint64_t records = uint64_t(declared) * m->rh->text_record_count;
    if (m->mh && mobi_get_fileversion(m) <= 3 && m->rh->text_length > records) {
        return std::max<uint32_t>(declared, mobi_get_textrecord_maxsize(m));
    }
    return declared;
}

}  // namespace

bool CheckHuffText(const MOBIData* m, MobiHuffCheck* check, std::string* error) {
    *check = MobiHuffCheck();
    if (!m->rh) return true;
    check->textRecords = m->rh->text_record_count;
    if (m->rh->compression_type != MOBI_COMPRESSION_HUFFCDIC) return true;
    HuffTables tables;
    if (!ReadTables(m, &tables, error)) return false;
    tables.budget = RecordBudget(m);
    uint16_t extraFlags = m->mh && m->mh->extra_flags ? *m->mh->extra_flags : 0;
    const MOBIPdbRecord* record = mobi_get_record_by_seqnumber(m, 1 + mobi_get_kf8offset(m));
    uint64_t text = 0;
    for (size_t i = 0; i < m->rh->text_record_count && record; i++, record = record->next) {
        size_t extra = extraFlags ? mobi_get_record_extrasize(record, extraFlags) : 0;
        // libmobi stops at a record whose trailing entries do not fit it,
        // and decodes nothing more.
        if (extra == MOBI_NOTSET || extra > record->size) break;
        Walk walk;
        WalkResult result = WalkCodes(&tables, record->data, record->size - extra, 0, &walk);
        if (result != WALK_OK) return Refuse(result, i + 1, error);
        text += walk.text;
        if (text > m->rh->text_length) {
            check->textRecords = i + 1;
            break;
        }
    }
    return true;
}

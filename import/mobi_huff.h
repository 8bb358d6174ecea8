// HUFF/CDIC text of a MOBI book, checked before libmobi decodes it.
// libmobi's decoder follows the book's code tables and dictionary as they
// are: a code of length zero never moves it on, a symbol that expands to
// many symbols, each expanding again, twenty levels deep, keeps it busy
// for years, and it looks up what a code names wherever the tables say.
// The check walks every text record as the decoder will, with each
// dictionary symbol expanded once (its cost remembered), so it takes time
// in proportion to the book's bytes, and refuses what the decoder could
// not finish in proportion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct MOBIData MOBIData;

// Compressed symbols are followed this deep, as libmobi follows them (the
// Debian 12 build decodes 20 levels and refuses 21; some versions stop at
// 15 and refuse the rest themselves); a book that goes deeper is refused.
const int MOBI_HUFF_DEPTH_MAX = 20;
// Code lengths run from 1 to 32 bits; a length from the code table grows
// until it reaches its range, never past 32.
const int MOBI_HUFF_CODE_BITS_MAX = 32;
// A CDIC record holds 1 << bits symbols (libmobi takes at most 16 bits).
const int MOBI_CDIC_BITS_MAX = 16;

// What the check found: the number of text records the decode needs, at
// most the header's count: the first records whose decoded text passes
// the header's text length, all of them when it never does.
struct MobiHuffCheck {
    size_t textRecords = 0;
};

// Checks the HUFF and CDIC records and every text record of the loaded
// book m (its half that libmobi decodes) as libmobi's decoder reads them:
// the code table's lengths (1 to 32, a length that grows ending by 32),
// the tables inside their records, every symbol a code names inside the
// dictionary and inside its CDIC record, compressed symbols no deeper than
// MOBI_HUFF_DEPTH_MAX, and the decoded text of each record, counting every
// symbol as at least one byte, no longer than the header's record size
// (or, for the old files libmobi reads with larger records, that size).
// True (and *check filled) when the decoder can be trusted with the book,
// or when the book's text is not HUFF/CDIC coded (then textRecords is the
// header's count); false with one line in *error otherwise.
bool CheckHuffText(const MOBIData* m, MobiHuffCheck* check, std::string* error);

// Small MOBI books whose text is HUFF/CDIC coded, sound or damaged, for the
// MOBI tests and the MOBI fuzz target's seeds. The code is the simplest
// the format allows: every code is 8 bits long, and byte 255 - n codes
// symbol n of the dictionary (one CDIC record of at most 256 symbols), so
// a text record or a compressed symbol is the list of symbol numbers it
// expands to, one byte each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HuffSymbol {
    bool text = true;          // its bytes are text; else codes of symbols
    std::string bytes;         // the text
    std::vector<int> symbols;  // a compressed symbol's codes
};

struct HuffBook {
    std::vector<HuffSymbol> dictionary;
    std::vector<std::vector<int>> records;  // the symbols each text record codes
    uint32_t textLength = 0;                // 0: 4096 a record, more than any sound text
    // Damage:
    int zeroLengthEntry = -1;      // this code table entry gets length 0
    bool lengthPast32 = false;     // entry 0 is not final, and no range ever takes it
    size_t huffSize = 0;           // the HUFF record cut to this size (0: whole)
    size_t cdicSize = 0;           // the CDIC record cut to this size (0: whole)
    int symbolPastRecord = -1;     // this symbol's offset points past the CDIC record
    uint32_t dictionaryCount = 0;  // the CDIC header's symbol count (0: the true one)
};

namespace huff_book {

inline void Be16(std::string* s, uint32_t v) {
    s->push_back(char(v >> 8));
    s->push_back(char(v));
}

inline void Be32(std::string* s, uint32_t v) {
    Be16(s, v >> 16);
    Be16(s, v & 0xFFFF);
}

inline std::string Codes(const std::vector<int>& symbols) {
    std::string codes;
    for (int n : symbols)
        codes.push_back(char(255 - n));
    return codes;
}

// PalmDOC header and a MOBI header of 232 bytes (version 6, UTF-8), then
// the full name.
inline std::string Record0(const HuffBook& book, uint32_t huffRecord) {
    const char NAME[] = "Huff Test";
    std::string r;
    Be16(&r, 17480);  // HUFF/CDIC
    Be16(&r, 0);
    Be32(&r, book.textLength ? book.textLength : uint32_t(4096 * book.records.size()));
    Be16(&r, uint32_t(book.records.size()));
    Be16(&r, 4096);
    Be32(&r, 0);  // no encryption
    r += "MOBI";
    Be32(&r, 232);
    Be32(&r, 2);      // a book
    Be32(&r, 65001);  // UTF-8
    Be32(&r, 1);
    Be32(&r, 6);
    while (r.size() < 80)
        Be32(&r, 0xFFFFFFFFu);  // no dictionary or extra indexes
    Be32(&r, huffRecord);       // first record after the text
    Be32(&r, 248);              // full name
    Be32(&r, sizeof NAME - 1);
    Be32(&r, 9);
    Be32(&r, 0);
    Be32(&r, 0);
    Be32(&r, 6);
    Be32(&r, 0xFFFFFFFFu);  // no pictures
    Be32(&r, huffRecord);
    Be32(&r, 2);  // HUFF and one CDIC
    while (r.size() < 164)
        Be32(&r, 0);
    Be32(&r, 0xFFFFFFFFu);
    Be32(&r, 0xFFFFFFFFu);  // no DRM
    while (r.size() < 192)
        Be32(&r, 0);
    Be16(&r, 1);
    Be16(&r, uint32_t(book.records.size()));
    Be32(&r, 1);
    Be32(&r, 0xFFFFFFFFu);  // no FCIS
    Be32(&r, 0);
    Be32(&r, 0xFFFFFFFFu);  // no FLIS
    Be32(&r, 0);
    while (r.size() < 224)
        Be32(&r, 0);
    Be32(&r, 0xFFFFFFFFu);
    Be32(&r, 0);
    Be32(&r, 0xFFFFFFFFu);
    Be32(&r, 0xFFFFFFFFu);
    Be32(&r, 0);            // no trailing entries in text records
    Be32(&r, 0xFFFFFFFFu);  // no NCX
    r += NAME;
    while (r.size() % 4)
        r.push_back('\0');
    return r;
}

inline std::string Huff(const HuffBook& book) {
    std::string r = "HUFF";
    Be32(&r, 24);
    Be32(&r, 24);
    Be32(&r, 24 + 1024);
    Be32(&r, 0);
    Be32(&r, 0);
    for (int first = 0; first < 256; first++) {
        uint32_t length = first == book.zeroLengthEntry ? 0 : 8;
        bool final = !(first == 0 && book.lengthPast32);
        Be32(&r, (255u << 8) | (final ? 0x80u : 0u) | length);
    }
    for (int length = 1; length <= 32; length++) {
        Be32(&r, book.lengthPast32 ? 0xFFFFFFFFu : 0);
        Be32(&r, 0);
    }
    r.resize(2584, '\0');  // the tables again, little-endian: read by none
    if (book.huffSize) r.resize(book.huffSize);
    return r;
}

inline std::string Cdic(const HuffBook& book) {
    size_t count = book.dictionary.size();
    std::string offsets, data;
    for (size_t i = 0; i < count; i++) {
        const HuffSymbol& symbol = book.dictionary[i];
        std::string bytes = symbol.text ? symbol.bytes : Codes(symbol.symbols);
        uint32_t at = uint32_t(2 * count + data.size());
        Be16(&offsets, int(i) == book.symbolPastRecord ? 0xFFF0u : at);
        Be16(&data, (symbol.text ? 0x8000u : 0u) | uint32_t(bytes.size()));
        data += bytes;
    }
    std::string r = "CDIC";
    Be32(&r, 16);
    Be32(&r, book.dictionaryCount ? book.dictionaryCount : uint32_t(count));
    Be32(&r, 8);
    r += offsets + data;
    if (book.cdicSize) r.resize(book.cdicSize);
    return r;
}

// The Palm database: record 0, the text records, HUFF, CDIC, and the end
// of file record.
inline std::string MakeHuffMobi(const HuffBook& book) {
    uint32_t huffRecord = uint32_t(1 + book.records.size());
    std::vector<std::string> records{Record0(book, huffRecord)};
    for (const std::vector<int>& text : book.records)
        records.push_back(Codes(text));
    records.push_back(Huff(book));
    records.push_back(Cdic(book));
    records.push_back("\xE9\x8E\x0D\x0A");
    std::string db(78, '\0');
    db.replace(0, 9, "Huff_Test");
    db.replace(60, 8, "BOOKMOBI");
    db[76] = char(records.size() >> 8);
    db[77] = char(records.size());
    size_t offset = 78 + 8 * records.size() + 2;
    for (size_t i = 0; i < records.size(); i++) {
        Be32(&db, uint32_t(offset));
        Be32(&db, uint32_t(2 * i));
        offset += records[i].size();
    }
    db += std::string(2, '\0');
    for (const std::string& record : records)
        db += record;
    return db;
}

// An old MOBI book whose one text record is this markup (at most 4096
// bytes, one symbol of the dictionary).
inline HuffBook MarkupBook(const std::string& markup) {
    HuffBook book;
    HuffSymbol symbol;
    symbol.bytes = markup;
    book.dictionary = {symbol};
    book.records = {{0}};
    book.textLength = uint32_t(markup.size());
    return book;
}

// A sound book, two levels deep: symbol 6 is compressed into 5 and 2, and
// 5 into 3 and 4. Its text, converted: "Hello, world. Hello, world.".
inline HuffBook SoundHuffBook() {
    HuffBook book;
    auto text = [](const char* bytes) {
        HuffSymbol symbol;
        symbol.bytes = bytes;
        return symbol;
    };
    auto compressed = [](std::vector<int> symbols) {
        HuffSymbol symbol;
        symbol.text = false;
        symbol.symbols = symbols;
        return symbol;
    };
    book.dictionary = {text("<html><head></head><body>"),
                       text("</body></html>"),
                       text(" "),
                       text("<p>Hello"),
                       text(", world."),
                       compressed({3, 4}),
                       compressed({5, 2}),
                       text("</p>")};
    book.records = {{0, 6, 6}, {7, 1}};
    return book;
}

// A code table whose entry 0 has length 0, and a dictionary in which the
// code it gives (all zero bits) names an empty symbol: a decoder that
// trusts the table takes that code again and again without moving on.
inline HuffBook ZeroLengthLoopBook() {
    HuffBook book;
    for (int n = 0; n < 256; n++) {
        HuffSymbol symbol;
        symbol.bytes = n == 255 ? "" : "x";
        book.dictionary.push_back(symbol);
    }
    book.zeroLengthEntry = 0;
    book.records = {{255, 255, 255, 255}};  // four zero bytes
    return book;
}

}  // namespace huff_book

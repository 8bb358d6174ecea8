// Test-only builders for book files: Palm databases (stored or compressed
// with a small PalmDoc encoder), chunk files and container books, and a
// reader that pulls every line of a stream with its position.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"

namespace bookfix {

inline void PutBe16(std::string* out, int v) {
    out->push_back((char)((v >> 8) & 0xFF));
    out->push_back((char)(v & 0xFF));
}

inline void PutBe32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back((char)((v >> shift) & 0xFF));
}

inline void PutLe32(std::string* out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back((char)((v >> shift) & 0xFF));
}

// PalmDoc encoder: greedy back-references of 3 to 10 bytes within 2047 bytes,
// blank-plus-character pairs, literal runs of 1 to 8 for the bytes that can
// not stand for themselves. Enough to exercise every byte class.
inline std::string EncodePalmDoc(const std::string& text, bool backRefs = true) {
    std::string out;
    const unsigned char* s = (const unsigned char*)text.data();
    int n = (int)text.size();
    int i = 0;
    while (i < n) {
        int bestLen = 0, bestDist = 0;
        if (backRefs) {
            for (int dist = 1; dist <= 2047 && dist <= i; ++dist) {
                int len = 0;
                while (len < 10 && i + len < n && s[i + len] == s[i - dist + len])
                    ++len;
                if (len > bestLen) bestLen = len, bestDist = dist;
                if (bestLen == 10) break;
            }
        }
        if (bestLen >= 3) {
            int v = (bestDist << 3) | (bestLen - 3);
            out.push_back((char)(0x80 | (v >> 8)));
            out.push_back((char)(v & 0xFF));
            i += bestLen;
        } else if (s[i] == ' ' && i + 1 < n && s[i + 1] >= 0x40 && s[i + 1] <= 0x7F) {
            out.push_back((char)(0x80 | s[i + 1]));
            i += 2;
        } else if (s[i] == 0 || (s[i] >= 0x09 && s[i] <= 0x7F)) {
            out.push_back((char)s[i]);
            i += 1;
        } else {
            int run = 0;
            while (run < 8 && i + run < n && (s[i + run] < 0x09 || s[i + run] >= 0x80) &&
                   s[i + run] != 0)
                ++run;
            out.push_back((char)run);
            out.append(text, i, run);
            i += run;
        }
    }
    return out;
}

// A Palm database holding record 0 (the PalmDoc header) and the given
// records as stored bytes, followed by extra non-text records.
inline std::string PalmDatabase(const std::vector<std::string>& records, int compression,
                                uint32_t textLength, int recordSize = 4096,
                                const std::vector<std::string>& extra = {}) {
    std::string rec0;
    PutBe16(&rec0, compression);
    PutBe16(&rec0, 0);
    PutBe32(&rec0, textLength);
    PutBe16(&rec0, (int)records.size());
    PutBe16(&rec0, recordSize);
    PutBe32(&rec0, 0);
    std::vector<std::string> all;
    all.push_back(rec0);
    all.insert(all.end(), records.begin(), records.end());
    all.insert(all.end(), extra.begin(), extra.end());

    std::string db(32, '\0');
    memcpy(&db[0], "test", 4);
    PutBe16(&db, 0);                // attributes (32)
    PutBe16(&db, 0);                // version (34)
    PutBe32(&db, 0);                // creation date
    PutBe32(&db, 0);                // modification date
    PutBe32(&db, 0);                // backup date
    PutBe32(&db, 0);                // modification number
    PutBe32(&db, 0);                // app info (52)
    PutBe32(&db, 0);                // sort info
    db += "TEXtREAd";               // type and creator (60, 64)
    PutBe32(&db, 0);                // unique id seed
    PutBe32(&db, 0);                // next record list
    PutBe16(&db, (int)all.size());  // record count (76)
    uint32_t offset = (uint32_t)(78 + 8 * all.size() + 2);
    for (size_t r = 0; r < all.size(); ++r) {
        PutBe32(&db, offset);
        PutBe32(&db, (uint32_t)r);
        offset += (uint32_t)all[r].size();
    }
    db += std::string(2, '\0');
    for (const std::string& r : all)
        db += r;
    return db;
}

enum PalmMode { PALM_STORED, PALM_ENCODED, PALM_LITERALS };

// The text split into records of recordSize decoded bytes.
inline std::string PalmBook(const std::string& text, PalmMode mode, int recordSize = 4096,
                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> records;
    for (size_t at = 0; at < text.size(); at += recordSize) {
        std::string piece = text.substr(at, recordSize);
        if (mode == PALM_STORED)
            records.push_back(piece);
        else
            records.push_back(EncodePalmDoc(piece, mode == PALM_ENCODED));
    }
    return PalmDatabase(records, mode == PALM_STORED ? 1 : 2, (uint32_t)text.size(), recordSize,
                        extra);
}

// One chunk: tag, little-endian length, data.
inline std::string Chunk(const std::string& tag, const std::string& data) {
    std::string out = tag.substr(0, 4);
    PutLe32(&out, (uint32_t)data.size());
    return out + data;
}

inline std::string Magic(uint32_t v = BOOK_MAGIC) {
    std::string out;
    PutLe32(&out, v);
    return Chunk("MAGI", out);
}

// A container book with an optional title (empty: no HEAD at all).
inline std::string ContainerBook(const std::string& text, const std::string& title = "") {
    std::string body = Magic();
    if (!title.empty()) body += Chunk("HEAD", Chunk("INFO", title + std::string(1, '\0')));
    body += Chunk("TEXT", text);
    return Chunk("BOOK", body);
}

struct Line {
    int pos;            // Tell before the read
    std::string bytes;  // the bytes stored, up to the position after the read
};

// Every line from the current position to the end, through the stream's
// own buffer of capacity bytes; stops after limit lines so that a stream
// that never ends fails the test instead of hanging it. A position step that
// does not fit the buffer is recorded as the C string, which fails any
// comparison with the source text.
inline std::vector<Line> ReadAll(ITextStream* stream, int capacity = LINE_BUFFER_SIZE,
                                 int limit = 1000000) {
    std::vector<Line> lines;
    while ((int)lines.size() < limit) {
        int pos = stream->Tell();
        char* line = stream->ReadLine(nullptr, -1);
        if (!line) break;
        int after = stream->Tell();
        int count = after - pos;
        if (count < 0 || count > capacity - 1) count = (int)strlen(line);
        lines.push_back({pos, std::string(line, count)});
    }
    return lines;
}

inline std::string Joined(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines)
        out += l.bytes;
    return out;
}

}  // namespace bookfix

// The checked readers behind the tool's `info`: a PalmDoc database, a
// container book and a page index file, each read from its bytes in memory
// through a cursor that cannot leave them, saying what is wrong and where.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "book/book_pack.h"
#include "book/book_contents.h"
#include "book/book_pictures.h"
#include "base/byte_reader.h"

// Every read goes through a Cursor, which answers 0 past the end of the
// bytes and remembers that it ran out.

namespace {


std::string HexBytes(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i)
        out += FormatMessage(i ? " %02X" : "%02X", (uint8_t)bytes[i]);
    return out;
}

// ---- PalmDoc database

struct PalmRecordSpan {
    uint32_t offset;
    uint32_t size;
};

bool ReadRecordList(const std::string& bytes, int count, std::vector<PalmRecordSpan>* spans,
                    Inspection* r) {
    size_t listEnd = PALMDOC_HEADER_SIZE + 8 * (size_t)count;
    if (listEnd > bytes.size()) {
        r->faults.push_back(
            FormatMessage("the record list of %d entries runs to byte %zu, past the end "
                          "of the file (%zu bytes)",
                          count, listEnd, bytes.size()));
        return false;
    }
    Cursor c(bytes, PALMDOC_HEADER_SIZE);
    uint32_t previous = 0;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        uint32_t offset = c.Be32();
        c.Be32();
        if (offset < listEnd || offset > bytes.size()) {
            r->faults.push_back(
                FormatMessage("record %d starts at %u, outside the records (%zu to %zu)", i, offset,
                              listEnd, bytes.size()));
            ok = false;
        } else if (i > 0 && offset < previous) {
            r->faults.push_back(FormatMessage("record %d starts at %u, before record %d (%u)", i,
                                              offset, i - 1, previous));
            ok = false;
        }
        spans->push_back({offset, 0});
        previous = offset;
    }
    if (!ok) return false;
    for (int i = 0; i < count; ++i) {
        uint32_t end = i + 1 < count ? (*spans)[i + 1].offset : (uint32_t)bytes.size();
        (*spans)[i].size = end - (*spans)[i].offset;
    }
    return true;
}

// The decoded size of text record index, or -1 after a fault.
long InspectTextRecord(const std::string& bytes, const PalmRecordSpan& span, int index,
                       bool compressed, Inspection* r) {
    if (span.size > (uint32_t)PALM_RAW_MAX) {
        r->faults.push_back(FormatMessage("record %d stores %u bytes; the viewer reads at most %d",
                                          index, span.size, PALM_RAW_MAX));
        return -1;
    }
    if (span.size > (uint32_t)PALMDOC_RECORD_STORED_MAX) {
        r->notes.push_back(
            FormatMessage("record %d stores %u bytes, more than the %d that many PalmDoc "
                          "readers take",
                          index, span.size, PALMDOC_RECORD_STORED_MAX));
    }
    int decoded = (int)span.size;
    std::string fault;
    if (compressed && !CheckPalmDocRecord((const uint8_t*)bytes.data() + span.offset,
                                          (int)span.size, PALM_SLOT_SIZE - 1, &decoded, &fault)) {
        r->faults.push_back(FormatMessage("record %d: %s", index, fault.c_str()));
        return -1;
    }
    r->lines.push_back(FormatMessage("record %d: offset %u, %u bytes stored, %d decoded", index,
                                     span.offset, span.size, decoded));
    return decoded;
}

}  // namespace

void InspectPalmDoc(const std::string& bytes, Inspection* r) {
    if (bytes.size() < (size_t)PALMDOC_HEADER_SIZE) {
        r->faults.push_back(
            FormatMessage("the file holds %zu bytes, less than the %d-byte database "
                          "header",
                          bytes.size(), PALMDOC_HEADER_SIZE));
        return;
    }
    std::string name = bytes.substr(0, PALMDOC_NAME_SIZE);
    size_t nul = name.find('\0');
    if (nul == std::string::npos) r->notes.push_back("the database name has no terminating NUL");
    r->lines.push_back("database name: " + PrintableBytes(name.substr(0, nul)));
    std::string type = bytes.substr(60, 4), creator = bytes.substr(64, 4);
    r->lines.push_back("type and creator: " + PrintableBytes(type) + " " + PrintableBytes(creator));
    if (type != "TEXt" || creator != "REAd") {
        r->notes.push_back("type and creator are not TEXt REAd (the viewer does not check them)");
    }
    int count = (int)Cursor(bytes, 76).Be16();
    r->lines.push_back(FormatMessage("records: %d", count));
    if (count == 0) {
        r->faults.push_back("the database has no records");
        return;
    }
    std::vector<PalmRecordSpan> spans;
    if (!ReadRecordList(bytes, count, &spans, r)) return;
    if (spans[0].size < (uint32_t)PALMDOC_RECORD0_SIZE) {
        r->faults.push_back(
            FormatMessage("record 0 holds %u bytes, less than the %d-byte PalmDoc header",
                          spans[0].size, PALMDOC_RECORD0_SIZE));
        return;
    }
    Cursor head(bytes, spans[0].offset);
    uint32_t compression = head.Be16();
    head.Be16();
    uint32_t textLength = head.Be32();
    uint32_t textRecords = head.Be16();
    uint32_t recordSize = head.Be16();
    const char* how = compression == PALM_COMPRESSED ? "PalmDoc"
                      : compression == 1             ? "stored"
                                                     : "unknown";
    r->lines.push_back(FormatMessage("compression: %u (%s)", compression, how));
    r->lines.push_back(FormatMessage("text length: %u", textLength));
    r->lines.push_back(FormatMessage("text records: %u, record size %u", textRecords, recordSize));
    if (compression != 1 && compression != PALM_COMPRESSED) {
        r->faults.push_back(
            FormatMessage("compression %u is neither 1 (stored) nor 2 (PalmDoc)", compression));
    }
    if (textLength > (uint32_t)INT32_MAX) {
        r->faults.push_back(
            FormatMessage("text length %u is beyond what the viewer can address", textLength));
        return;
    }
    if (textRecords != (uint32_t)count - 1) {
        r->notes.push_back(
            FormatMessage("record 0 counts %u text records; the database holds %d "
                          "records after it",
                          textRecords, count - 1));
    }
    long long held = 0;
    for (int i = 1; i < count; ++i) {
        if (held >= textLength) {
            r->lines.push_back(FormatMessage("record %d: offset %u, %u bytes, after the text", i,
                                             spans[i].offset, spans[i].size));
            continue;
        }
        long decoded = InspectTextRecord(bytes, spans[i], i, compression == PALM_COMPRESSED, r);
        if (decoded < 0) return;
        held += decoded;
    }
    if (held < textLength) {
        r->faults.push_back(FormatMessage(
            "the text length is %u bytes but the records hold only %lld", textLength, held));
    }
}

// ---- Container book
//
// Chunks: tag (4 bytes), signed 32-bit little-endian length, data. BOOK and
// HEAD hold chunks; every other chunk holds bytes.

namespace {

const int CHUNK_DEPTH_MAX = CHUNK_LEVELS - 1;

struct ChunkNode {
    std::string tag;
    size_t offset;  // of the header
    size_t data;    // of the data
    size_t length;
    std::vector<ChunkNode> children;
};

bool HoldsChunks(const std::string& tag) {
    return tag == "BOOK" || tag == "HEAD";
}

// Reads the chunks of [start, end) at depth; a fault ends that level.
void ReadChunkLevel(const std::string& bytes, size_t start, size_t end, int depth,
                    const std::string& where, std::vector<ChunkNode>* out, Inspection* r) {
    if (depth > CHUNK_DEPTH_MAX) {
        r->faults.push_back(FormatMessage("chunks nest deeper than %d levels", CHUNK_DEPTH_MAX));
        return;
    }
    for (size_t at = start; at < end;) {
        if (end - at < (size_t)CHUNK_HEADER_SIZE) {
            r->faults.push_back(
                FormatMessage("%zu bytes at offset %zu %s are too few for a chunk header", end - at,
                              at, where.c_str()));
            return;
        }
        Cursor c(bytes, at);
        ChunkNode node;
        node.tag = c.Bytes(4);
        int32_t length = c.Le32();
        node.offset = at;
        node.data = at + CHUNK_HEADER_SIZE;
        if (length < 0) {
            r->faults.push_back(FormatMessage("chunk '%s' at offset %zu has a negative length (%d)",
                                              PrintableBytes(node.tag).c_str(), at, length));
            return;
        }
        node.length = (size_t)length;
        if (node.length > end - node.data) {
            r->faults.push_back(FormatMessage(
                "chunk '%s' at offset %zu: its %zu bytes run past the end "
                "%s (%zu bytes left)",
                PrintableBytes(node.tag).c_str(), at, node.length, where.c_str(), end - node.data));
            return;
        }
        if (HoldsChunks(node.tag)) {
            ReadChunkLevel(bytes, node.data, node.data + node.length, depth + 1,
                           "of chunk '" + node.tag + "'", &node.children, r);
        }
        at = node.data + node.length;
        out->push_back(std::move(node));
    }
}

void DescribeChunks(const std::string& bytes, const std::vector<ChunkNode>& nodes, int depth,
                    Inspection* r) {
    for (const ChunkNode& n : nodes) {
        std::string line = std::string(2 * depth + 2, ' ') + PrintableBytes(n.tag) +
                           FormatMessage(" at %zu: %zu bytes", n.offset, n.length);
        if (n.tag == "MAGI")
            line += ": " + HexBytes(bytes.substr(n.data, std::min<size_t>(n.length, 8)));
        if (n.tag == "INFO") {
            std::string data = bytes.substr(n.data, n.length);
            line += ": \"" + PrintableBytes(data.substr(0, data.find('\0'))) + "\"";
        }
        r->lines.push_back(line);
        DescribeChunks(bytes, n.children, depth + 1, r);
    }
}

// The first chunk with tag at or after from, or -1.
int FindChunk(const std::vector<ChunkNode>& nodes, const char* tag, int from) {
    for (int i = from; i < (int)nodes.size(); ++i) {
        if (nodes[i].tag == tag) return i;
    }
    return -1;
}

// A chunk as the viewer's search finds it (ChunkFile::Enter): from the
// header at `at`, chunk after chunk at that level and on past the end of the
// enclosing chunk, up to a header that cannot be read in full or whose
// length is negative or runs past the end of the file.
struct Found {
    bool ok;
    size_t offset, data, length;
    size_t End() const { return data + length; }
};

Found SearchChunk(const std::string& bytes, size_t at, const char* tag) {
    while (at <= bytes.size() && bytes.size() - at >= (size_t)CHUNK_HEADER_SIZE) {
        Cursor c(bytes, at);
        std::string found = c.Bytes(4);
        int32_t length = c.Le32();
        size_t data = at + CHUNK_HEADER_SIZE;
        if (length < 0 || (size_t)length > bytes.size() - data) break;
        if (found == tag) return Found{true, at, data, (size_t)length};
        at = data + (size_t)length;
    }
    return Found{false, 0, 0, 0};
}

// A chunk that the search found only past the end of the chunk it belongs
// in: the viewer takes it, but a writer did not mean it so.
void NoteOutside(const Found& chunk, const char* tag, const char* parent, size_t parentEnd,
                 Inspection* r) {
    if (chunk.offset >= parentEnd) {
        r->notes.push_back(
            FormatMessage("%s at offset %zu lies after the end of %s; the viewer's "
                          "search runs on and takes it",
                          tag, chunk.offset, parent));
    }
}

void CheckTitle(const std::string& bytes, const Found& head, Inspection* r) {
    Found n = SearchChunk(bytes, head.data, "INFO");
    if (!n.ok) {
        r->notes.push_back("HEAD holds no INFO chunk: the viewer shows the file name as title");
        return;
    }
    NoteOutside(n, "INFO", "HEAD", head.End(), r);
    std::string data = bytes.substr(n.data, n.length);
    size_t nul = data.find('\0');
    if (nul == std::string::npos) {
        r->faults.push_back("the INFO title has no terminating NUL");
    } else if (nul > (size_t)BOOK_TITLE_MAX - 1) {
        r->faults.push_back(FormatMessage("the INFO title is %zu bytes; the viewer holds %d", nul,
                                          BOOK_TITLE_MAX - 1));
    } else if (nul == 0) {
        r->notes.push_back("the INFO title is empty: the viewer shows the file name");
    }
}

// The pictures after TEXT: their table, each picture's format, size and
// bytes. A damaged table is a fault; the viewer shows the descriptions.
void CheckPictures(const std::string& bytes, const Found& text, Inspection* r) {
    Found pics = SearchChunk(bytes, text.End(), "PICS");
    if (!pics.ok) return;
    PictureTable table;
    std::string fault;
    if (!DecodePictureTable((const uint8_t*)bytes.data() + pics.data, pics.length,
                            (uint32_t)pics.length, (int64_t)pics.data, &table, &fault)) {
        r->faults.push_back(FormatMessage("the PICS chunk at offset %zu: ", pics.offset) + fault +
                            " (the viewer shows the pictures' descriptions instead)");
        return;
    }
    for (const std::string& line : DescribePictureTable(table)) r->lines.push_back(line);
}

// The table of contents after TEXT, listed as the book tool lists an
// imported book's: the count, then each label indented two spaces a level.
// A damaged one is a fault; the viewer opens the book without contents.
void CheckContents(const std::string& bytes, const Found& text, Inspection* r) {
    Found toc = SearchChunk(bytes, text.End(), "TOC ");
    if (!toc.ok) return;
    BookContents contents;
    std::string fault;
    if (!DecodeContents(bytes.substr(toc.data, toc.length), (int32_t)text.length, &contents,
                        &fault)) {
        r->faults.push_back(FormatMessage("the TOC chunk at offset %zu: ", toc.offset) + fault +
                            " (the viewer shows chapter marks instead)");
        return;
    }
    r->lines.push_back(FormatMessage("contents: %zu", contents.entries.size()));
    for (const ContentsEntry& entry : contents.entries) {
        r->lines.push_back(std::string(2 + 2 * (size_t)entry.level, ' ') +
                           PrintableBytes(entry.label) + FormatMessage(" (at %d)", entry.position));
    }
}

// The viewer's order: MAGI from the start of BOOK, HEAD after MAGI, INFO in
// HEAD, TEXT after HEAD (or after MAGI without HEAD), each found by the
// viewer's search, which does not stop at the end of the enclosing chunk.
void CheckBook(const std::string& bytes, const ChunkNode& book, Inspection* r) {
    const std::vector<ChunkNode>& kids = book.children;
    size_t bookEnd = book.data + book.length;
    Found m = SearchChunk(bytes, book.data, "MAGI");
    if (!m.ok) {
        r->faults.push_back("BOOK holds no MAGI chunk");
        return;
    }
    NoteOutside(m, "MAGI", "BOOK", bookEnd, r);
    if (m.length < 4) {
        r->faults.push_back(FormatMessage("the MAGI chunk holds %zu bytes, less than 4", m.length));
        return;
    }
    uint32_t magic = (uint32_t)Cursor(bytes, m.data).Le32();
    if (magic != BOOK_MAGIC) {
        r->faults.push_back("MAGI holds " + HexBytes(bytes.substr(m.data, 4)) +
                            ", not the book magic 0C B0 0E DA");
        return;
    }
    Found head = SearchChunk(bytes, m.End(), "HEAD");
    if (head.ok) {
        NoteOutside(head, "HEAD", "BOOK", bookEnd, r);
        CheckTitle(bytes, head, r);
    } else if (FindChunk(kids, "HEAD", 0) >= 0) {
        r->notes.push_back("HEAD stands before MAGI, where the viewer does not look");
    }
    Found text = SearchChunk(bytes, head.ok ? head.End() : m.End(), "TEXT");
    if (!text.ok) {
        if (FindChunk(kids, "TEXT", 0) >= 0) {
            r->faults.push_back(
                "the TEXT chunk stands before MAGI or HEAD, where the viewer "
                "does not look");
        } else {
            r->faults.push_back("BOOK holds no TEXT chunk");
        }
        return;
    }
    NoteOutside(text, "TEXT", "BOOK", bookEnd, r);
    r->lines.push_back(FormatMessage("text length: %zu", text.length));
    int more = 0;
    for (const ChunkNode& kid : kids) {
        if (kid.tag == "TEXT" && kid.offset > text.offset) ++more;
    }
    if (more > 0)
        r->notes.push_back(
            FormatMessage("%d more TEXT chunks: the viewer shows only the first", more));
    CheckContents(bytes, text, r);
    CheckPictures(bytes, text, r);
}

}  // namespace

void InspectContainer(const std::string& bytes, Inspection* r) {
    if (bytes.empty()) {
        r->faults.push_back("the file is empty");
        return;
    }
    std::vector<ChunkNode> top;
    ReadChunkLevel(bytes, 0, bytes.size(), 1, "of the file", &top, r);
    r->lines.push_back("chunks:");
    DescribeChunks(bytes, top, 0, r);
    int book = FindChunk(top, "BOOK", 0);
    if (book < 0) {
        if (r->faults.empty()) r->faults.push_back("no BOOK chunk at the top of the file");
        return;
    }
    CheckBook(bytes, top[book], r);
}


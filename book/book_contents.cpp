// The table of contents chunk: written, read back through a checked cursor,
// found in a container book, and made from an importer's labels.
#include "book/book_contents.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/byte_reader.h"
#include "base/codes.h"
#include "base/utf8.h"
#include "book/book.h"
#include "book/book_pack.h"

namespace {

void PutLe(std::string* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out->push_back((char)(value >> (8 * i)));
}

bool Refuse(std::string* fault, const std::string& why, BookContents* contents) {
    contents->entries.clear();
    if (fault) *fault = why;
    return false;
}

}  // namespace

std::string EncodeContents(const BookContents& contents) {
    size_t count = contents.entries.size();
    if (count > (size_t)CONTENTS_ENTRIES_MAX) count = CONTENTS_ENTRIES_MAX;
    std::string out;
    PutLe(&out, (uint32_t)count, 4);
    for (size_t i = 0; i < count; ++i) {
        const ContentsEntry& entry = contents.entries[i];
        std::string label = entry.label.substr(0, entry.label.find('\n'));
        long invalid = FindInvalidUtf8(label);
        if (invalid >= 0) label.resize((size_t)invalid);
        label.resize(Utf8CutLength(label, CONTENTS_LABEL_MAX));
        int level = entry.level < 0 ? 0 : entry.level;
        if (level > CONTENTS_LEVEL_MAX) level = CONTENTS_LEVEL_MAX;
        PutLe(&out, (uint32_t)level, 1);
        PutLe(&out, (uint32_t)(entry.position < 0 ? 0 : entry.position), 4);
        PutLe(&out, (uint32_t)label.size(), 2);
        out += label;
    }
    return out;
}

// The "TOC " chunk's data, little-endian:
//   0  4  entry count, at most CONTENTS_ENTRIES_MAX
//   then each entry, back to back:
//   0  1  level, 0 to CONTENTS_LEVEL_MAX
//   1  4  text position, 0 to the text's length
//   5  2  label length n, at most CONTENTS_LABEL_MAX
//   7  n  label, valid UTF-8 without a line feed
// and nothing after the last entry. The count is checked against the bytes
// there before anything is kept, so a count of 100,000 over a short chunk
// costs nothing.
bool DecodeContents(const std::string& data, int32_t textLength, BookContents* contents,
                    std::string* fault) {
    contents->entries.clear();
    if (data.size() > (size_t)CONTENTS_CHUNK_MAX)
        return Refuse(fault, FormatMessage("%zu bytes: more than contents need", data.size()),
                      contents);
    Cursor c(data);
    uint32_t count = (uint32_t)c.Le32();
    if (!c.Ok()) return Refuse(fault, "too short for the entry count", contents);
    if (count > (uint32_t)CONTENTS_ENTRIES_MAX || count > c.Left() / CONTENTS_ENTRY_HEADER)
        return Refuse(fault,
                      FormatMessage("%u entries cannot fit in %zu bytes", count, data.size()),
                      contents);
    contents->entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = c.At();
        ContentsEntry entry;
        entry.level = (int)c.U8();
        entry.position = c.Le32();
        uint32_t length = c.Le16();
        entry.label = c.Bytes(length);
        if (!c.Ok())
            return Refuse(fault, FormatMessage("entry %u at offset %zu is cut short", i, at),
                          contents);
        if (entry.level > CONTENTS_LEVEL_MAX)
            return Refuse(fault,
                          FormatMessage("entry %u at offset %zu: level %d", i, at, entry.level),
                          contents);
        if (entry.position < 0 || entry.position > textLength)
            return Refuse(fault,
                          FormatMessage("entry %u at offset %zu: position %d outside the "
                                        "text of %d bytes",
                                        i, at, entry.position, textLength),
                          contents);
        if (length > (uint32_t)CONTENTS_LABEL_MAX || FindInvalidUtf8(entry.label) >= 0 ||
            entry.label.find('\n') != std::string::npos)
            return Refuse(fault,
                          FormatMessage("entry %u at offset %zu: the label is not one "
                                        "line of UTF-8 of at most %d bytes",
                                        i, at, CONTENTS_LABEL_MAX),
                          contents);
        contents->entries.push_back(std::move(entry));
    }
    if (c.Left() != 0)
        return Refuse(fault, FormatMessage("%zu bytes after the last entry", c.Left()), contents);
    return true;
}

ContentsFound ReadBookContents(const char* path, BookContents* contents, std::string* fault) {
    contents->entries.clear();
    long long size = 0;
    FILE* file = OpenBookFile(path, &size);
    if (!file) return CONTENTS_NONE;
    ChunkHeader header;
    int32_t textLength = -1;
    ContentsFound found = CONTENTS_NONE;
    if (FindChunkAfterText(file, size, "TOC ", &header, &textLength)) {
        std::string bytes;
        if (header.length <= CONTENTS_CHUNK_MAX) {
            bytes.resize((size_t)header.length);
            if (fread(&bytes[0], 1, bytes.size(), file) != bytes.size()) bytes.clear();
        }
        found = DecodeContents(bytes, textLength, contents, fault) ? CONTENTS_READ
                                                                   : CONTENTS_DAMAGED;
    }
    fclose(file);
    return found;
}

std::vector<int32_t> ChapterMarkPositions(const std::string& text) {
    std::vector<int32_t> marks;
    for (size_t at = 0; at + 1 < text.size() && at <= (size_t)INT32_MAX;) {
        if (text[at] == CTRL_ESCAPE && (uint8_t)text[at + 1] == CC_CHAPTER)
            marks.push_back((int32_t)at);
        size_t next = text.find('\n', at);
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return marks;
}

namespace {

int LevelOf(const std::string& label) {
    size_t spaces = label.find_first_not_of(' ');
    if (spaces == std::string::npos) spaces = label.size();
    return (int)(spaces / 2);
}

// The level whose entries begin chapters: the importers mark the top level,
// or the level below it when the top has a single entry (a book's title
// over its chapters).
int ChapterLevel(const std::vector<int>& levels) {
    if (levels.empty()) return 0;
    int top = levels[0], atTop = 0;
    bool below = false;
    for (int level : levels)
        top = level < top ? level : top;
    for (int level : levels) {
        atTop += level == top;
        below |= level == top + 1;
    }
    return atTop == 1 && below ? top + 1 : top;
}

}  // namespace

// Headings are short lines: longer ones are never looked up, which keeps
// the table of lines small beside the text.
const size_t HEADING_LINE_MAX = 256;

// The line as a reader sees it: control codes and font switches left out,
// blanks at either end dropped.
std::string ShownText(const char* p, const char* end) {
    std::string shown;
    for (; p < end; ++p) {
        if (*p == CTRL_ESCAPE) {
            ++p;
        } else if (!IsFontSwitch((uint8_t)*p) && *p != '\r') {
            shown.push_back(*p);
        }
    }
    size_t first = shown.find_first_not_of(' ');
    size_t last = shown.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : shown.substr(first, last - first + 1);
}

// Where each short line of the text begins, by its shown text, in text order.
std::unordered_map<std::string, std::vector<int32_t>> HeadingLines(const std::string& text) {
    std::unordered_map<std::string, std::vector<int32_t>> lines;
    for (size_t at = 0; at < text.size() && at <= (size_t)INT32_MAX;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end - at <= HEADING_LINE_MAX) {
            std::string shown = ShownText(text.data() + at, text.data() + end);
            if (!shown.empty()) lines[shown].push_back((int32_t)at);
        }
        at = end + 1;
    }
    return lines;
}

// The first line at or after from and before end that shows label, or -1.
int32_t FindHeading(const std::unordered_map<std::string, std::vector<int32_t>>& lines,
                    const std::string& label, int32_t from, int32_t end) {
    auto found = lines.find(ShownText(label.data(), label.data() + label.size()));
    if (found == lines.end()) return -1;
    auto at = std::lower_bound(found->second.begin(), found->second.end(), from);
    return at != found->second.end() && *at < end ? *at : -1;
}

// A chapter that starts the text has no mark before it (a mark is only put
// between chapters), so when the chapter entries outnumber the marks and
// the first mark is not at the start, the start of the text leads the list.
BookContents ContentsFromLabels(const std::vector<std::string>& labels, const std::string& text) {
    BookContents contents;
    std::vector<int> levels;
    for (const std::string& label : labels)
        levels.push_back(LevelOf(label));
    int chapterLevel = ChapterLevel(levels);
    int top = chapterLevel;
    for (int level : levels)
        top = level < top ? level : top;
    size_t chapters = 0;
    for (int level : levels)
        chapters += level == chapterLevel;
    // A chapter's page begins right after its mark, where the layout
    // engine goes on once the mark has ended the page before.
    std::vector<int32_t> starts = ChapterMarkPositions(text);
    for (int32_t& start : starts)
        start += 2;
    if (chapters > starts.size() && (starts.empty() || starts[0] != 0))
        starts.insert(starts.begin(), 0);
    std::unordered_map<std::string, std::vector<int32_t>> lines;
    if (chapters < labels.size()) lines = HeadingLines(text);
    size_t next = 0;
    int32_t position = 0, searchFrom = 0;
    for (size_t i = 0; i < labels.size() && i < (size_t)CONTENTS_ENTRIES_MAX; ++i) {
        std::string label = labels[i].substr(2 * (size_t)levels[i]);
        if (levels[i] == chapterLevel && next < starts.size()) {
            position = searchFrom = starts[next++];
        } else if (levels[i] > chapterLevel) {
            // A section leads to its heading inside its chapter, when the
            // text shows a line that reads as its label.
            // Up to the next chapter's mark, whose line shows that chapter's label.
            int32_t end = next < starts.size() ? starts[next] - 2 : (int32_t)text.size();
            int32_t heading = FindHeading(lines, label, searchFrom, end);
            if (heading >= 0) {
                position = heading;
                searchFrom = heading + 1;
            }
        }
        int level = levels[i] - top > CONTENTS_LEVEL_MAX ? CONTENTS_LEVEL_MAX : levels[i] - top;
        contents.entries.push_back({level, position, label});
    }
    return contents;
}

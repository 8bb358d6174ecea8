#include "layout/library_file.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <set>

#include "base/atomic_file.h"
#include "layout/textrenderer.h"

const char* const LIBRARY_SORT_NAMES[SORT_COUNT] = {"recent", "title", "author"};

namespace {

// A whole library file of LIBRARY_RECORDS_MAX records stays under this;
// anything larger is not one and is not read into memory.
const size_t LIBRARY_FILE_MAX =
    64 + LIBRARY_RECORDS_MAX * (LIBRARY_NAME_MAX + 2 * LIBRARY_LABEL_MAX + 24);

bool FieldClean(const std::string& text, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        if (static_cast<unsigned char>(text[i]) < 0x20) return false;
    }
    return true;
}

// The next tab-separated field of line [at, end): its end, or end.
size_t FieldEnd(const std::string& bytes, size_t at, size_t end) {
    size_t tab = bytes.find('\t', at);
    return tab == std::string::npos || tab > end ? end : tab;
}

bool ParseOpened(const std::string& digits, int64_t* opened) {
    if (digits.empty() || digits.size() > size_t(LIBRARY_OPENED_DIGITS_MAX)) return false;
    if (digits.size() > 1 && digits[0] == '0') return false;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *opened = value;
    return true;
}

// Cuts at LIBRARY_LABEL_MAX bytes without splitting a UTF-8 sequence.
std::string CutLabel(const std::string& text) {
    if (text.size() <= LIBRARY_LABEL_MAX) return text;
    size_t cut = LIBRARY_LABEL_MAX;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut--;
    return text.substr(0, cut);
}

}  // namespace

std::string CleanLibraryLabel(const std::string& label) {
    std::string clean = label;
    for (char& c : clean) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return CutLabel(clean);
}

bool ParseLibraryFile(const std::string& bytes, LibraryFile* file, const char** reason) {
    const size_t magic = sizeof LIBRARY_FILE_MAGIC - 1;
    if (bytes.size() > LIBRARY_FILE_MAX) return *reason = "too large", false;
    if (bytes.compare(0, magic, LIBRARY_FILE_MAGIC) != 0)
        return *reason = "not a library file", false;
    size_t lineEnd = bytes.find('\n');
    if (lineEnd == std::string::npos) return *reason = "cut short", false;
    LibraryFile parsed;
    std::string sort = bytes.substr(magic, lineEnd - magic);
    int found = -1;
    for (int i = 0; i < SORT_COUNT; i++) {
        if (sort == LIBRARY_SORT_NAMES[i]) found = i;
    }
    if (found < 0) return *reason = "unknown sort order", false;
    parsed.sort = static_cast<LibrarySort>(found);
    std::set<std::string> names;
    for (size_t at = lineEnd + 1; at < bytes.size(); at = lineEnd + 1) {
        lineEnd = bytes.find('\n', at);
        if (lineEnd == std::string::npos) return *reason = "cut short", false;
        if (parsed.records.size() >= LIBRARY_RECORDS_MAX) return *reason = "too many books", false;
        size_t ends[4];
        size_t from = at;
        for (int f = 0; f < 4; f++) {
            ends[f] = FieldEnd(bytes, from, lineEnd);
            if (ends[f] == lineEnd && f < 3) return *reason = "a line of too few fields", false;
            from = ends[f] + 1;
        }
        if (ends[3] != lineEnd) return *reason = "a line of too many fields", false;
        for (int f = 0; f < 4; f++) {
            size_t start = f == 0 ? at : ends[f - 1] + 1;
            if (!FieldClean(bytes, start, ends[f]))
                return *reason = "a control byte in a field", false;
        }
        LibraryRecord record;
        record.name = bytes.substr(at, ends[0] - at);
        std::string opened = bytes.substr(ends[0] + 1, ends[1] - ends[0] - 1);
        record.title = bytes.substr(ends[1] + 1, ends[2] - ends[1] - 1);
        record.author = bytes.substr(ends[2] + 1, ends[3] - ends[2] - 1);
        if (record.name.empty() || record.name.size() > LIBRARY_NAME_MAX)
            return *reason = "a name empty or too long", false;
        if (!ParseOpened(opened, &record.opened))
            return *reason = "a time that is no number", false;
        if (record.title.size() > LIBRARY_LABEL_MAX || record.author.size() > LIBRARY_LABEL_MAX)
            return *reason = "a title or author too long", false;
        if (!names.insert(record.name).second) return *reason = "a book listed twice", false;
        parsed.records.push_back(std::move(record));
    }
    *file = std::move(parsed);
    return true;
}

std::string FormatLibraryFile(const LibraryFile& file) {
    std::string out = LIBRARY_FILE_MAGIC;
    int sort = file.sort >= 0 && file.sort < SORT_COUNT ? file.sort : SORT_RECENT;
    out += LIBRARY_SORT_NAMES[sort];
    out += '\n';
    std::set<std::string> names;
    for (const LibraryRecord& record : file.records) {
        if (record.name.empty() || record.name.size() > LIBRARY_NAME_MAX) continue;
        if (!FieldClean(record.name, 0, record.name.size())) continue;
        if (record.name.find('\t') != std::string::npos) continue;
        if (names.size() >= LIBRARY_RECORDS_MAX || !names.insert(record.name).second) continue;
        std::string title = CleanLibraryLabel(record.title);
        std::string author = CleanLibraryLabel(record.author);
        for (std::string* label : {&title, &author}) {
            for (char& c : *label) {
                if (c == '\t') c = ' ';
            }
        }
        char opened[24];
        snprintf(opened, sizeof opened, "%lld",
                 static_cast<long long>(record.opened < 0 ? 0 : record.opened));
        out += record.name + '\t' + opened + '\t' + title + '\t' + author + '\n';
    }
    return out;
}

LibraryLoad LoadLibraryFile(const char* path, LibraryFile* file) {
    FILE* in = fopen(path, "rb");
    if (!in) return LIBRARY_ABSENT;
    struct stat info;
    if (fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(in);
        return LIBRARY_ABSENT;
    }
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0 && bytes.size() <= LIBRARY_FILE_MAX) {
        bytes.append(buffer, got);
    }
    fclose(in);
    const char* reason = nullptr;
    if (ParseLibraryFile(bytes, file, &reason)) return LIBRARY_LOADED;
    fprintf(stderr, "%s is damaged (%s); the library is rebuilt\n", path, reason);
    return LIBRARY_DAMAGED;
}

bool SaveLibraryFile(const char* path, const LibraryFile& file) {
    std::string bytes = FormatLibraryFile(file);
    std::string error;
    if (WriteBytesAtomic(path, bytes.data(), bytes.size(), FILE_MODE_NEW, &error)) return true;
    fprintf(stderr, "%s\n", error.c_str());
    return false;
}

namespace {

// A cursor over an index's bytes that cannot leave them.
struct IndexCursor {
    const std::string& bytes;
    size_t at = 0;

    bool I32(int32_t* out) {
        if (at + 4 > bytes.size()) return false;
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        *out =
            static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
        at += 4;
        return true;
    }
    bool U16(uint32_t* out) {
        if (at + 2 > bytes.size()) return false;
        *out = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                           << 8;
        at += 2;
        return true;
    }
};

// The header up to the page count; the cursor after it.
bool ReadIndexHeader(IndexCursor* cursor, int32_t* current, int32_t* pages) {
    int32_t version = 0;
    if (!cursor->I32(&version) || version != INDEX_VERSION) return false;
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        if (cursor->at >= cursor->bytes.size()) return false;
        size_t length = static_cast<unsigned char>(cursor->bytes[cursor->at]);
        if (length >= size_t(INDEX_NAME_MAX)) return false;
        cursor->at += 1 + length;
    }
    int32_t skip, page, count;
    for (int i = 0; i < 4; i++) {
        if (!cursor->I32(&skip)) return false;
    }
    if (!cursor->I32(&page) || !cursor->I32(&count) || count < 1) return false;
    *pages = count;
    *current = page < 1 ? 1 : page > count ? count : page;
    return true;
}

}  // namespace

bool ReadIndexProgress(const std::string& head, int32_t* current, int32_t* pages) {
    IndexCursor cursor{head};
    return ReadIndexHeader(&cursor, current, pages);
}

// The page table after the chapters: style words (high byte 0xFF) are
// skipped, each delta word starts the next page that much further on.
// Pages starting at 0, 1,500 and 3,100 hold position 2,000 on page 2.
bool IndexPageHolding(const std::string& index, int32_t position, int32_t* page, int32_t* pages) {
    IndexCursor cursor{index};
    int32_t current = 0, count = 0, chapters = 0;
    if (!ReadIndexHeader(&cursor, &current, &count) || !cursor.I32(&chapters) || chapters < 0 ||
        chapters > CHAPTER_MAX || cursor.at + 4 * size_t(chapters) > index.size())
        return false;
    cursor.at += 4 * size_t(chapters);
    int64_t offset = 0;
    int32_t holding = 1;
    for (int32_t entry = 1; entry < count;) {
        uint32_t word = 0;
        if (!cursor.U16(&word)) return false;
        if ((word & 0xFF00) == 0xFF00) continue;
        offset += word;
        entry++;
        if (offset <= position) holding = entry;
    }
    if (cursor.at != index.size()) return false;
    *page = holding;
    *pages = count;
    return true;
}

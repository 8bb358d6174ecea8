// Code-point ranges: the default coverage, the --ranges syntax, merging.
#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "font_compiler.h"

namespace {

struct NamedRange {
    const char* name;
    int32_t first;
    int32_t last;
};

// The space is carried by the header's width, never by a glyph, so ASCII
// starts at 0x20 only for the fixed cells; the strip leaves it out.
const NamedRange NAMED_RANGES[] = {
    {"ascii", 0x20, 0x7E},           {"latin1", 0xA0, 0xFF},   {"latin-ext-a", 0x100, 0x17F},
    {"punctuation", 0x2010, 0x2027}, {"euro", 0x20AC, 0x20AC}, {"greek", 0x370, 0x3FF},
    {"cyrillic", 0x400, 0x4FF},
};

bool ParseCodePoint(const std::string& text, int32_t* value) {
    const char* digits = text.c_str();
    int base = 10;
    if (strncasecmp(digits, "U+", 2) == 0 || strncasecmp(digits, "0x", 2) == 0) {
        digits += 2;
        base = 16;
    }
    if (*digits == '\0' || *digits == '-' || *digits == '+') return false;
    char* end = nullptr;
    errno = 0;
    long number = strtol(digits, &end, base);
    if (errno != 0 || *end != '\0' || number < 0 || number > FONT_CODE_POINT_MAX) return false;
    *value = static_cast<int32_t>(number);
    return true;
}

bool ParseSet(const std::string& item, std::vector<FontRun>* ranges);

bool ParseItem(const std::string& item, std::vector<FontRun>* ranges) {
    if (ParseSet(item, ranges)) return true;
    for (const NamedRange& named : NAMED_RANGES) {
        if (strcasecmp(item.c_str(), named.name) == 0) {
            ranges->push_back({named.first, named.last});
            return true;
        }
    }
    size_t dash = item.find('-');
    FontRun run;
    if (dash == std::string::npos) {
        if (!ParseCodePoint(item, &run.first)) return false;
        run.last = run.first;
    } else if (!ParseCodePoint(item.substr(0, dash), &run.first) ||
               !ParseCodePoint(item.substr(dash + 1), &run.last) || run.last < run.first) {
        return false;
    }
    ranges->push_back(run);
    return true;
}

const NamedRange SUPPLEMENT_RANGES[] = {
    {"", 0x21, 0x7E},     {"", 0xA0, 0x24F},    {"", 0x300, 0x36F},   {"", 0x370, 0x3FF},
    {"", 0x400, 0x52F},   {"", 0x1E00, 0x1EFF}, {"", 0x2000, 0x206F}, {"", 0x20A0, 0x20CF},
    {"", 0x2100, 0x218F}, {"", 0x2190, 0x21FF}, {"", 0x2200, 0x22FF}, {"", 0x2500, 0x257F},
    {"", 0x25A0, 0x25FF}, {"", 0x2700, 0x27BF},
};

const NamedRange CJK_RANGES[] = {
    {"", 0x3000, 0x30FF}, {"", 0x3130, 0x318F}, {"", 0x31F0, 0x31FF}, {"", 0x4E00, 0x9FFF},
    {"", 0xAC00, 0xD7A3}, {"", 0xF900, 0xFAFF}, {"", 0xFF00, 0xFFEF},
};

template <size_t N>
std::vector<FontRun> RangesOf(const NamedRange (&table)[N]) {
    std::vector<FontRun> ranges;
    for (const NamedRange& named : table)
        ranges.push_back({named.first, named.last});
    return ranges;
}

bool ParseSet(const std::string& item, std::vector<FontRun>* ranges) {
    std::vector<FontRun> set;
    if (strcasecmp(item.c_str(), "default") == 0) set = DefaultRanges();
    if (strcasecmp(item.c_str(), "supplement") == 0) set = SupplementRanges();
    if (strcasecmp(item.c_str(), "cjk") == 0) set = CjkRanges();
    ranges->insert(ranges->end(), set.begin(), set.end());
    return !set.empty();
}

}  // namespace

std::vector<FontRun> SupplementRanges() {
    return RangesOf(SUPPLEMENT_RANGES);
}

std::vector<FontRun> CjkRanges() {
    return RangesOf(CJK_RANGES);
}

std::vector<FontRun> DefaultRanges() {
    std::vector<FontRun> ranges;
    for (const NamedRange& named : NAMED_RANGES)
        ranges.push_back({named.first, named.last});
    return ranges;
}

bool ParseRanges(const char* text, std::vector<FontRun>* ranges, std::string* error) {
    ranges->clear();
    std::string list = text;
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!ParseItem(item, ranges)) {
            *error = "bad range \"" + item +
                     "\": expected U+XXXX, 0xXXXX or a decimal code point up to U+10FFFF, "
                     "FIRST-LAST, or a set name (ascii, latin1, latin-ext-a, punctuation, euro, "
                     "greek, cyrillic, default, supplement, cjk)";
            return false;
        }
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

std::vector<FontRun> MergeRuns(std::vector<int32_t> codePoints) {
    std::sort(codePoints.begin(), codePoints.end());
    codePoints.erase(std::unique(codePoints.begin(), codePoints.end()), codePoints.end());
    std::vector<FontRun> runs;
    for (int32_t code : codePoints) {
        if (!runs.empty() && runs.back().last + 1 == code) {
            runs.back().last = code;
        } else {
            runs.push_back({code, code});
        }
    }
    return runs;
}

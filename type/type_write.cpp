#include "type/type_write.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/atomic_file.h"
#include "type/type.h"

namespace {

void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(value & 0xFF);
    out->push_back((value >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>* out, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    Put16(out, bits & 0xFFFF);
    Put16(out, bits >> 16);
}

bool Fail(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

bool CheckRuns(const std::vector<FontRun>& runs, std::string* error) {
    if (runs.empty()) return Fail(error, "a sequences table needs at least one run");
    std::vector<FontRun> sorted = runs;
    std::sort(sorted.begin(), sorted.end(),
              [](const FontRun& a, const FontRun& b) { return a.first < b.first; });
    for (size_t i = 0; i < sorted.size(); i++) {
        if (sorted[i].first < 0 || sorted[i].last < sorted[i].first)
            return Fail(error, "run " + std::to_string(sorted[i].first) + "-" +
                                   std::to_string(sorted[i].last) + " is empty or negative");
        if (i > 0 && sorted[i].first <= sorted[i - 1].last)
            return Fail(error, "runs overlap at code point " + std::to_string(sorted[i].first));
    }
    return true;
}

bool CheckOffsets(const FontParts& parts, std::string* error) {
    size_t glyphs = static_cast<size_t>(FontPartsGlyphCount(parts));
    if (parts.offsets.size() != glyphs + 1)
        return Fail(error, "offsets table holds " + std::to_string(parts.offsets.size()) +
                               " entries for " + std::to_string(glyphs) + " glyphs");
    for (size_t g = 0; g < glyphs; g++) {
        if (parts.offsets[g + 1] < parts.offsets[g])
            return Fail(error, "offsets go backwards at glyph " + std::to_string(g));
    }
    if (parts.offsets.back() > parts.stride) return Fail(error, "offsets run past the stride");
    return true;
}

}  // namespace

int32_t FontPartsGlyphCount(const FontParts& parts) {
    if (!(parts.flags & FONT_SEQUENCES)) {
        return parts.endChar > parts.firstChar ? parts.endChar - parts.firstChar : 0;
    }
    int64_t count = 0;
    for (const FontRun& run : parts.runs)
        count += int64_t(run.last) - run.first + 1;
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

// Font file layout (little-endian):
//   0  flags, spacing (signed), firstChar, endChar, width, height, stride (16 bits)
//   8  table (FONT_TABLE): count N, then N + 1 values
//      bitmap: height rows of stride bytes, then a filler byte when that is odd
//      sequences (FONT_SEQUENCES): (first, last) 32-bit pairs, then (-1, 0)
//      offsets (FONT_OFFSETS): one 16-bit column per glyph plus one
bool EncodeFont(const FontParts& parts, std::vector<uint8_t>* bytes, std::string* error) {
    size_t bitmapSize = size_t(parts.height) * parts.stride;
    if (parts.bitmap.size() != bitmapSize)
        return Fail(error, "bitmap holds " + std::to_string(parts.bitmap.size()) +
                               " bytes, height x stride is " + std::to_string(bitmapSize));
    if ((parts.flags & FONT_TABLE) && (parts.table.empty() || parts.table.size() > 0x10000))
        return Fail(error, "a table needs 1 to 65536 values");
    if ((parts.flags & FONT_SEQUENCES) && !CheckRuns(parts.runs, error)) return false;
    if ((parts.flags & FONT_OFFSETS) && !CheckOffsets(parts, error)) return false;

    std::vector<uint8_t>& out = *bytes;
    out.clear();
    out.push_back(parts.flags);
    out.push_back(static_cast<uint8_t>(parts.spacing));
    out.push_back(parts.firstChar);
    out.push_back(parts.endChar);
    out.push_back(parts.width);
    out.push_back(parts.height);
    Put16(&out, parts.stride);
    if (parts.flags & FONT_TABLE) {
        Put16(&out, parts.table.size() - 1);
        for (uint16_t value : parts.table)
            Put16(&out, value);
    }
    out.insert(out.end(), parts.bitmap.begin(), parts.bitmap.end());
    if (bitmapSize % 2) out.push_back(0);
    if (parts.flags & FONT_SEQUENCES) {
        for (const FontRun& run : parts.runs) {
            Put32(&out, run.first);
            Put32(&out, run.last);
        }
        Put32(&out, -1);
        Put32(&out, 0);
    }
    if (parts.flags & FONT_OFFSETS) {
        for (uint16_t column : parts.offsets)
            Put16(&out, column);
    }
    return true;
}

bool WriteFontFile(const char* path, const std::vector<uint8_t>& bytes, std::string* error) {
    return WriteBytesAtomic(path, bytes.data(), bytes.size(), FILE_MODE_NEW, error);
}

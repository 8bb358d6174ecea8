#include "type/type_write.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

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

// Each glyph's coverage deflated on its own (raw, best compression) one
// after another, and where each stream starts; a glyph of no columns has
// an empty stream.
bool PackGlyphs(const FontParts& parts, std::vector<uint8_t>* streams,
                std::vector<uint32_t>* starts, std::string* error) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return Fail(error, "cannot start zlib");
    std::vector<uint8_t> coverage, out;
    starts->assign(1, 0);
    bool ok = true;
    for (size_t g = 0; ok && g + 1 < parts.offsets.size(); g++) {
        unsigned from = parts.offsets[g], width = parts.offsets[g + 1] - from;
        if (width > FONT_PACKED_COLUMNS_MAX) {
            ok = Fail(error, "glyph " + std::to_string(g) + " is wider than a packed glyph may be");
            break;
        }
        if (width > 0) {
            coverage.clear();
            for (int r = 0; r < parts.height; r++) {
                const uint8_t* row = parts.bitmap.data() + size_t(r) * parts.stride + from;
                coverage.insert(coverage.end(), row, row + width);
            }
            out.resize(deflateBound(&z, coverage.size()));
            ok = deflateReset(&z) == Z_OK;
            z.next_in = coverage.data();
            z.avail_in = static_cast<uInt>(coverage.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            ok = ok && deflate(&z, Z_FINISH) == Z_STREAM_END;
            if (!ok) Fail(error, "zlib could not pack glyph " + std::to_string(g));
            streams->insert(streams->end(), out.data(), z.next_out);
        }
        if (streams->size() > UINT32_MAX) ok = Fail(error, "the glyph streams pass 4 GB");
        starts->push_back(static_cast<uint32_t>(streams->size()));
    }
    deflateEnd(&z);
    return ok;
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
// and, for FONT_PACKED, the bitmap's glyphs deflated one by one in place of
// it (a 32-bit byte count, the streams, a filler byte when odd) and their
// 32-bit starts after the offsets (type/type_font.cpp).
bool EncodeFont(const FontParts& parts, std::vector<uint8_t>* bytes, std::string* error) {
    size_t bitmapSize = size_t(parts.height) * parts.stride;
    if (parts.bitmap.size() != bitmapSize)
        return Fail(error, "bitmap holds " + std::to_string(parts.bitmap.size()) +
                               " bytes, height x stride is " + std::to_string(bitmapSize));
    if ((parts.flags & FONT_TABLE) && (parts.table.empty() || parts.table.size() > 0x10000))
        return Fail(error, "a table needs 1 to 65536 values");
    if ((parts.flags & FONT_SEQUENCES) && !CheckRuns(parts.runs, error)) return false;
    if ((parts.flags & FONT_OFFSETS) && !CheckOffsets(parts, error)) return false;
    if ((parts.flags & FONT_PACKED) && !(parts.flags & FONT_OFFSETS))
        return Fail(error, "packed glyphs need an offsets table");
    std::vector<uint8_t> streams;
    std::vector<uint32_t> starts;
    if ((parts.flags & FONT_PACKED) && !PackGlyphs(parts, &streams, &starts, error)) return false;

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
    if (parts.flags & FONT_PACKED) {
        Put32(&out, static_cast<int32_t>(streams.size()));
        out.insert(out.end(), streams.begin(), streams.end());
        if (streams.size() % 2) out.push_back(0);
    } else {
        out.insert(out.end(), parts.bitmap.begin(), parts.bitmap.end());
        if (bitmapSize % 2) out.push_back(0);
    }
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
    for (uint32_t start : starts)
        Put32(&out, static_cast<int32_t>(start));
    return true;
}

bool WriteFontFile(const char* path, const std::vector<uint8_t>& bytes, std::string* error) {
    return WriteBytesAtomic(path, bytes.data(), bytes.size(), FILE_MODE_NEW, error);
}

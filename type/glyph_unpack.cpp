// The store of unpacked glyphs: a table of UNPACKED_SLOTS places found by
// font and glyph number, over one block of UNPACKED_STORE_BYTES that fills
// from the front and is emptied whole when a glyph no longer fits. The
// block is a kept image of the glyph writers (type/canvas.h) while it
// holds glyphs; before it is emptied the writers forget it and their
// copies of its glyphs, whose addresses will hold other glyphs.
#include "type/glyph_unpack.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "type/canvas.h"

uint32_t g_unpackedGeneration;

namespace {

struct UnpackedSlot {
    const Font* font;  // null: empty
    int32_t glyph;
    const uint8_t* coverage;
};

struct UnpackedStore {
    UnpackedSlot* slots;
    uint8_t* bytes;
    size_t used;
    bool kept;  // the block is a kept image of the writers
    z_stream stream;
    bool streamReady;
    uint64_t unpacked;
};

UnpackedStore g_unpacked;

// Fonts whose damaged glyph has been reported: one line each.
const int REPORTED_FONTS_MAX = 64;
const Font* g_reported[REPORTED_FONTS_MAX];
int g_reportedCount;

void ReportDamage(const Font* font, int32_t g) {
    for (int i = 0; i < g_reportedCount; i++) {
        if (g_reported[i] == font) return;
    }
    if (g_reportedCount < REPORTED_FONTS_MAX) g_reported[g_reportedCount++] = font;
    fprintf(stderr, "Bad font %s: glyph %d does not unpack\n", font->name, static_cast<int>(g));
}

bool OpenStore() {
    UnpackedStore& s = g_unpacked;
    if (s.slots) return true;
    UnpackedSlot* slots = static_cast<UnpackedSlot*>(calloc(UNPACKED_SLOTS, sizeof(UnpackedSlot)));
    uint8_t* bytes = static_cast<uint8_t*>(malloc(UNPACKED_STORE_BYTES));
    if (!slots || !bytes) {
        free(slots);
        free(bytes);
        return false;
    }
    s.slots = slots;
    s.bytes = bytes;
    s.used = 0;
    return true;
}

void EmptyStore() {
    UnpackedStore& s = g_unpacked;
    if (s.kept) ForgetGlyphImage(s.bytes);
    s.kept = false;
    memset(s.slots, 0, UNPACKED_SLOTS * sizeof(UnpackedSlot));
    s.used = 0;
    g_unpackedGeneration++;
}

unsigned SlotOf(const Font* font, int32_t g) {
    uint64_t key = reinterpret_cast<uintptr_t>(font) ^ static_cast<uint64_t>(g) << 20;
    return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 40) & (UNPACKED_SLOTS - 1);
}

// Inflates exactly `bytes` bytes from the stream into out: the stream must
// end there, and nothing of it may be left over.
bool Inflate(const uint8_t* from, uint32_t length, uint8_t* out, size_t bytes) {
    UnpackedStore& s = g_unpacked;
    if (!s.streamReady) {
        memset(&s.stream, 0, sizeof s.stream);
        if (inflateInit2(&s.stream, -MAX_WBITS) != Z_OK) return false;
        s.streamReady = true;
    } else if (inflateReset(&s.stream) != Z_OK) {
        return false;
    }
    if (bytes == 0) return length == 0;
    s.stream.next_in = const_cast<Bytef*>(from);
    s.stream.avail_in = length;
    s.stream.next_out = out;
    s.stream.avail_out = static_cast<uInt>(bytes);
    int status = inflate(&s.stream, Z_FINISH);
    return status == Z_STREAM_END && s.stream.avail_out == 0 && s.stream.avail_in == 0;
}

}  // namespace

const uint8_t* UnpackGlyph(const Font* font, int32_t g) {
    if (!OpenStore()) return nullptr;
    UnpackedStore& s = g_unpacked;
    unsigned first = SlotOf(font, g);
    UnpackedSlot* slot = &s.slots[first];
    for (unsigned k = 0; k < UNPACKED_PROBES; k++) {
        UnpackedSlot* place = &s.slots[(first + k) & (UNPACKED_SLOTS - 1)];
        if (place->font == font && place->glyph == g) return place->coverage;
        if (!place->font) {
            slot = place;
            break;
        }
    }
    unsigned width = font->offsets[g + 1] - font->offsets[g];
    size_t bytes = static_cast<size_t>(width) * font->height;
    // Room at an 8-byte boundary (the writers read glyph rows in words).
    size_t at = (s.used + 7) & ~static_cast<size_t>(7);
    if (at > UNPACKED_STORE_BYTES || bytes + 1 > UNPACKED_STORE_BYTES - at) {
        EmptyStore();
        at = 0;
        slot = &s.slots[first];
    }
    uint8_t* out = s.bytes + at;
    uint32_t start = font->packedStarts[g], end = font->packedStarts[g + 1];
    if (!Inflate(font->packed + start, end - start, out, bytes)) {
        ReportDamage(font, g);
        return nullptr;
    }
    s.used = at + (bytes ? bytes : 1);
    s.unpacked++;
    if (!s.kept) KeepGlyphImage(s.bytes, UNPACKED_STORE_BYTES);
    s.kept = true;
    *slot = UnpackedSlot{font, g, out};
    return out;
}

void ForgetUnpackedGlyphs(const Font* font) {
    if (g_unpacked.slots) EmptyStore();
    for (int i = 0; i < g_reportedCount; i++) {
        if (g_reported[i] != font) continue;
        g_reported[i] = g_reported[--g_reportedCount];
        break;
    }
}

uint64_t GlyphsUnpacked() {
    return g_unpacked.unpacked;
}

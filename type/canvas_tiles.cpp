// The store of glyph copies behind the background-free writers, and the
// names it gives to palettes.
//
// A copy is found by its glyph's address, size, orientation and palette in
// a table of TILE_SLOTS slots (TILE_PROBES places per key; a newer key
// takes the first over when all are held). Its bytes live in one block of TILE_STORE_BYTES that fills
// from the front; when a copy no longer fits, every slot is emptied and the
// block starts again, so copies are never freed one by one.
//
// Palettes are named by their contents: the writers compare the palette
// with the few they have seen last only after a change was noted, so a
// page that sets the same ramp again, or a marked line that switches
// between two ramps, keeps its copies.
#include "type/canvas_tiles.h"

#include <stdlib.h>
#include <string.h>

#include "type/canvas.h"

TileSlot* g_tileSlots;
bool g_paletteChanged = true;
uint64_t g_paletteName;

namespace {

const int PALETTES_KNOWN = 4;  // the page, the mark band, the menu and its bar

struct PaletteNames {
    uint16_t colours[PALETTES_KNOWN][256];
    uint64_t names[PALETTES_KNOWN];  // 0: no palette kept here
    uint64_t lastUse[PALETTES_KNOWN];
    uint64_t clock;
    uint64_t lastName;
    int current;
};

PaletteNames g_palettes;

// The name of the palette's present contents: the one it had when it was
// last seen, else a new one, kept in place of the palette used longest ago.
uint64_t PaletteName() {
    PaletteNames& p = g_palettes;
    if (!g_paletteChanged) return g_paletteName;
    g_paletteChanged = false;
    int oldest = 0;
    for (int i = 0; i < PALETTES_KNOWN; i++) {
        if (p.names[i] && memcmp(p.colours[i], Palette, sizeof Palette) == 0) {
            p.current = i;
            p.lastUse[i] = ++p.clock;
            return g_paletteName = p.names[i];
        }
        if (p.lastUse[i] < p.lastUse[oldest]) oldest = i;
    }
    memcpy(p.colours[oldest], Palette, sizeof Palette);
    p.names[oldest] = ++p.lastName;
    p.lastUse[oldest] = ++p.clock;
    p.current = oldest;
    return g_paletteName = p.names[oldest];
}

// Images whose bytes stay as they are for the rest of the run, as the
// font loader keeps them. A glyph copied from one is never compared again:
// its address names its bytes for good.
const int KEPT_IMAGES_MAX = 64;  // the twelve font slots loaded a few times over

struct KeptImage {
    const uint8_t* begin;
    const uint8_t* end;
};

KeptImage g_kept[KEPT_IMAGES_MAX];
int g_keptCount;

bool InKeptImage(const uint8_t* data, unsigned w, unsigned h, unsigned stride) {
    uintptr_t first = reinterpret_cast<uintptr_t>(data);
    uintptr_t last = first + static_cast<uintptr_t>(h - 1) * stride + w;
    for (int i = 0; i < g_keptCount; i++) {
        uintptr_t begin = reinterpret_cast<uintptr_t>(g_kept[i].begin);
        uintptr_t end = reinterpret_cast<uintptr_t>(g_kept[i].end);
        if (first >= begin && last <= end && last > first) return true;
    }
    return false;
}

struct TileStore {
    uint8_t* bytes;
    size_t used;
    unsigned held;
};

TileStore g_store;

bool OpenStore() {
    if (g_tileSlots) return true;
    TileSlot* slots = static_cast<TileSlot*>(calloc(TILE_SLOTS, sizeof(TileSlot)));
    g_store.bytes = static_cast<uint8_t*>(malloc(TILE_STORE_BYTES));
    if (slots && g_store.bytes) {
        g_tileSlots = slots;
        return true;
    }
    free(slots);
    free(g_store.bytes);
    g_store.bytes = nullptr;
    return false;
}

// Room for `size` bytes at a 16-byte boundary, or null when the block is
// full (the caller then empties it).
uint8_t* TakeRoom(size_t size) {
    size_t at = (g_store.used + 15) & ~static_cast<size_t>(15);
    if (at > TILE_STORE_BYTES || size > TILE_STORE_BYTES - at) return nullptr;
    g_store.used = at + size;
    return g_store.bytes + at;
}

void EmptyStore() {
    memset(g_tileSlots, 0, TILE_SLOTS * sizeof(TileSlot));
    g_store.used = 0;
    g_store.held = 0;
}

template <typename T>
inline T LoadAs(const uint8_t* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Non-zero when a row of the glyph differs from the copy's bytes. Each row
// is read in words of T that stay inside it, the last one ending at the
// row's end (overlapping the one before), so nothing past width is read.
template <typename T>
inline uint64_t RowsDiffer(const uint8_t* src, unsigned stride, const uint8_t* copy, unsigned width,
                           unsigned height) {
    const unsigned last = width - sizeof(T);
    T diff = 0;
    for (unsigned r = 0; r < height; r++, src += stride, copy += width) {
        for (unsigned k = 0; k < last; k += sizeof(T))
            diff |= LoadAs<T>(src + k) ^ LoadAs<T>(copy + k);
        diff |= LoadAs<T>(src + last) ^ LoadAs<T>(copy + last);
    }
    return diff;
}

bool SameBytes(const uint8_t* src, unsigned stride, const uint8_t* copy, unsigned width,
               unsigned height) {
    if (width >= 8) return !RowsDiffer<uint64_t>(src, stride, copy, width, height);
    if (width >= 4) return !RowsDiffer<uint32_t>(src, stride, copy, width, height);
    if (width >= 2) return !RowsDiffer<uint16_t>(src, stride, copy, width, height);
    return !RowsDiffer<uint8_t>(src, stride, copy, width, height);
}

// The glyph's coverage at (row, column) of its physical rectangle, by the
// orientation table of the writers read backwards: physical row R and
// column J of the rectangle show glyph row and column
//   0: (R, J)   1: (h - 1 - J, R)   2: (h - 1 - R, w - 1 - J)   3: (J, w - 1 - R)
template <int ORIENTATION>
inline uint8_t TurnedCoverage(const uint8_t* coverage, unsigned w, unsigned h, unsigned row,
                              unsigned column) {
    switch (ORIENTATION) {
        case 0:
            return coverage[row * w + column];
        case 1:
            return coverage[(h - 1 - column) * w + row];
        case 2:
            return coverage[(h - 1 - row) * w + (w - 1 - column)];
        default:
            return coverage[column * w + (w - 1 - row)];
    }
}

// Lays out the copy of a glyph whose coverage has been copied: the smallest
// box of the turned rectangle that holds all its ink, then its colours and
// masks row by row. False when the block is full. One body per orientation,
// so that the turn is no test per pixel: a page of ideographs drawn first
// makes some 1,500 copies.
template <int ORIENTATION>
bool MakeTurnedTile(const uint8_t* coverage, unsigned w, unsigned h, GlyphTile* tile) {
    const bool across = ORIENTATION & 1;
    unsigned rows = across ? w : h, columns = across ? h : w;
    unsigned top = rows, bottom = 0, left = columns, right = 0;
    for (unsigned r = 0; r < rows; r++) {
        for (unsigned j = 0; j < columns; j++) {
            if (!TurnedCoverage<ORIENTATION>(coverage, w, h, r, j)) continue;
            if (r < top) top = r;
            if (r >= bottom) bottom = r + 1;
            if (j < left) left = j;
            if (j >= right) right = j + 1;
        }
    }
    *tile = GlyphTile{nullptr, 0, 0, 0, 0};
    if (top >= bottom) return true;
    // A box narrower than eight pixels is widened to eight inside the
    // rectangle where it can be: the writers then lay each row at once.
    const unsigned group = 8;
    if (right - left < group && columns >= group) {
        right = left + group < columns ? left + group : columns;
        left = right - group;
    }
    unsigned inkColumns = right - left, inkRows = bottom - top;
    uint16_t* pixels =
        reinterpret_cast<uint16_t*>(TakeRoom(2 * sizeof(uint16_t) * inkColumns * inkRows));
    if (!pixels) return false;
    *tile = GlyphTile{pixels, left, top, inkColumns, inkRows};
    for (unsigned r = 0; r < inkRows; r++, pixels += 2 * inkColumns) {
        for (unsigned j = 0; j < inkColumns; j++) {
            uint8_t c = TurnedCoverage<ORIENTATION>(coverage, w, h, top + r, left + j);
            pixels[j] = c ? Palette[c] : 0;
            pixels[inkColumns + j] = c ? 0xFFFF : 0;
        }
    }
    return true;
}

bool MakeTile(const uint8_t* coverage, unsigned w, unsigned h, int orientation, GlyphTile* tile) {
    switch (orientation) {
        case 0:
            return MakeTurnedTile<0>(coverage, w, h, tile);
        case 1:
            return MakeTurnedTile<1>(coverage, w, h, tile);
        case 2:
            return MakeTurnedTile<2>(coverage, w, h, tile);
        default:
            return MakeTurnedTile<3>(coverage, w, h, tile);
    }
}

// A new copy in the slot, the store emptied first should it be full; then
// the copy goes to `home`, the first place of its key, as every other
// place is empty. The slot filled, or null.
TileSlot* FillSlot(TileSlot* slot, TileSlot* home, const uint8_t* data, unsigned w, unsigned h,
              unsigned stride, int orientation, uint64_t palette) {
    for (int attempt = 0; attempt < 2; attempt++, slot = home) {
        uint8_t* coverage = TakeRoom(static_cast<size_t>(w) * h);
        GlyphTile tile;
        if (coverage) {
            for (unsigned r = 0; r < h; r++)
                memcpy(coverage + r * w, data + static_cast<size_t>(r) * stride, w);
        }
        if (coverage && MakeTile(coverage, w, h, orientation, &tile)) {
            if (!slot->data) g_store.held++;
            *slot = TileSlot{data,     TileShape(w, h, stride, orientation), palette,
                             coverage, InKeptImage(data, w, h, stride),      tile};
            return slot;
        }
        EmptyStore();
    }
    return nullptr;
}

}  // namespace

void KeepGlyphImage(const uint8_t* image, size_t size) {
    if (!image || size == 0 || g_keptCount == KEPT_IMAGES_MAX) return;
    g_kept[g_keptCount++] = KeptImage{image, image + size};
}

void ForgetGlyphImage(const uint8_t* image) {
    for (int i = 0; i < g_keptCount; i++) {
        if (g_kept[i].begin != image) continue;
        g_kept[i] = g_kept[--g_keptCount];
        // Copies made from it may stand for other bytes at the same
        // addresses from now on.
        if (g_tileSlots) EmptyStore();
        return;
    }
}

void NotePaletteChange() {
    g_paletteChanged = true;
}

const GlyphTile* FindGlyphTileSlowly(const uint8_t* data, unsigned width, unsigned height,
                                     unsigned stride, int orientation) {
    if (width - 1 >= TILE_GLYPH_MAX || height - 1 >= TILE_GLYPH_MAX || !OpenStore()) {
        return nullptr;
    }
    uint64_t palette = PaletteName();
    uint64_t shape = TileShape(width, height, stride, orientation);
    unsigned first = TileSlotOf(data, orientation, palette);
    // The key's own place, else the first empty one, else the first.
    TileSlot* slot = &g_tileSlots[first];
    for (unsigned k = 0; k < TILE_PROBES; k++) {
        TileSlot* place = &g_tileSlots[(first + k) & (TILE_SLOTS - 1)];
        if (!place->data) {
            slot = place;
            break;
        }
        if (place->data == data && place->shape == shape && place->palette == palette) {
            slot = place;
            break;
        }
    }
    bool same = slot->data == data && slot->shape == shape && slot->palette == palette &&
                (slot->kept || SameBytes(data, stride, slot->coverage, width, height));
    if (!same) {
        slot = FillSlot(slot, &g_tileSlots[first], data, width, height, stride, orientation,
                        palette);
    }
    return slot ? &slot->tile : nullptr;
}

void DropGlyphCopies() {
    if (g_tileSlots) EmptyStore();
}

unsigned GlyphTilesHeld() {
    return g_store.held;
}

// The glyph writers' copies of glyphs: each glyph the background-free
// writers draw whole is taken through the palette once and turned to the
// orientation it is drawn in, so that drawing it again is a blend of rows
// along memory, eight pixels at a time, in every orientation. Internal to
// the writers (type/canvas_writers.cpp) and their tests.
#pragma once

#include <cstddef>
#include <cstdint>

// The inked part of a glyph as the orientation lays it out in memory: rows
// one physical row apart, each `columns` pixels running towards higher
// addresses. A row holds `columns` colours (the palette entry of the
// coverage, 0 where the coverage is 0) followed by `columns` masks (0xFFFF
// where the coverage is not 0, else 0). left and top place the first pixel
// inside the glyph's physical rectangle (w x h, or h x w for orientations 1
// and 3, from its top left corner in memory). rows == 0: no ink at all.
struct GlyphTile {
    const uint16_t* pixels;
    uint32_t left, top;
    uint32_t columns, rows;
};

// Bounds of a copy: larger glyphs (no font draws text that tall) are drawn
// directly. The store holds copies up to TILE_STORE_BYTES and is emptied
// whole when it is full, so its memory stays bounded however many fonts,
// glyphs and palettes pass through it. A page of ideographs at 14 px holds
// some 1,500 distinct glyphs of 16 x 16 pixels, 1.9 MB of copies, which the
// store keeps beside the Latin text, and the page's glyphs fill fewer than
// a tenth of the slots, so that they seldom have to share their places.
const unsigned TILE_GLYPH_MAX = 64;  // most columns and rows of a copied glyph
const size_t TILE_STORE_BYTES = 4 << 20;
const unsigned TILE_SLOTS = 16384;  // a power of two
// A key has TILE_PROBES places, the slot its hash names and the ones after
// it: it takes the first empty one, and only when all are held does it take
// the first one over, so two glyphs of a page whose hashes meet keep a
// copy each instead of making theirs again on every page.
const unsigned TILE_PROBES = 4;

// The copy of the glyph at data (width x height coverage bytes, rows stride
// bytes apart, all of them visible) for orientation 0 to 3 in the palette's
// present colours, made when there is none yet. A copy is used only while
// the glyph's bytes are the ones it was made from: they are compared on
// every call, unless they lie in an image given to KeepGlyphImage, so data
// may be any memory. Null when the glyph is beyond TILE_GLYPH_MAX or the
// store cannot be allocated: the caller then draws directly.
inline const GlyphTile* FindGlyphTile(const uint8_t* data, unsigned width, unsigned height,
                                      unsigned stride, int orientation);

// Copies made so far that are still held (for tests).
unsigned GlyphTilesHeld();
// Drops every copy, so that the next glyphs are drawn as for the first time
// (for benchmarks).
void DropGlyphCopies();

// What follows is the store's lookup, inline so that a glyph drawn again
// from a kept image costs a few compares.

// One place of the store. A copy is found by its glyph's address, its
// shape (size, stride, orientation) and the palette's name, in the
// TILE_PROBES places from the one its hash names.
struct TileSlot {
    const uint8_t* data;  // null: empty
    uint64_t shape;
    uint64_t palette;
    const uint8_t* coverage;  // the bytes the copy was made from: height rows of width
    bool kept;                // made from a kept image: never compared again
    GlyphTile tile;
};

extern TileSlot* g_tileSlots;   // TILE_SLOTS of them; null until the first copy
extern bool g_paletteChanged;   // set by NotePaletteChange
extern uint64_t g_paletteName;  // the palette's name while !g_paletteChanged

// Width and height are at most TILE_GLYPH_MAX here, so no two shapes meet.
inline uint64_t TileShape(unsigned width, unsigned height, unsigned stride, int orientation) {
    return static_cast<uint64_t>(stride) << 32 | static_cast<uint64_t>(width) << 16 |
           static_cast<uint64_t>(height) << 2 | static_cast<uint64_t>(orientation & 3);
}

inline unsigned TileSlotOf(const uint8_t* data, int orientation, uint64_t palette) {
    uint64_t key = reinterpret_cast<uintptr_t>(data) ^ palette << 40 ^
                   static_cast<uint64_t>(orientation) << 38;
    return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 40) & (TILE_SLOTS - 1);
}

// The whole lookup: names the palette, compares the glyph with its copy or
// makes one.
const GlyphTile* FindGlyphTileSlowly(const uint8_t* data, unsigned width, unsigned height,
                                     unsigned stride, int orientation);

inline const GlyphTile* FindGlyphTile(const uint8_t* data, unsigned width, unsigned height,
                                      unsigned stride, int orientation) {
    if (width - 1 >= TILE_GLYPH_MAX || height - 1 >= TILE_GLYPH_MAX) return nullptr;
    if (g_tileSlots && !g_paletteChanged) {
        unsigned first = TileSlotOf(data, orientation, g_paletteName);
        uint64_t shape = TileShape(width, height, stride, orientation);
        for (unsigned k = 0; k < TILE_PROBES; k++) {
            const TileSlot& slot = g_tileSlots[(first + k) & (TILE_SLOTS - 1)];
            if (!slot.data) break;  // keys never leave a slot: none further on
            if (slot.data == data && slot.shape == shape && slot.palette == g_paletteName) {
                if (slot.kept) return &slot.tile;
                break;
            }
        }
    }
    return FindGlyphTileSlowly(data, width, height, stride, orientation);
}

// Font chains: the fallbacks behind each slot's font, loaded a file at a time
// when a character first needs one, and the missing-glyph box.
#include "type/font_chain.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "type/canvas.h"
#include "type/glyph_unpack.h"

namespace {

enum PartState : uint8_t { PART_UNREAD, PART_LOADED, PART_BAD };

const int64_t NO_LIMIT = INT64_MAX;
const uint32_t CODE_POINT_LAST = 0x10FFFF;

// One fallback name of some chain: a font file, or the parts of a split
// font (see font_chain.h). parts[p] holds the code points after last[p - 1]
// up to last[p]; a fallback of one file holds everything (last NO_LIMIT).
struct Fallback {
    char path[FONT_PATH_MAX];  // of the first file
    int32_t partCount;
    Font* parts[FONT_SPLIT_PARTS_MAX];
    size_t sizes[FONT_SPLIT_PARTS_MAX];  // each part's file size, for its release
    PartState state[FONT_SPLIT_PARTS_MAX];
    int64_t last[FONT_SPLIT_PARTS_MAX];
};

// The fallbacks of one font in order, and the fallback font that drew each
// of the last code points looked up (null: none has it, the box is drawn).
struct Chain {
    const Font* font;
    int count;
    int fallback[FONT_CHAIN_MAX];  // indexes into g_fallbacks
    bool skipped[FONT_CHAIN_MAX];  // reported as taller than the font: never used
    int64_t cachedCodePoint[FONT_CHAIN_CACHE_SIZE];  // -1: empty
    Font* cachedFont[FONT_CHAIN_CACHE_SIZE];
    // For a glyph of a plain strip (offsets, not bold, not the space): its
    // first column and its width, so that drawing it again is one blit;
    // width NO_STRIP for every other glyph, drawn through DrawGlyph.
    uint16_t cachedStart[FONT_CHAIN_CACHE_SIZE];
    uint16_t cachedWidth[FONT_CHAIN_CACHE_SIZE];
    int32_t cachedGlyph[FONT_CHAIN_CACHE_SIZE];  // its number, for a packed font's
    // A packed glyph's unpacked coverage, while g_unpackedGeneration is the
    // generation beside it (null: not unpacked yet).
    const uint8_t* cachedCoverage[FONT_CHAIN_CACHE_SIZE];
    uint32_t cachedGeneration[FONT_CHAIN_CACHE_SIZE];
};

Fallback g_fallbacks[FONT_FALLBACK_MAX];
int g_fallbackCount = 0;
Chain g_chains[FONT_CHAIN_FONTS_MAX];
int g_chainCount = 0;

Chain* ChainOf(const Font* font) {
    for (int i = 0; i < g_chainCount; i++) {
        if (g_chains[i].font == font) return &g_chains[i];
    }
    return nullptr;
}

// Characters that take no room by nature: control codes, the soft hyphen,
// combining marks (which a font file cannot overlay on their base), zero
// widths, direction marks, variation selectors and tags. They are skipped
// with advance 0, as fonts without a chain skip every missing character.
bool IsInvisible(uint32_t c) {
    static const uint32_t ranges[][2] = {
        {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0300, 0x036F},
        {0x180B, 0x180E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
        {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF}, {0x3099, 0x309A},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0000, 0xE0FFF},
    };
    for (const auto& range : ranges) {
        if (c >= range[0] && c <= range[1]) return true;
    }
    return false;
}

const uint16_t NO_STRIP = 0xFFFF;  // offsets never differ by that much: a row ends at 0xFFFF

// The glyph number of the code point by the numbering rules of the glyph
// routines (the first matching run of a sequences table), or -1.
int32_t GlyphOf(const Font* font, uint32_t c) {
    int64_t g = -1;
    if (font->offsets && (font->flags & FONT_SEQUENCES) && font->sequences) {
        int64_t base = 0;
        for (const int32_t* run = font->sequences; run[0] >= 0; run += 2) {
            if (run[0] <= static_cast<int64_t>(c) && static_cast<int64_t>(c) <= run[1]) {
                g = base + (c - run[0]);
                break;
            }
            base += static_cast<int64_t>(run[1]) - run[0] + 1;
        }
    } else if (c >= font->firstChar && c < font->endChar) {
        g = c - font->firstChar;
    }
    return g >= 0 && g < font->glyphCount ? static_cast<int32_t>(g) : -1;
}

bool HasGlyph(const Font* font, uint32_t c) {
    return (font->offsets && c == ' ') || GlyphOf(font, c) >= 0;
}

uint16_t TableValue(const Font* font, int i) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(font->table) + 2 * i;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Reads the split index of a first file into the fallback; a file without
// a sound index is a fallback of one file.
void ReadSplitIndex(const Font* first, Fallback* fallback) {
    fallback->partCount = 1;
    fallback->last[0] = NO_LIMIT;
    if (!first->table) return;
    int count = TableValue(first, -1);  // N, just before the values
    int parts = TableValue(first, 0);
    if (parts < 2 || parts > FONT_SPLIT_PARTS_MAX || count != 2 * parts) return;
    int64_t last[FONT_SPLIT_PARTS_MAX];
    for (int p = 0; p < parts; p++) {
        last[p] = TableValue(first, 1 + 2 * p) | static_cast<int64_t>(TableValue(first, 2 + 2 * p))
                                                      << 16;
        if (last[p] > CODE_POINT_LAST || (p > 0 && last[p] <= last[p - 1])) return;
    }
    fallback->partCount = parts;
    memcpy(fallback->last, last, sizeof last);
}

// Maps one file and builds its font over it, so that only the bitmap
// pages of the glyphs drawn are ever read; null after one line on
// standard error (MakeFont's own for a damaged image).
Font* ReadFontFile(const char* path, size_t* size) {
    FontFileFault fault = FONT_FILE_REFUSED;
    Font* font = MapFontFile(path, size, &fault);
    if (font || fault == FONT_FILE_REFUSED) return font;
    if (fault == FONT_FILE_UNOPENED) {
        fprintf(stderr, "Bad font %s: cannot open it\n", path);
    } else {
        fprintf(stderr, "Bad font %s: cannot read it, or larger than %ld bytes\n", path,
                FONT_FILE_MAX);
    }
    return nullptr;
}

// The file of part p (0 first): "-2", "-3"... before the extension of the
// first file's name.
bool PartPath(const char* first, int p, char* out) {
    const char* slash = strrchr(first, '/');
    const char* dot = strrchr(first, '.');
    if (!dot || (slash && dot < slash)) dot = first + strlen(first);
    int length = snprintf(out, FONT_PATH_MAX, "%.*s-%d%s", static_cast<int>(dot - first), first,
                          p + 1, dot);
    return length > 0 && length < FONT_PATH_MAX;
}

void LoadPart(Fallback* fallback, int p) {
    char path[FONT_PATH_MAX];
    Font* font = nullptr;
    if (p == 0) {
        font = ReadFontFile(fallback->path, &fallback->sizes[p]);
    } else if (PartPath(fallback->path, p, path)) {
        font = ReadFontFile(path, &fallback->sizes[p]);
    } else {
        fprintf(stderr, "Bad font %s: part %d has too long a path\n", fallback->path, p + 1);
    }
    fallback->parts[p] = font;
    fallback->state[p] = font ? PART_LOADED : PART_BAD;
    if (p == 0 && font) ReadSplitIndex(font, fallback);
}

// The loaded part of the fallback that would hold the code point, or null.
Font* PartFor(Fallback* fallback, uint32_t c) {
    if (fallback->state[0] == PART_UNREAD) LoadPart(fallback, 0);
    if (fallback->state[0] == PART_BAD) return nullptr;
    int p = 0;
    while (p < fallback->partCount && fallback->last[p] < c)
        p++;
    if (p == fallback->partCount) return nullptr;
    if (fallback->state[p] == PART_UNREAD) LoadPart(fallback, p);
    return fallback->parts[p];
}

int CacheSlot(uint32_t c) {
    return static_cast<int>((c ^ c >> 12) % FONT_CHAIN_CACHE_SIZE);
}

// A code point has two places in the cache, its own slot and the one beside
// it, so that two characters of a page whose slots meet (a page of Chinese
// holds some 1,500 in 4,096 slots) keep an answer each. The place that
// holds c, or -1.
int CachedSlot(const Chain* chain, uint32_t c) {
    int home = CacheSlot(c);
    if (chain->cachedCodePoint[home] == static_cast<int64_t>(c)) return home;
    if (chain->cachedCodePoint[home ^ 1] == static_cast<int64_t>(c)) return home ^ 1;
    return -1;
}

// Where a new answer goes: the first empty place of the two, else its own.
int FreeSlot(const Chain* chain, uint32_t c) {
    int home = CacheSlot(c);
    if (chain->cachedCodePoint[home] >= 0 && chain->cachedCodePoint[home ^ 1] < 0) return home ^ 1;
    return home;
}

// Looks the code point up in the fallbacks, none of which the cache knows
// it for, and remembers the answer in *slotOut (when given).
Font* FindInChain(Chain* chain, uint32_t c, int* slotOut = nullptr) {
    int slot = FreeSlot(chain, c);
    if (slotOut) *slotOut = slot;
    Font* found = nullptr;
    for (int i = 0; i < chain->count && !found; i++) {
        if (chain->skipped[i]) continue;
        Fallback* fallback = &g_fallbacks[chain->fallback[i]];
        Font* part = PartFor(fallback, c);
        if (!part || !HasGlyph(part, c)) continue;
        // Rows below the line would run into the next one: such a fallback
        // is of no use to this font.
        if (part->height > chain->font->height) {
            fprintf(stderr, "Bad font %s: %d rows, more than the %d of %s\n", fallback->path,
                    part->height, chain->font->height, chain->font->name);
            chain->skipped[i] = true;
            continue;
        }
        found = part;
    }
    chain->cachedCodePoint[slot] = c;
    chain->cachedFont[slot] = found;
    chain->cachedWidth[slot] = NO_STRIP;
    int32_t g = found && found->offsets && !(found->flags & FONT_BOLD) && c != ' '
                    ? GlyphOf(found, c)
                    : -1;
    if (g >= 0) {
        chain->cachedStart[slot] = found->offsets[g];
        chain->cachedWidth[slot] = static_cast<uint16_t>(found->offsets[g + 1] - found->offsets[g]);
        chain->cachedGlyph[slot] = g;
        chain->cachedCoverage[slot] = nullptr;
    }
    return found;
}

// The box: an outline one pixel in from the sides of its advance, from a
// sixth of the rows below the top to a sixth above the bottom.
uint8_t DrawMissingBox(int x, int y, const Font* font) {
    static const struct Ink {
        uint8_t row[256];
        Ink() { memset(row, 255, sizeof row); }
    } ink;
    uint8_t advance = MissingBoxAdvance(font->height);
    if (y < 0) return advance;
    if (!(font->flags & FONT_NOFILL)) FillRect(x, y, advance, font->height, 0);
    if (font->height < 3) return advance;  // no room for an outline: the gap alone
    int top = y + font->height / 6, bottom = y + font->height - 1 - font->height / 6;
    int left = x + 1, right = x + advance - 2;
    unsigned width = static_cast<unsigned>(right - left + 1);
    unsigned height = static_cast<unsigned>(bottom - top + 1);
    BlitGlyph(left, top, ink.row, width, 1, 0, false);
    BlitGlyph(left, bottom, ink.row, width, 1, 0, false);
    BlitGlyph(left, top, ink.row, 1, height, 1, false);
    BlitGlyph(right, top, ink.row, 1, height, 1, false);
    return advance;
}

int FindOrAddFallback(const char* path) {
    for (int i = 0; i < g_fallbackCount; i++) {
        if (strcmp(g_fallbacks[i].path, path) == 0) return i;
    }
    if (g_fallbackCount == FONT_FALLBACK_MAX) return -1;
    Fallback* fallback = &g_fallbacks[g_fallbackCount];
    memset(fallback, 0, sizeof *fallback);
    memcpy(fallback->path, path, strlen(path) + 1);
    fallback->partCount = 1;
    fallback->last[0] = NO_LIMIT;
    return g_fallbackCount++;
}

// One name of the list with its placeholders filled in, composed into a
// path as LoadFont composes one. False when it does not fit.
bool ComposeFallbackPath(const char* item, size_t itemLength, const char* ownName, int rows,
                         const char* directory, char* path) {
    char name[FONT_PATH_MAX];
    size_t n = 0;
    size_t ownLength = strcspn(ownName, ".");
    for (size_t i = 0; i < itemLength && n < sizeof name - 1; i++) {
        char piece[16] = {item[i], 0};
        const char* insert = piece;
        size_t insertLength = 1;
        if (item[i] == '%' && i + 1 < itemLength) {
            char key = item[++i];
            if (key == 'f') {
                insert = ownName;
                insertLength = ownLength;
            } else if (key == 'h') {
                insertLength = static_cast<size_t>(snprintf(piece, sizeof piece, "%d", rows));
            } else {
                piece[0] = key;
            }
        }
        if (n + insertLength >= sizeof name) return false;
        memcpy(name + n, insert, insertLength);
        n += insertLength;
    }
    name[n] = 0;
    size_t dirLength = strlen(directory);
    const char* separator = dirLength > 0 && directory[dirLength - 1] != '/' ? "/" : "";
    int length = snprintf(path, FONT_PATH_MAX, "%s%s%s%s", directory, separator, name,
                          strchr(name, '.') ? "" : ".font");
    return n > 0 && length > 0 && length < FONT_PATH_MAX;
}

void ResetChain(Chain* chain, const Font* font) {
    memset(chain, 0, sizeof *chain);
    chain->font = font;
    for (int i = 0; i < FONT_CHAIN_CACHE_SIZE; i++)
        chain->cachedCodePoint[i] = -1;
}

}  // namespace

uint8_t MissingBoxAdvance(int height) {
    int advance = height / 2 + 1;
    return static_cast<uint8_t>(advance < 4 ? 4 : advance > 255 ? 255 : advance);
}

bool SetFontChain(Font* font, const char* ownName, const char* list, const char* directory) {
    if (!font || font == g_builtinFont) return false;
    if (!ownName) ownName = "";
    if (!list) list = "";
    if (!directory) directory = "";
    Chain* chain = ChainOf(font);
    if (!chain) {
        if (g_chainCount == FONT_CHAIN_FONTS_MAX) return false;
        chain = &g_chains[g_chainCount++];
    }
    ResetChain(chain, font);
    for (const char* item = list; *item && chain->count < FONT_CHAIN_MAX;) {
        item += strspn(item, " \t,");
        size_t length = strcspn(item, ",");
        while (length > 0 && (item[length - 1] == ' ' || item[length - 1] == '\t'))
            length--;
        char path[FONT_PATH_MAX];
        if (length > 0) {
            int fallback = -1;
            if (!ComposeFallbackPath(item, length, ownName, font->height, directory, path)) {
                fprintf(stderr, "Bad font %.*s: too long a path\n", static_cast<int>(length), item);
            } else if ((fallback = FindOrAddFallback(path)) < 0) {
                fprintf(stderr, "Bad font %s: too many fallback fonts\n", path);
            } else {
                chain->fallback[chain->count++] = fallback;
            }
        }
        item += strcspn(item, ",");
    }
    if (chain->count == 0) *chain = g_chains[--g_chainCount];
    return true;
}

void SetSlotChains(FontSlots slots, const char* const names[FONT_SLOT_COUNT], const char* list,
                   const char* directory) {
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        if (slots[slot] && slots[slot] != g_builtinFont) {
            SetFontChain(slots[slot], names[slot], list, directory);
        }
    }
}

void ClearFontChains() {
    for (int i = 0; i < g_fallbackCount; i++) {
        Fallback* fallback = &g_fallbacks[i];
        for (int p = 0; p < FONT_SPLIT_PARTS_MAX; p++) {
            if (!fallback->parts[p]) continue;
            ReleaseFontFile(fallback->parts[p], fallback->sizes[p]);
        }
    }
    g_chainCount = 0;
    g_fallbackCount = 0;
}

bool FontHasChain(const Font* font) {
    return g_chainCount > 0 && font && ChainOf(font);
}

bool FontChainCovers(const Font* font, uint32_t codePoint) {
    if (!font) return false;
    if (HasGlyph(font, codePoint)) return true;
    Chain* chain = ChainOf(font);
    if (!chain || IsInvisible(codePoint)) return false;
    int slot = CachedSlot(chain, codePoint);
    if (slot >= 0) return chain->cachedFont[slot] != nullptr;
    return FindInChain(chain, codePoint) != nullptr;
}

uint8_t ChainGlyph(int x, int y, const Font* font, uint32_t codePoint) {
    if (g_chainCount == 0 || !font) return 0;
    Chain* chain = ChainOf(font);
    if (!chain) return 0;
    int slot = CachedSlot(chain, codePoint);
    Font* fallback = slot >= 0 ? chain->cachedFont[slot] : nullptr;
    if (slot < 0) {
        if (IsInvisible(codePoint)) return 0;  // never cached: the cache holds drawn ones
        fallback = FindInChain(chain, codePoint, &slot);
    }
    if (!fallback) return DrawMissingBox(x, y, font);
    if (chain->cachedWidth[slot] != NO_STRIP) {
        // What DrawStripGlyph does, without finding the glyph again.
        unsigned width = chain->cachedWidth[slot];
        if (y >= 0) {
            unsigned stride = width;
            const uint8_t* coverage = chain->cachedCoverage[slot];
            if (!coverage || chain->cachedGeneration[slot] != g_unpackedGeneration) {
                coverage = GlyphCoverage(fallback, chain->cachedGlyph[slot],
                                         chain->cachedStart[slot], width, &stride);
                bool packed = fallback->flags & FONT_PACKED;
                chain->cachedCoverage[slot] = packed ? coverage : nullptr;
                chain->cachedGeneration[slot] = g_unpackedGeneration;
            }
            bool opaque = !((fallback->flags | font->flags) & FONT_NOFILL);
            if (coverage) {
                BlitGlyph(x, y, coverage, width, fallback->height, stride, opaque);
            } else if (opaque) {
                FillRect(x, y, width, fallback->height, 0);  // a glyph that does not unpack
            }
        }
        int advance = static_cast<int>(width) + fallback->spacing;
        return static_cast<uint8_t>(advance > 0 ? advance : 1);
    }
    // The second pass of a bold font draws without background: so does the
    // fallback's glyph in it.
    uint8_t saved = fallback->flags;
    fallback->flags |= font->flags & FONT_NOFILL;
    uint8_t advance = DrawGlyph(x, y, fallback, codePoint);
    fallback->flags = saved;
    return advance;
}

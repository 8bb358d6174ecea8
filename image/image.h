// Pictures: PNG, JPEG, GIF (its first frame) and WebP read through their
// libraries, their size read without decoding, scaled by area averaging,
// fitted into a box, drawn onto the canvas in any orientation, and kept
// decoded in a cache of bounded memory. Every picture is untrusted input:
// each reader refuses what would take more than IMAGE_DECODE_BUDGET bytes
// before it allocates, and fails with one line instead of dying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

struct Canvas;

enum ImageFormat { IMAGE_NONE, IMAGE_PNG, IMAGE_JPEG, IMAGE_GIF, IMAGE_WEBP };

struct ImageHeader {
    ImageFormat format = IMAGE_NONE;
    int32_t width = 0;
    int32_t height = 0;
};

// Decoded pixels, 0xAARRGGBB (alpha not premultiplied), rows top first,
// width * height of them.
struct ImagePixels {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// The format named by the first bytes (the signature), IMAGE_NONE for
// anything else or too few bytes.
ImageFormat ImageFormatOf(const uint8_t* data, size_t size);

// The picture's size without decoding its pixels. False with one line in
// *error (when error is not null) when the bytes are not a picture we read,
// or when it is one that DecodeImage would refuse at any size drawn. What
// follows the header is not read: a corrupt or cut body, or a JPEG of more
// scans than it may have, fails in DecodeImage only.
bool ReadImageHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error);

// Decodes the picture (the first frame of a GIF, drawn on its logical
// screen) into *out. hintWidth x hintHeight is the size it will be drawn at
// (0 when unknown): a JPEG is then decoded at the smallest DCT scale (1/8
// to 8/8) still at least that size, so large photos cost a fraction of
// their memory and time; other formats decode at their own size. False
// with one line in *error and *out empty on corrupt, truncated, unsupported
// or refused input.
bool DecodeImage(const uint8_t* data, size_t size, int32_t hintWidth, int32_t hintHeight,
                 ImagePixels* out, std::string* error);

// The size a width x height picture is drawn at in a boxWidth x boxHeight
// box: aspect kept (to the nearest pixel), as large as fits, never enlarged
// past maxScale times (maxScale below 1 counts as 1), and at least 1 x 1
// for any input, zero and negative sizes included.
void FitImage(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t maxScale,
              int32_t* outWidth, int32_t* outHeight);

// Scales source to width x height (each at least 1) by area averaging:
// every output pixel is the mean of the source area it covers, each source
// pixel weighed by the part of it inside, colours premultiplied by alpha
// while averaging so transparent pixels lend no colour. Enlarging blends
// only at the edges between source pixels. Within 1 level per channel of
// the exact mean wherever the mean alpha is 2 or more. An empty source
// gives transparent pixels; a side past IMAGE_MAX_SIDE is cut to it, and a
// size past IMAGE_MAX_PIXELS gives an empty picture (0 x 0).
void ScaleImage(const ImagePixels& source, int32_t width, int32_t height, ImagePixels* out);

// Draws pixels with their top left corner at logical (x, y) of the page,
// cut to the page, in the canvas's orientation (0 to 3; any other draws
// nothing), blended over the frame by alpha. The 16-bit frame takes each
// colour through a 4 x 4 ordered dither fixed to the logical page, so a
// gradient shows no bands and a colour the frame holds exactly stays
// exact (tests/image_draw_test.cpp and the benchmark measure it).
void DrawImage(Canvas* canvas, const ImagePixels& pixels, int32_t x, int32_t y);

// Bytes held by a picture's pixels.
size_t ImageBytes(const ImagePixels& pixels);

// Decoded (usually scaled) pictures by key, within a budget of bytes of
// pixels; the one used longest ago goes first when a new one needs room.
// Pointers returned stay valid until the next Put, SetBudget or Clear.
class ImageCache {
public:
    explicit ImageCache(size_t budget = IMAGE_CACHE_BUDGET_DEFAULT);

    // The pictures kept under key, now the one used last; null when none.
    const ImagePixels* Find(const std::string& key);
    // Keeps pixels under key (replacing what the key held), dropping the
    // oldest until it fits, and returns the kept copy. A picture larger
    // than the whole budget is not kept: null, and pixels is left as it was.
    const ImagePixels* Put(const std::string& key, ImagePixels&& pixels);
    // A smaller budget drops the oldest at once until the rest fits.
    void SetBudget(size_t budget);
    void Clear();

    size_t Budget() const { return m_budget; }
    size_t BytesUsed() const { return m_used; }
    size_t Count() const { return m_entries.size(); }

    static const size_t IMAGE_CACHE_BUDGET_DEFAULT = 32u << 20;

private:
    struct Entry {
        std::string key;
        ImagePixels pixels;
    };
    void DropOldestUntil(size_t room);

    size_t m_budget;
    size_t m_used = 0;
    std::list<Entry> m_entries;  // the one used last first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byKey;
};

// Bounds of decoding. A picture may take IMAGE_DECODE_BUDGET bytes while it
// is decoded: its pixels at 4 bytes each plus what the library keeps beside
// them (rows, tables, a lossless WebP's own copy, a progressive JPEG's
// coefficients). The reasons of each bound stand beside the reader.
const size_t IMAGE_DECODE_BUDGET = 64u << 20;
// Pixels decoded (after a JPEG's DCT scale): 48 MB of them, 16 MB left for
// the library.
const int64_t IMAGE_MAX_PIXELS = 12ll << 20;
// The longest side read at all: no page needs more, and it keeps every
// product of sides within 32 bits.
const int32_t IMAGE_MAX_SIDE = 32767;
// How far a picture is enlarged at most to fill its box.
const int32_t IMAGE_MAX_SCALE = 2;

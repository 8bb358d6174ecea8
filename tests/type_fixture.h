// Font images built by the type tests, and a canvas that stands in for the
// pixel writers so that text can be drawn and read back without a window.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "type/canvas.h"
#include "type/type.h"

// A font file image assembled section by section, in file order.
struct FontImage {
    uint8_t flags = 0;
    int8_t spacing = 0;
    uint8_t firstChar = 32;
    uint8_t endChar = 127;
    uint8_t width = 4;
    uint8_t height = 3;
    uint16_t stride = 0;
    std::vector<uint16_t> table;                    // N + 1 values written after the count N
    std::vector<uint8_t> bitmap;                    // height x stride bytes
    std::vector<std::pair<int32_t, int32_t>> runs;  // terminator added
    std::vector<uint16_t> offsets;
    bool filler = true;  // the byte behind an odd bitmap

    std::string Bytes() const {
        std::string out;
        out += static_cast<char>(flags);
        out += static_cast<char>(spacing);
        out += static_cast<char>(firstChar);
        out += static_cast<char>(endChar);
        out += static_cast<char>(width);
        out += static_cast<char>(height);
        Put16(&out, stride);
        if (flags & FONT_TABLE) {
            Put16(&out, static_cast<uint16_t>(table.empty() ? 0 : table.size() - 1));
            if (table.empty()) Put16(&out, 0);
            for (uint16_t v : table)
                Put16(&out, v);
        }
        out.append(bitmap.begin(), bitmap.end());
        if (filler && bitmap.size() % 2) out += '\xEE';
        if (flags & FONT_SEQUENCES) {
            for (const auto& run : runs) {
                Put32(&out, run.first);
                Put32(&out, run.second);
            }
            Put32(&out, -1);
            Put32(&out, 0);
        }
        for (uint16_t v : offsets)
            Put16(&out, v);
        return out;
    }

    static void Put16(std::string* out, uint16_t v) {
        *out += static_cast<char>(v & 0xFF);
        *out += static_cast<char>(v >> 8);
    }
    static void Put32(std::string* out, int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; i++)
            *out += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
};

// A proportional font whose glyph g has widths[g] columns, every pixel of it
// holding the coverage value ink + g (never 0, so each glyph is recognisable
// on the canvas).
inline FontImage StripFont(const std::vector<int>& widths, uint8_t firstChar = 'A',
                           uint8_t height = 3, uint8_t ink = 100) {
    FontImage f;
    f.flags = FONT_OFFSETS;
    f.firstChar = firstChar;
    f.endChar = static_cast<uint8_t>(firstChar + widths.size());
    f.height = height;
    f.width = 4;
    uint16_t column = 0;
    for (int w : widths) {
        f.offsets.push_back(column);
        column = static_cast<uint16_t>(column + w);
    }
    f.offsets.push_back(column);
    f.stride = column;
    f.bitmap.assign(static_cast<size_t>(height) * column, 0);
    for (size_t g = 0; g < widths.size(); g++) {
        for (int row = 0; row < height; row++) {
            for (uint16_t c = f.offsets[g]; c < f.offsets[g + 1]; c++) {
                f.bitmap[row * column + c] = static_cast<uint8_t>(ink + g);
            }
        }
    }
    return f;
}

// A fixed-cell font of `count` cells from firstChar; cell g has its left
// column inked with ink + g and the rest background.
inline FontImage CellFont(uint8_t firstChar, int count, uint8_t width, uint8_t height = 3,
                          uint8_t ink = 50) {
    FontImage f;
    f.firstChar = firstChar;
    f.endChar = static_cast<uint8_t>(firstChar + count);
    f.width = width;
    f.height = height;
    f.stride = static_cast<uint16_t>(count * width);
    f.bitmap.assign(static_cast<size_t>(height) * f.stride, 0);
    for (int g = 0; g < count; g++) {
        for (int row = 0; row < height; row++) {
            f.bitmap[row * f.stride + g * width] = static_cast<uint8_t>(ink + g);
        }
    }
    return f;
}

// Keeps images alive for the fonts built over them (fonts are never freed).
inline Font* BuildFont(const FontImage& image, const char* name = "test") {
    static std::vector<std::string*> keep;
    std::string* bytes = new std::string(image.Bytes());
    keep.push_back(bytes);
    return MakeFont(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), name);
}

// Palette indexes of a logical page; -1 marks a pixel nobody wrote.
struct WriterSpy {
    static const int WIDTH = 400;
    static const int HEIGHT = 40;
    std::vector<int> pixels;
    int outside = 0;  // writes that fell off the canvas
    int fills = 0;
    int blits = 0;
    // When set, every coverage byte a blit reads must lie in [readFrom, readTo).
    const uint8_t* readFrom = nullptr;
    const uint8_t* readTo = nullptr;
    int readsOutside = 0;

    WriterSpy() : pixels(WIDTH * HEIGHT, -1) {
        Current() = this;
        BlitGlyph = Blit;
        FillRect = Fill;
    }
    ~WriterSpy() { Current() = nullptr; }

    int At(int x, int y) const { return pixels[y * WIDTH + x]; }
    bool Untouched() const {
        for (int p : pixels) {
            if (p != -1) return false;
        }
        return outside == 0;
    }
    // The leftmost and one past the rightmost written column, or (0, 0).
    std::pair<int, int> InkedColumns() const {
        int lo = WIDTH, hi = 0;
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                if (At(x, y) == -1) continue;
                if (x < lo) lo = x;
                if (x + 1 > hi) hi = x + 1;
            }
        }
        return lo < hi ? std::make_pair(lo, hi) : std::make_pair(0, 0);
    }
    void Clear() {
        pixels.assign(WIDTH * HEIGHT, -1);
        outside = fills = blits = readsOutside = 0;
    }

    static WriterSpy*& Current() {
        static WriterSpy* current = nullptr;
        return current;
    }
    void Set(int x, int y, int value) {
        if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT) {
            outside++;
            return;
        }
        pixels[y * WIDTH + x] = value;
    }
    static void Blit(int x, int y, const uint8_t* data, unsigned w, unsigned h, unsigned stride,
                     int opaque) {
        WriterSpy* c = Current();
        c->blits++;
        for (unsigned i = 0; i < h; i++) {
            for (unsigned j = 0; j < w; j++) {
                const uint8_t* at = data + i * stride + j;
                if (c->readFrom && (at < c->readFrom || at >= c->readTo)) {
                    c->readsOutside++;
                    continue;
                }
                uint8_t v = *at;
                if (opaque || v) c->Set(x + static_cast<int>(j), y + static_cast<int>(i), v);
            }
        }
    }
    static void Fill(int x, int y, unsigned w, unsigned h, int colour) {
        WriterSpy* c = Current();
        c->fills++;
        for (unsigned i = 0; i < h; i++) {
            for (unsigned j = 0; j < w; j++) {
                c->Set(x + static_cast<int>(j), y + static_cast<int>(i), colour);
            }
        }
    }
};

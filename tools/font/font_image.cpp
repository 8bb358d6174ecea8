#include "font_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display.h"

namespace {

void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(value & 0xFF);
    out->push_back((value >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// BMP layout: a 14-byte file header ("BM", file size, 0, pixel data offset),
// a 40-byte info header (size 40, width, height > 0 for bottom-up rows, one
// plane, bits per pixel, no compression, image size, 2835 pixels per metre,
// colours used), the palette of 8-bit pictures, then the rows bottom first,
// each padded to four bytes.
std::vector<uint8_t> BmpHeader(int width, int height, int bitsPerPixel, int paletteSize) {
    uint32_t rowBytes = (uint32_t(width) * bitsPerPixel / 8 + 3) & ~3u;
    uint32_t dataAt = 14 + 40 + 4 * paletteSize;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(&out, dataAt + rowBytes * height);
    Put32(&out, 0);
    Put32(&out, dataAt);
    Put32(&out, 40);
    Put32(&out, width);
    Put32(&out, height);
    Put16(&out, 1);
    Put16(&out, bitsPerPixel);
    Put32(&out, 0);
    Put32(&out, rowBytes * height);
    Put32(&out, 2835);
    Put32(&out, 2835);
    Put32(&out, paletteSize);
    Put32(&out, 0);
    return out;
}

void PadRow(std::vector<uint8_t>* out, size_t rowStart) {
    while ((out->size() - rowStart) % 4)
        out->push_back(0);
}

bool Save(const char* path, const std::vector<uint8_t>& bytes, std::string* error) {
    FILE* file = fopen(path, "wb");
    if (!file) {
        *error = std::string("cannot write ") + path + ": " + strerror(errno);
        return false;
    }
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0) written = false;
    if (!written) *error = std::string("cannot write ") + path + ": " + strerror(errno);
    return written;
}

bool CheckSize(int width, int height, std::string* error) {
    if (width > 0 && height > 0) return true;
    *error = "an empty picture cannot be saved as BMP";
    return false;
}

}  // namespace

Font* KeepFont(Font* font) {
    static std::vector<Font*>* kept = new std::vector<Font*>;
    if (font) kept->push_back(font);
    return font;
}

Canvas::Canvas(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h, 0) {}

void Canvas::Bind() {
    g_pixels = pixels.data();
    g_physWidth = width;
    g_physHeight = height;
    g_rowPixels = width;
    BlitGlyph = BlitGlyph0;
    FillRect = FillRect0;
}

bool WriteCoverageBmp(const char* path, const uint8_t* data, int width, int height, int stride,
                      std::string* error) {
    if (!CheckSize(width, height, error)) return false;
    std::vector<uint8_t> out = BmpHeader(width, height, 8, 256);
    for (int i = 0; i < 256; i++) {
        uint8_t grey = static_cast<uint8_t>(255 - i);
        out.insert(out.end(), {grey, grey, grey, 0});
    }
    for (int row = height - 1; row >= 0; row--) {
        size_t start = out.size();
        const uint8_t* line = data + size_t(row) * stride;
        out.insert(out.end(), line, line + width);
        PadRow(&out, start);
    }
    return Save(path, out, error);
}

bool WriteCanvasBmp(const char* path, const Canvas& canvas, std::string* error) {
    if (!CheckSize(canvas.width, canvas.height, error)) return false;
    std::vector<uint8_t> out = BmpHeader(canvas.width, canvas.height, 24, 0);
    for (int row = canvas.height - 1; row >= 0; row--) {
        size_t start = out.size();
        for (int x = 0; x < canvas.width; x++) {
            uint16_t p = canvas.At(x, row);
            uint8_t red = p >> 11, green = (p >> 5) & 0x3F, blue = p & 0x1F;
            out.insert(out.end(), {uint8_t(blue << 3 | blue >> 2), uint8_t(green << 2 | green >> 4),
                                   uint8_t(red << 3 | red >> 2)});
        }
        PadRow(&out, start);
    }
    return Save(path, out, error);
}

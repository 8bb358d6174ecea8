// Pictures made at test time with the libraries' own encoders, so the
// tests of the picture layer need no binary files. Each answers the
// encoded bytes, or an empty string when the encoder failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

enum PngKind { PNG_RGBA8, PNG_RGB16, PNG_GREY8, PNG_GREY_ALPHA8, PNG_PALETTE };

// PNG_RGB16 stores each channel as v * 257 and drops alpha; the grey kinds
// take the red channel; PNG_PALETTE needs at most 256 colours (alpha kept
// through tRNS).
std::string EncodePng(const ImagePixels& pixels, PngKind kind, bool interlaced);
// Baseline or progressive, 4:2:0 (or 4:4:4 when full), alpha dropped.
std::string EncodeJpeg(const ImagePixels& pixels, int quality, bool progressive,
                       bool fullChroma = false);
// A CMYK JPEG (libjpeg marks it as Adobe's, whose readers take the bytes
// as 255 - ink) of the bytes R, G, B, 255 of each pixel: read the Adobe
// way, that is the picture's own colour.
std::string EncodeJpegCmyk(const ImagePixels& pixels);
// A grey progressive JPEG of the red channel sent one coefficient a scan:
// the DC scan, then 63 AC scans, then (refined) 63 more at one bit less:
// 64 or 127 scans.
std::string EncodeJpegScans(const ImagePixels& pixels, bool refined);
// frames copies of one width x height image of palette indexes (colours
// 0xRRGGBB, at most 256), transparent the index that draws nothing (-1 for
// none), placed at (left, top) on a screen of screenWidth x screenHeight.
struct GifPicture {
    int32_t screenWidth, screenHeight;
    int32_t left, top, width, height;
    std::vector<uint8_t> indexes;
    std::vector<uint32_t> colours;
    int transparent = -1;
    bool interlaced = false;
    int frames = 1;
};
std::string EncodeGif(const GifPicture& picture);
// Pictures past a megapixel are coded with the fastest method.
std::string EncodeWebp(const ImagePixels& pixels, bool lossless);

// Hostile headers made from sound files. A PNG chunk of that type and data
// with its CRC; a PNG that declares width x height of RGBA before a tiny
// IDAT; a small JPEG whose frame header says width x height (and
// precision); a lossless WebP whose VP8L header says 16384 x 16384.
std::string PngChunk(const char* type, const std::string& data);
std::string PngDeclaring(uint32_t width, uint32_t height);
std::string JpegDeclaring(uint16_t width, uint16_t height, bool progressive, int precision = 8);
std::string WebpOfLargestSize();
// png with count zTXt chunks after its IHDR, each inflating to
// inflatedBytes of text.
std::string PngWithTextChunks(const std::string& png, int count, size_t inflatedBytes);

// A picture whose pixels are f(x, y).
template <typename F>
ImagePixels MakePixels(int32_t width, int32_t height, F f) {
    ImagePixels p;
    p.width = width;
    p.height = height;
    p.argb.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            p.argb[static_cast<size_t>(y) * width + x] = f(x, y);
    return p;
}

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
std::string EncodeWebp(const ImagePixels& pixels, bool lossless);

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

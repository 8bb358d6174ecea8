// Pictures for looking at fonts: a 16-bit canvas that the pixel writers draw
// into without a window, and pictures of coverage strips and canvases, PNG
// when the name ends in ".png" and BMP otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGB565 picture that DrawText can draw into: Bind points the writers of
// the upright orientation at it.
struct Raster {
    int32_t width;
    int32_t height;
    std::vector<uint16_t> pixels;

    Raster(int32_t width, int32_t height);
    void Bind();
    uint16_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

struct Font;

// Fonts are never released; those kept here stay reachable, so that a leak
// checker does not report them. Returns the font.
Font* KeepFont(Font* font);

// An 8-bit grey picture of `height` rows of `width` coverage bytes, rows
// `stride` apart, ink dark on white. False with the reason in *error.
bool WriteCoveragePicture(const char* path, const uint8_t* data, int width, int height, int stride,
                          std::string* error);
// A 24-bit colour picture of the canvas.
bool WriteRasterPicture(const char* path, const Raster& canvas, std::string* error);

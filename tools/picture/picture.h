// Pictures for people to look at: font strips, proof sheets and test
// screens, saved as PNG or BMP by the name they are given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Rows top first, no padding: one byte a pixel (grey, 0 black) or three
// (red, green, blue).
struct Picture {
    int width = 0;
    int height = 0;
    bool colour = false;
    std::vector<uint8_t> pixels;

    int Channels() const { return colour ? 3 : 1; }
};

// A colour picture of an RGB565 pixel array whose rows are rowPixels apart,
// each channel widened to 8 bits by repeating its top bits.
Picture PictureOfRgb565(const uint16_t* pixels, int width, int height, int rowPixels);

// True when the name ends in ".png", in any case.
bool IsPngName(const char* path);

// Writes a PNG (through libpng) when the name ends in ".png", a BMP
// otherwise: 8-bit grey or 24-bit colour, as the picture is. False with the
// reason in *error when the picture is empty or the file cannot be written;
// a file that could not be written whole may be left behind.
bool WritePicture(const char* path, const Picture& picture, std::string* error);

// The bytes of either file. False with the reason in *error when the picture
// is empty or its pixels do not match its size.
bool EncodePng(const Picture& picture, std::vector<uint8_t>* out, std::string* error);
bool EncodeBmp(const Picture& picture, std::vector<uint8_t>* out, std::string* error);

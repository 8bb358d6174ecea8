// The picture layer's readers, one per format, behind image/image.h: each
// reads its format through its library and answers as ReadImageHeader and
// DecodeImage do. Not for use outside image/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image.h"

bool ReadPngHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error);
bool DecodePng(const uint8_t* data, size_t size, ImagePixels* out, std::string* error);

bool ReadJpegHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error);
bool DecodeJpeg(const uint8_t* data, size_t size, int32_t hintWidth, int32_t hintHeight,
                ImagePixels* out, std::string* error);

bool ReadGifHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error);
bool DecodeGif(const uint8_t* data, size_t size, ImagePixels* out, std::string* error);

bool ReadWebpHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error);
bool DecodeWebp(const uint8_t* data, size_t size, ImagePixels* out, std::string* error);

// Sets *error (when not null) to line and answers false.
bool ImageFail(std::string* error, const std::string& line);
// Checks a size against IMAGE_MAX_SIDE and maxPixels; false with a line
// naming the format when refused.
bool ImageSizeAllowed(const char* format, int64_t width, int64_t height, int64_t maxPixels,
                      std::string* error);
// Makes out width x height pixels of 0 (transparent black).
void ImageAllocate(ImagePixels* out, int32_t width, int32_t height);
// The readers write each pixel as the bytes B, G, R, A; on a big-endian
// machine this turns them into 0xAARRGGBB words (on little-endian they are).
void ImageBgraToArgb(ImagePixels* pixels);

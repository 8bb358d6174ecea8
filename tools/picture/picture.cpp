#include "picture.h"

#include <png.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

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
// each padded to four bytes, colour pixels stored blue, green, red.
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

bool CheckSize(const Picture& picture, std::string* error) {
    size_t expected = size_t(picture.width) * picture.height * picture.Channels();
    if (picture.width > 0 && picture.height > 0 && picture.pixels.size() == expected) return true;
    *error = "an empty picture cannot be saved";
    return false;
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

}  // namespace

Picture PictureOfRgb565(const uint16_t* pixels, int width, int height, int rowPixels) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = true;
    picture.pixels.reserve(size_t(width) * height * 3);
    for (int y = 0; y < height; y++) {
        const uint16_t* row = pixels + size_t(y) * rowPixels;
        for (int x = 0; x < width; x++) {
            uint16_t p = row[x];
            uint8_t red = p >> 11, green = (p >> 5) & 0x3F, blue = p & 0x1F;
            picture.pixels.insert(picture.pixels.end(),
                                  {uint8_t(red << 3 | red >> 2), uint8_t(green << 2 | green >> 4),
                                   uint8_t(blue << 3 | blue >> 2)});
        }
    }
    return picture;
}

bool IsPngName(const char* path) {
    size_t length = strlen(path);
    return length >= 4 && strcasecmp(path + length - 4, ".png") == 0;
}

bool EncodeBmp(const Picture& picture, std::vector<uint8_t>* bytes, std::string* error) {
    if (!CheckSize(picture, error)) return false;
    int channels = picture.Channels();
    std::vector<uint8_t> out =
        BmpHeader(picture.width, picture.height, 8 * channels, picture.colour ? 0 : 256);
    if (!picture.colour) {
        for (int i = 0; i < 256; i++)
            out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    }
    size_t rowBytes = size_t(picture.width) * channels;
    for (int row = picture.height - 1; row >= 0; row--) {
        size_t start = out.size();
        const uint8_t* line = picture.pixels.data() + row * rowBytes;
        if (picture.colour) {
            for (size_t x = 0; x < rowBytes; x += 3)
                out.insert(out.end(), {line[x + 2], line[x + 1], line[x]});
        } else {
            out.insert(out.end(), line, line + rowBytes);
        }
        while ((out.size() - start) % 4)
            out.push_back(0);
    }
    *bytes = std::move(out);
    return true;
}

// libpng's simplified writer, asked once for the size and once to write.
bool EncodePng(const Picture& picture, std::vector<uint8_t>* out, std::string* error) {
    if (!CheckSize(picture, error)) return false;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = picture.colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    png_int_32 stride = picture.width * picture.Channels();
    png_alloc_size_t size = 0;
    if (png_image_write_get_memory_size(image, size, 0, picture.pixels.data(), stride, nullptr)) {
        out->resize(size);
        if (png_image_write_to_memory(&image, out->data(), &size, 0, picture.pixels.data(), stride,
                                      nullptr)) {
            out->resize(size);
            return true;
        }
    }
    *error = std::string("libpng: ") + image.message;
    png_image_free(&image);
    return false;
}

bool WritePicture(const char* path, const Picture& picture, std::string* error) {
    std::vector<uint8_t> bytes;
    bool encoded =
        IsPngName(path) ? EncodePng(picture, &bytes, error) : EncodeBmp(picture, &bytes, error);
    return encoded && Save(path, bytes, error);
}

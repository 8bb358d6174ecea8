// The front of the picture readers: the format by its signature, then the
// reader of that format (image/image_png.cpp and its siblings).
#include <cstring>

#include "image/image.h"
#include "image/image_codecs.h"

// Signatures:
//   PNG   89 50 4E 47 0D 0A 1A 0A
//   JPEG  FF D8 FF                    (SOI, then the first marker)
//   GIF   "GIF87a" or "GIF89a"
//   WebP  "RIFF" u32 size "WEBP"
ImageFormat ImageFormatOf(const uint8_t* data, size_t size) {
    // Checked before the size tests, since a null pointer with a nonzero size would otherwise
    // reach memcmp.
    if (!data) return IMAGE_NONE;
    static const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The size test stands first in each condition, so a short input is never read past its end.
    if (size >= 8 && memcmp(data, PNG_SIGNATURE, 8) == 0) return IMAGE_PNG;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return IMAGE_JPEG;
    if (size >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0))
        return IMAGE_GIF;
    // Bytes 4 to 7, the RIFF length, are not compared; a wrong length still counts as WebP here.
    if (size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0)
        return IMAGE_WEBP;
    return IMAGE_NONE;
}

// *h is reset first, so an unknown signature leaves it at IMAGE_NONE and 0 x 0. h must not be
// null, though error may be.
bool ReadImageHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error) {
    *h = ImageHeader();
    switch (ImageFormatOf(data, size)) {
        case IMAGE_PNG:
            return ReadPngHeader(data, size, h, error);
        case IMAGE_JPEG:
            return ReadJpegHeader(data, size, h, error);
        case IMAGE_GIF:
            return ReadGifHeader(data, size, h, error);
        case IMAGE_WEBP:
            return ReadWebpHeader(data, size, h, error);
        case IMAGE_NONE:
            break;
    }
    return ImageFail(error, "not a picture of a known kind (PNG, JPEG, GIF or WebP)");
}

bool DecodeImage(const uint8_t* data, size_t size, int32_t hintWidth, int32_t hintHeight,
                 ImagePixels* out, std::string* error) {
    *out = ImagePixels();
    bool ok = false;
    switch (ImageFormatOf(data, size)) {
        case IMAGE_PNG:
            ok = DecodePng(data, size, out, error);
            break;
        case IMAGE_JPEG:
            ok = DecodeJpeg(data, size, hintWidth, hintHeight, out, error);
            break;
        case IMAGE_GIF:
            ok = DecodeGif(data, size, out, error);
            break;
        case IMAGE_WEBP:
            ok = DecodeWebp(data, size, out, error);
            break;
        case IMAGE_NONE:
            return ImageFail(error, "not a picture of a known kind (PNG, JPEG, GIF or WebP)");
    }
    // A reader can fail after it has allocated, as DecodeGif does when a row is cut short, so the
    // half-filled picture is dropped here.
    if (!ok) {
        *out = ImagePixels();
        return false;
    }
    // The one place the swap is done: a reader that also did it would undo it on a big-endian
    // machine.
    ImageBgraToArgb(out);
    return true;
}

// ImageCache adds this on Put and subtracts it on removal, so it must not change while a picture
// is kept.
size_t ImageBytes(const ImagePixels& pixels) {
    return pixels.argb.size() * sizeof(uint32_t);
}

bool ImageFail(std::string* error, const std::string& line) {
    if (error) *error = line;
    return false;
}

bool ImageSizeAllowed(const char* format, int64_t width, int64_t height, int64_t maxPixels,
                      std::string* error) {
    std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0)
        return ImageFail(error, std::string(format) + " of no size (" + size + ")");
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
        return ImageFail(error, std::string(format) + " of " + size + " refused: a side passes " +
                                    std::to_string(IMAGE_MAX_SIDE) + " pixels");
    // Both sides are within 1 to IMAGE_MAX_SIDE by now, so the product cannot overflow. With
    // IMAGE_MAX_PIXELS (12582912), 4096 x 3072 just passes and 4096 x 3073 is refused.
    if (width * height > maxPixels)
        return ImageFail(error, std::string(format) + " of " + size + " refused: more than " +
                                    std::to_string(maxPixels) + " pixels to decode");
    return true;
}

void ImageAllocate(ImagePixels* out, int32_t width, int32_t height) {
    out->width = width;
    out->height = height;
    // The size must have been checked before: a negative side would turn into a huge count.
    // DecodeGif relies on the zeros around a frame smaller than its screen.
    out->argb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

void ImageBgraToArgb(ImagePixels* pixels) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Bytes 11 22 33 FF load as 0x112233FF on such a machine and become 0xFF332211.
    for (uint32_t& p : pixels->argb)
        p = __builtin_bswap32(p);
#else
    (void)pixels;
#endif
}

// WebP through libwebp: WebPGetFeatures for the size and kind, WebPDecode
// straight into the picture's words as B, G, R, A bytes.
//
//   "RIFF" u32 size "WEBP", then chunks: "VP8 " (lossy), "VP8L" (lossless),
//   or "VP8X" (flags, u24 width - 1, u24 height - 1) before ALPH, ANIM...
//
// Animated WebP is not read (its frames need the demuxer's compositing);
// it fails with its own line and the description stands instead.
#include <webp/decode.h>

#include "image/image_codecs.h"

namespace {

// Lossless data (the whole picture, or the alpha plane of a lossy one) is
// decoded into libwebp's own buffer of 4 bytes for every pixel before it
// is copied out, and an alpha plane keeps a byte a pixel more: such
// pictures cost up to 9 bytes a pixel, and half the bound keeps them within
// the budget. Lossy pictures without alpha decode a few rows at a time.
const int64_t WEBP_MAX_LOSSLESS_PIXELS = IMAGE_MAX_PIXELS / 2;

const char* StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_STATUS_INVALID_PARAM:
            return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "corrupt data";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "a feature not supported";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "the data ends early (truncated)";
        default:
            return "unreadable";
    }
}

bool ReadFeatures(const uint8_t* data, size_t size, WebPBitstreamFeatures* features,
                  std::string* error) {
    VP8StatusCode status = WebPGetFeatures(data, size, features);
    if (status != VP8_STATUS_OK)
        return ImageFail(error, std::string("WebP: ") + StatusText(status));
    if (features->has_animation) return ImageFail(error, "WebP: animated pictures are not read");
    // Format 1 is lossy, 2 lossless; 0 (mixed) may hold lossless data too.
    bool rows = features->format == 1 && !features->has_alpha;
    int64_t bound = rows ? IMAGE_MAX_PIXELS : WEBP_MAX_LOSSLESS_PIXELS;
    return ImageSizeAllowed("WebP", features->width, features->height, bound, error);
}

}  // namespace

bool ReadWebpHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error) {
    WebPBitstreamFeatures features;
    if (!ReadFeatures(data, size, &features, error)) return false;
    h->format = IMAGE_WEBP;
    h->width = features.width;
    h->height = features.height;
    return true;
}

bool DecodeWebp(const uint8_t* data, size_t size, ImagePixels* out, std::string* error) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return ImageFail(error, "WebP: the library is too old");
    if (!ReadFeatures(data, size, &config.input, error)) return false;
    ImageAllocate(out, config.input.width, config.input.height);
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(out->argb.data());
    config.output.u.RGBA.stride = out->width * 4;
    config.output.u.RGBA.size = ImageBytes(*out);
    VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return ImageFail(error, std::string("WebP: ") + StatusText(status));
    return true;
}

// Fitting a picture into a box, and scaling it by area averaging.
#include <algorithm>

#include "image/image.h"

void FitImage(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t maxScale,
              int32_t* outWidth, int32_t* outHeight) {
    int64_t w = std::max(width, 1), h = std::max(height, 1);
    int64_t boxW = std::max(boxWidth, 1), boxH = std::max(boxHeight, 1);
    int64_t scale = std::max(maxScale, 1);
    int64_t limitW = std::min(boxW, w * scale), limitH = std::min(boxH, h * scale);
    // Whichever side meets its limit first decides; the other follows to
    // the nearest pixel. 400 x 300 in a 500 x 500 box: both limits are 500,
    // and 300 * 500 <= 500 * 400, so the width decides: 500 x
    // round(300 * 500 / 400) = 500 x 375.
    int64_t fitW, fitH;
    if (h * limitW <= limitH * w) {
        fitW = limitW;
        fitH = (2 * h * limitW + w) / (2 * w);
    } else {
        fitH = limitH;
        fitW = (2 * w * limitH + h) / (2 * h);
    }
    *outWidth = static_cast<int32_t>(std::max<int64_t>(fitW, 1));
    *outHeight = static_cast<int32_t>(std::max<int64_t>(fitH, 1));
}

namespace {

// Weights in 1/2^14: a source pixel's part of one output pixel, summing to
// exactly WEIGHT_ONE, so a flat area stays exactly its colour.
const int WEIGHT_BITS = 14;
const uint32_t WEIGHT_ONE = 1u << WEIGHT_BITS;

struct Span {
    int32_t first;  // the first source pixel it covers
    int32_t count;
    size_t weights;  // where its weights start
};

// The source pixels that each of m output pixels covers along an axis of n
// source pixels. In units of 1/m of a source pixel (and 1/n of an output
// one) source pixel j spans [j m, (j + 1) m) and output pixel i spans
// [i n, (i + 1) n); the overlap over n is the weight. Scaling 3 to 2:
// output 0 covers [0, 3): source 0 by 2 and source 1 by 1, so 2/3 and 1/3.
void BuildSpans(int32_t n, int32_t m, std::vector<Span>* spans, std::vector<uint32_t>* weights) {
    spans->resize(static_cast<size_t>(m));
    weights->clear();
    for (int64_t i = 0; i < m; i++) {
        int64_t start = i * n, end = (i + 1) * n;
        int64_t first = start / m, last = (end - 1) / m;
        Span& span = (*spans)[static_cast<size_t>(i)];
        span.first = static_cast<int32_t>(first);
        span.count = static_cast<int32_t>(last - first + 1);
        span.weights = weights->size();
        uint32_t sum = 0, largest = 0;
        size_t largestAt = span.weights;
        for (int64_t j = first; j <= last; j++) {
            int64_t overlap = std::min(end, (j + 1) * m) - std::max(start, j * m);
            uint32_t weight = static_cast<uint32_t>(overlap * WEIGHT_ONE / n);
            if (weight > largest) largest = weight, largestAt = weights->size();
            weights->push_back(weight);
            sum += weight;
        }
        (*weights)[largestAt] += WEIGHT_ONE - sum;
    }
}

// Channels while averaging, each scaled by 255 so that premultiplying
// loses nothing: alpha as a * 255, colours as c * a (both 0 to 65025).
struct Premultiplied {
    uint16_t a, r, g, b;
};

Premultiplied Premultiply(uint32_t p) {
    uint32_t a = p >> 24;
    return {static_cast<uint16_t>(a * 255), static_cast<uint16_t>((p >> 16 & 0xFF) * a),
            static_cast<uint16_t>((p >> 8 & 0xFF) * a), static_cast<uint16_t>((p & 0xFF) * a)};
}

// Back to 0xAARRGGBB: colour = mean(c a) / mean(a), to the nearest level;
// a pixel whose alpha rounds to 0 is transparent black, as decoding leaves
// no other transparent colour either.
uint32_t Unpremultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    uint32_t alpha = (a + 127) / 255;
    if (alpha == 0) return 0;
    auto colour = [a](uint32_t c) { return std::min<uint32_t>((c * 255 + a / 2) / a, 255); };
    return alpha << 24 | colour(r) << 16 | colour(g) << 8 | colour(b);
}

}  // namespace

// Two passes: across each source row into an intermediate of width x
// source height (premultiplied, 16 bits a channel), then down its columns.
// Each pass rounds once to the nearest 1/255 of a level, so the result is
// within one level of the exact mean wherever the mean alpha is 2 or more.
void ScaleImage(const ImagePixels& source, int32_t width, int32_t height, ImagePixels* out) {
    width = std::min(std::max(width, 1), IMAGE_MAX_SIDE);
    height = std::min(std::max(height, 1), IMAGE_MAX_SIDE);
    if (static_cast<int64_t>(width) * height > IMAGE_MAX_PIXELS) {
        *out = ImagePixels();
        return;
    }
    out->width = width;
    out->height = height;
    out->argb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    int32_t sw = source.width, sh = source.height;
    if (sw <= 0 || sh <= 0 ||
        source.argb.size() != static_cast<size_t>(sw) * static_cast<size_t>(sh))
        return;

    std::vector<Span> spans;
    std::vector<uint32_t> weights;
    BuildSpans(sw, width, &spans, &weights);
    std::vector<Premultiplied> across(static_cast<size_t>(width) * sh);
    for (int32_t y = 0; y < sh; y++) {
        const uint32_t* row = &source.argb[static_cast<size_t>(y) * sw];
        Premultiplied* to = &across[static_cast<size_t>(y) * width];
        for (int32_t x = 0; x < width; x++) {
            const Span& span = spans[x];
            uint32_t a = WEIGHT_ONE / 2, r = a, g = a, b = a;
            for (int32_t k = 0; k < span.count; k++) {
                Premultiplied p = Premultiply(row[span.first + k]);
                uint32_t w = weights[span.weights + k];
                a += p.a * w, r += p.r * w, g += p.g * w, b += p.b * w;
            }
            to[x] = {
                static_cast<uint16_t>(a >> WEIGHT_BITS), static_cast<uint16_t>(r >> WEIGHT_BITS),
                static_cast<uint16_t>(g >> WEIGHT_BITS), static_cast<uint16_t>(b >> WEIGHT_BITS)};
        }
    }

    BuildSpans(sh, height, &spans, &weights);
    for (int32_t y = 0; y < height; y++) {
        const Span& span = spans[y];
        uint32_t* to = &out->argb[static_cast<size_t>(y) * width];
        for (int32_t x = 0; x < width; x++) {
            uint32_t a = WEIGHT_ONE / 2, r = a, g = a, b = a;
            for (int32_t k = 0; k < span.count; k++) {
                const Premultiplied& p = across[static_cast<size_t>(span.first + k) * width + x];
                uint32_t w = weights[span.weights + k];
                a += p.a * w, r += p.r * w, g += p.g * w, b += p.b * w;
            }
            to[x] = Unpremultiply(a >> WEIGHT_BITS, r >> WEIGHT_BITS, g >> WEIGHT_BITS,
                                  b >> WEIGHT_BITS);
        }
    }
}

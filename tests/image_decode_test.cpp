// Decoding pictures made at test time by the libraries' own encoders: each
// kind of each format back to its pixels, the JPEG size hint, and a table
// of hostile inputs (bombs, corrupt and truncated data) that must each
// fail with one line and no pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "base/byte_reader.h"
#include "image/image.h"
#include "image_encode.h"

namespace {

const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// A picture with every channel varying, alpha included, and some pixels
// wholly transparent (their colour must then come back as given, since
// nothing was averaged).
ImagePixels Colourful(int32_t w, int32_t h) {
    return MakePixels(w, h, [](int32_t x, int32_t y) {
        uint32_t a = (x + y) % 5 == 0 ? 0 : 255 - static_cast<uint32_t>(x * 7 % 200);
        return a << 24 | static_cast<uint32_t>(x * 37 % 256) << 16 |
               static_cast<uint32_t>(y * 53 % 256) << 8 | static_cast<uint32_t>((x ^ y) & 0xFF);
    });
}

ImagePixels Opaque(const ImagePixels& p) {
    ImagePixels q = p;
    for (uint32_t& v : q.argb)
        v |= 0xFF000000u;
    return q;
}

ImagePixels Grey(const ImagePixels& p, bool keepAlpha) {
    ImagePixels q = p;
    for (uint32_t& v : q.argb) {
        uint32_t g = v >> 16 & 0xFF;
        v = (keepAlpha ? v & 0xFF000000u : 0xFF000000u) | g << 16 | g << 8 | g;
    }
    return q;
}

bool Decode(const std::string& bytes, ImagePixels* out, std::string* error, int32_t hintW = 0,
            int32_t hintH = 0) {
    return DecodeImage(Bytes(bytes), bytes.size(), hintW, hintH, out, error);
}

void ExpectSame(const ImagePixels& want, const ImagePixels& got) {
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    for (size_t i = 0; i < want.argb.size(); i++)
        ASSERT_EQ(want.argb[i], got.argb[i])
            << "pixel " << i % want.width << ", " << i / want.width;
}

// The largest difference of any channel between two pictures of one size.
int LargestDifference(const ImagePixels& a, const ImagePixels& b) {
    int largest = 0;
    for (size_t i = 0; i < a.argb.size(); i++)
        for (int shift = 0; shift < 32; shift += 8) {
            int d = static_cast<int>(a.argb[i] >> shift & 0xFF) -
                    static_cast<int>(b.argb[i] >> shift & 0xFF);
            largest = std::max(largest, std::abs(d));
        }
    return largest;
}

TEST(ImageDecode, KnowsEachFormatBySignatureOnly) {
    struct Case {
        std::string bytes;
        ImageFormat format;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), IMAGE_PNG},
        {std::string("\x89PNG\r\n\x1a", 7), IMAGE_NONE},
        {std::string("\xFF\xD8\xFF", 3), IMAGE_JPEG},
        {std::string("\xFF\xD8\x00", 3), IMAGE_NONE},
        {"GIF87a", IMAGE_GIF},
        {"GIF89a", IMAGE_GIF},
        {"GIF90a", IMAGE_NONE},
        {std::string("RIFF\0\0\0\0WEBP", 12), IMAGE_WEBP},
        {std::string("RIFF\0\0\0\0WAVE", 12), IMAGE_NONE},
        {"", IMAGE_NONE},
        {"<svg xmlns=", IMAGE_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.format, ImageFormatOf(Bytes(c.bytes), c.bytes.size()))
            << PrintableBytes(c.bytes);
    EXPECT_EQ(IMAGE_NONE, ImageFormatOf(nullptr, 8));
}

// Lossless kinds come back exactly, and the header agrees with the pixels.
TEST(ImageDecode, LosslessKindsComeBackExactly) {
    ImagePixels colourful = Colourful(23, 17);
    ImagePixels few = MakePixels(19, 11, [](int32_t x, int32_t y) {
        static const uint32_t COLOURS[] = {0xFF102030, 0x80FF0000, 0x00000000, 0xFFFFFFFF};
        return COLOURS[(x / 3 + y) % 4];
    });
    struct Case {
        const char* name;
        std::string bytes;
        ImagePixels want;
    } cases[] = {
        {"PNG RGBA", EncodePng(colourful, PNG_RGBA8, false), colourful},
        {"PNG RGBA interlaced", EncodePng(colourful, PNG_RGBA8, true), colourful},
        {"PNG RGB 16-bit", EncodePng(colourful, PNG_RGB16, false), Opaque(colourful)},
        {"PNG grey", EncodePng(colourful, PNG_GREY8, true), Grey(colourful, false)},
        {"PNG grey and alpha", EncodePng(colourful, PNG_GREY_ALPHA8, false), Grey(colourful, true)},
        {"PNG palette with tRNS", EncodePng(few, PNG_PALETTE, false), few},
        {"WebP lossless", EncodeWebp(colourful, true), colourful},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        ImagePixels got;
        std::string error;
        ASSERT_TRUE(Decode(c.bytes, &got, &error)) << error;
        ExpectSame(c.want, got);
        ImageHeader header;
        ASSERT_TRUE(ReadImageHeader(Bytes(c.bytes), c.bytes.size(), &header, &error)) << error;
        EXPECT_EQ(c.want.width, header.width);
        EXPECT_EQ(c.want.height, header.height);
        EXPECT_EQ(ImageFormatOf(Bytes(c.bytes), c.bytes.size()), header.format);
    }
}

// The first frame only, placed on the logical screen, transparent around
// it and where its transparent index is; interlaced rows in their places.
TEST(ImageDecode, GifFirstFrameOnItsScreen) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive rows");
        GifPicture gif = {20, 15, 3, 2, 13, 11, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456}};
        gif.transparent = 2;
        gif.interlaced = interlaced;
        gif.frames = 3;
        for (int y = 0; y < gif.height; y++)
            for (int x = 0; x < gif.width; x++)
                gif.indexes.push_back(static_cast<uint8_t>((x + 2 * y) % 4));
        std::string bytes = EncodeGif(gif);
        ASSERT_FALSE(bytes.empty());
        ImagePixels want = MakePixels(20, 15, [&](int32_t x, int32_t y) -> uint32_t {
            int32_t fx = x - gif.left, fy = y - gif.top;
            if (fx < 0 || fy < 0 || fx >= gif.width || fy >= gif.height) return 0;
            int index = gif.indexes[fy * gif.width + fx];
            return index == gif.transparent ? 0 : 0xFF000000u | gif.colours[index];
        });
        ImagePixels got;
        std::string error;
        ASSERT_TRUE(Decode(bytes, &got, &error)) << error;
        ExpectSame(want, got);
    }
}

TEST(ImageDecode, LossyKindsComeBackClose) {
    // Smooth colour, so that quality 95 stays within a few levels.
    ImagePixels smooth = MakePixels(64, 48, [](int32_t x, int32_t y) {
        return 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 |
               static_cast<uint32_t>(y * 5) << 8 | static_cast<uint32_t>(128 + (x - y));
    });
    struct Case {
        const char* name;
        std::string bytes;
        int tolerance;
    } cases[] = {
        {"JPEG baseline", EncodeJpeg(smooth, 95, false, true), 6},
        {"JPEG progressive", EncodeJpeg(smooth, 95, true, true), 6},
        {"JPEG 4:2:0", EncodeJpeg(smooth, 95, false), 8},
        {"JPEG CMYK (Adobe, inverted)", EncodeJpegCmyk(smooth), 6},
        {"WebP lossy", EncodeWebp(smooth, false), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePixels got;
        std::string error;
        ASSERT_TRUE(Decode(c.bytes, &got, &error)) << error;
        ASSERT_EQ(smooth.width, got.width);
        ASSERT_EQ(smooth.height, got.height);
        EXPECT_LE(LargestDifference(smooth, got), c.tolerance);
    }
}

// A JPEG decodes at the smallest N/8 scale still covering the hint on both
// sides; without a hint at full size; a hint larger than the picture
// changes nothing.
TEST(ImageDecode, JpegScaleFollowsTheHint) {
    ImagePixels picture = MakePixels(800, 600, [](int32_t x, int32_t y) {
        return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 |
               static_cast<uint32_t>(y & 0xFF);
    });
    std::string bytes = EncodeJpeg(picture, 80, false);
    struct Case {
        int32_t hintW, hintH, wantW, wantH;
    } cases[] = {
        {0, 0, 800, 600},     {100, 75, 100, 75},   {101, 75, 200, 150},    {300, 200, 300, 225},
        {100, 400, 600, 450}, {800, 600, 800, 600}, {2000, 2000, 800, 600},
    };
    for (const Case& c : cases) {
        ImagePixels got;
        std::string error;
        ASSERT_TRUE(Decode(bytes, &got, &error, c.hintW, c.hintH)) << error;
        EXPECT_EQ(c.wantW, got.width) << c.hintW << " x " << c.hintH;
        EXPECT_EQ(c.wantH, got.height) << c.hintW << " x " << c.hintH;
    }
}

std::string Flipped(std::string bytes, size_t at) {
    if (at < bytes.size()) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
}

std::string Cut(const std::string& bytes, size_t keep) {
    return bytes.substr(0, std::min(keep, bytes.size()));
}

// Every input here fails in both calls that can read it, with one line
// and no pixels; the header alone is readable where headerReadable says.
TEST(ImageDecode, RefusesBombsCorruptAndTruncatedInput) {
    ImagePixels picture = Colourful(40, 30);
    std::string png = EncodePng(picture, PNG_RGBA8, false);
    std::string jpeg = EncodeJpeg(picture, 90, false);
    std::string progressive = EncodeJpeg(picture, 90, true);
    GifPicture gifPicture = {40, 30, 0, 0, 40, 30, std::vector<uint8_t>(1200, 1), {0, 0xFFFFFF}};
    std::string gif = EncodeGif(gifPicture);
    std::string lossy = EncodeWebp(Opaque(picture), false);
    std::string lossless = EncodeWebp(picture, true);
    GifPicture wideScreen = {65535, 65535, 0, 0, 4, 4, std::vector<uint8_t>(16, 0), {0, 0xFFFFFF}};
    GifPicture offScreen = {4, 4, 65000, 65000, 4, 4, std::vector<uint8_t>(16, 0), {0, 0xFFFFFF}};
    struct Case {
        const char* name;
        std::string bytes;
        bool headerReadable;
    } cases[] = {
        {"PNG 100,000 x 100,000", PngDeclaring(100000, 100000), false},
        {"PNG 20,000 x 20,000 (under the side, over the pixels)", PngDeclaring(20000, 20000),
         false},
        {"PNG of no width", PngDeclaring(0, 10), false},
        {"PNG IHDR damaged (CRC)", Flipped(png, 20), false},
        {"PNG IDAT damaged", Flipped(png, png.size() - 30), true},
        {"PNG cut in its data", Cut(png, png.size() / 2), true},
        {"PNG cut in IHDR", Cut(png, 20), false},
        {"JPEG 65,500 x 65,500", JpegDeclaring(65500, 65500, false), false},
        {"JPEG 30,000 x 30,000", JpegDeclaring(30000, 30000, false), false},
        {"JPEG progressive 6,000 x 6,000 (its coefficients)", JpegDeclaring(6000, 6000, true),
         false},
        {"JPEG cut in its scan", Cut(jpeg, jpeg.size() / 2), true},
        {"JPEG progressive cut", Cut(progressive, progressive.size() / 2), true},
        {"JPEG cut in its markers", Cut(jpeg, 40), false},
        {"JPEG of 12-bit precision", JpegDeclaring(16, 16, false, 12), false},
        {"GIF screen 65,535 x 65,535", EncodeGif(wideScreen), false},
        {"GIF image placed past 65,000", EncodeGif(offScreen), false},
        {"GIF cut in its image", Cut(gif, gif.size() / 2), true},
        {"GIF cut in its screen", Cut(gif, 9), false},
        {"GIF with no image", Cut(gif, 13 + 6) + ";", false},
        {"WebP 16,384 x 16,384 lossless", WebpOfLargestSize(), false},
        {"WebP lossy cut", Cut(lossy, lossy.size() / 2), true},
        {"WebP lossless cut", Cut(lossless, lossless.size() / 2), true},
        {"WebP cut in its header", Cut(lossless, 16), false},
        {"nothing", "", false},
        {"text", "a lamp in a window", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty() && std::string(c.name) != "nothing");
        ImagePixels got;
        got.width = 5;
        got.argb.assign(3, 1);
        std::string error;
        EXPECT_FALSE(Decode(c.bytes, &got, &error, 600, 680));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(std::string::npos, error.find('\n')) << error;
        EXPECT_EQ(0, got.width);
        EXPECT_TRUE(got.argb.empty());
        ImageHeader header;
        error.clear();
        EXPECT_EQ(c.headerReadable,
                  ReadImageHeader(Bytes(c.bytes), c.bytes.size(), &header, &error))
            << error;
        EXPECT_EQ(c.headerReadable, error.empty()) << error;
    }
}

// A progressive JPEG of up to 100 scans decodes; past them it is refused
// as the slow file it would be, however small.
TEST(ImageDecode, JpegScansUpToTheBound) {
    ImagePixels grey =
        Grey(MakePixels(32, 24,
                        [](int32_t x, int32_t y) {
                            return 0xFF000000u | static_cast<uint32_t>(60 + 4 * x + 2 * y) << 16;
                        }),
             false);
    ImagePixels got;
    std::string error;
    ASSERT_TRUE(Decode(EncodeJpegScans(grey, false), &got, &error)) << error;
    EXPECT_LE(LargestDifference(grey, got), 8);
    EXPECT_FALSE(Decode(EncodeJpegScans(grey, true), &got, &error));
    EXPECT_NE(std::string::npos, error.find("more than 100 scans")) << error;
    EXPECT_TRUE(got.argb.empty());
}

// A JPEG too large to decode whole is decoded at the largest scale within
// the bound of pixels instead of being refused; its header is readable.
TEST(ImageDecode, LargeJpegDecodesReducedWithinTheBound) {
    ImagePixels white = MakePixels(6000, 6000, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
    std::string bytes = EncodeJpeg(white, 50, false);
    white = ImagePixels();
    ImageHeader header;
    std::string error;
    ASSERT_TRUE(ReadImageHeader(Bytes(bytes), bytes.size(), &header, &error)) << error;
    EXPECT_EQ(6000, header.width);
    ImagePixels got;
    ASSERT_TRUE(Decode(bytes, &got, &error)) << error;
    // 6000 * 4 / 8 = 3000: 9 M pixels; 5/8 would be 14 M, past 12 M.
    EXPECT_EQ(3000, got.width);
    EXPECT_EQ(3000, got.height);
    EXPECT_EQ(0xFFFFFFFFu, got.argb[got.argb.size() / 2]);
}

// A thousand frames cost no more than one: only records up to the first
// image are read, so even a file cut short in its last frame decodes.
TEST(ImageDecode, GifOfAThousandFramesReadsTheFirst) {
    GifPicture gif = {64, 64, 0, 0, 64, 64, std::vector<uint8_t>(64 * 64), {0x000000, 0xFF8000}};
    for (size_t i = 0; i < gif.indexes.size(); i++)
        gif.indexes[i] = static_cast<uint8_t>(i % 3 == 0);
    std::string one = EncodeGif(gif);
    gif.frames = 1000;
    std::string thousand = EncodeGif(gif);
    ASSERT_GT(thousand.size(), 900 * one.size() / 2);
    ImagePixels first, got;
    std::string error;
    ASSERT_TRUE(Decode(one, &first, &error)) << error;
    ASSERT_TRUE(Decode(thousand, &got, &error)) << error;
    ExpectSame(first, got);
    ASSERT_TRUE(Decode(thousand.substr(0, thousand.size() - 40), &got, &error)) << error;
    ExpectSame(first, got);
}

}  // namespace

#include "image_encode.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <map>

namespace {

void AppendPng(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), size);
}

uint8_t Channel(uint32_t p, int shift) {
    return static_cast<uint8_t>(p >> shift);
}

}  // namespace

std::string EncodePng(const ImagePixels& pixels, PngKind kind, bool interlaced) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &bytes, AppendPng, nullptr);
    static const int TYPES[] = {PNG_COLOR_TYPE_RGBA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY,
                                PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_PALETTE};
    int depth = kind == PNG_RGB16 ? 16 : 8;
    png_set_IHDR(png, info, pixels.width, pixels.height, depth, TYPES[kind],
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::map<uint32_t, int> index;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (kind == PNG_PALETTE) {
        for (uint32_t p : pixels.argb) {
            if (index.count(p)) continue;
            index[p] = static_cast<int>(palette.size());
            palette.push_back({Channel(p, 16), Channel(p, 8), Channel(p, 0)});
            alphas.push_back(Channel(p, 24));
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    std::vector<std::vector<png_byte>> rows(pixels.height);
    std::vector<png_bytep> pointers;
    for (int32_t y = 0; y < pixels.height; y++) {
        std::vector<png_byte>& row = rows[y];
        for (int32_t x = 0; x < pixels.width; x++) {
            uint32_t p = pixels.argb[static_cast<size_t>(y) * pixels.width + x];
            switch (kind) {
                case PNG_RGBA8:
                    row.insert(row.end(),
                               {Channel(p, 16), Channel(p, 8), Channel(p, 0), Channel(p, 24)});
                    break;
                case PNG_RGB16:
                    for (int shift : {16, 8, 0})
                        row.insert(row.end(), {Channel(p, shift), Channel(p, shift)});
                    break;
                case PNG_GREY8:
                    row.push_back(Channel(p, 16));
                    break;
                case PNG_GREY_ALPHA8:
                    row.insert(row.end(), {Channel(p, 16), Channel(p, 24)});
                    break;
                case PNG_PALETTE:
                    row.push_back(static_cast<png_byte>(index[p]));
                    break;
            }
        }
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::string EncodeJpeg(const ImagePixels& pixels, int quality, bool progressive, bool fullChroma) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(pixels.width);
    cinfo.image_height = static_cast<JDIMENSION>(pixels.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    if (fullChroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(pixels.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t* from =
            &pixels.argb[static_cast<size_t>(cinfo.next_scanline) * pixels.width];
        for (int32_t x = 0; x < pixels.width; x++) {
            row[3 * x] = Channel(from[x], 16);
            row[3 * x + 1] = Channel(from[x], 8);
            row[3 * x + 2] = Channel(from[x], 0);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return bytes;
}

std::string EncodeJpegCmyk(const ImagePixels& pixels) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(pixels.width);
    cinfo.image_height = static_cast<JDIMENSION>(pixels.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(pixels.width) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t* from =
            &pixels.argb[static_cast<size_t>(cinfo.next_scanline) * pixels.width];
        for (int32_t x = 0; x < pixels.width; x++) {
            row[4 * x] = Channel(from[x], 16);
            row[4 * x + 1] = Channel(from[x], 8);
            row[4 * x + 2] = Channel(from[x], 0);
            row[4 * x + 3] = 255;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return bytes;
}

std::string EncodeJpegScans(const ImagePixels& pixels, bool refined) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(pixels.width);
    cinfo.image_height = static_cast<JDIMENSION>(pixels.height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; k++)
        scans.push_back({1, {0}, k, k, 0, refined ? 1 : 0});
    for (int k = 1; refined && k < 64; k++)
        scans.push_back({1, {0}, k, k, 1, 0});
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(pixels.width));
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t* from =
            &pixels.argb[static_cast<size_t>(cinfo.next_scanline) * pixels.width];
        for (int32_t x = 0; x < pixels.width; x++)
            row[x] = Channel(from[x], 16);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return bytes;
}

namespace {

int AppendGif(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
    return size;
}

}  // namespace

std::string EncodeGif(const GifPicture& picture) {
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendGif, &error);
    if (!gif) return std::string();
    int count = 2;
    while (count < static_cast<int>(picture.colours.size()))
        count *= 2;
    ColorMapObject* map = GifMakeMapObject(count, nullptr);
    for (size_t i = 0; i < picture.colours.size(); i++)
        map->Colors[i] = {Channel(picture.colours[i], 16), Channel(picture.colours[i], 8),
                          Channel(picture.colours[i], 0)};
    bool ok =
        EGifPutScreenDesc(gif, picture.screenWidth, picture.screenHeight, 8, 0, map) == GIF_OK;
    std::vector<GifPixelType> line(picture.width);
    for (int frame = 0; ok && frame < picture.frames; frame++) {
        if (picture.transparent >= 0) {
            GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, picture.transparent};
            GifByteType extension[4];
            size_t length = EGifGCBToExtension(&control, extension);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                                  extension) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, picture.left, picture.top, picture.width, picture.height,
                                    picture.interlaced, nullptr) == GIF_OK;
        // EGif takes the rows in the order they are stored: for an
        // interlaced image, the rows of each pass in turn.
        static const int START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
        for (int pass = 0; ok && pass < (picture.interlaced ? 4 : 1); pass++) {
            int start = picture.interlaced ? START[pass] : 0,
                step = picture.interlaced ? STEP[pass] : 1;
            for (int y = start; ok && y < picture.height; y += step) {
                line.assign(picture.indexes.begin() + y * picture.width,
                            picture.indexes.begin() + (y + 1) * picture.width);
                ok = EGifPutLine(gif, line.data(), picture.width) == GIF_OK;
            }
        }
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    return ok ? bytes : std::string();
}

std::string EncodeWebp(const ImagePixels& pixels, bool lossless) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return std::string();
    config.lossless = lossless;
    config.quality = 90;
    if (static_cast<int64_t>(pixels.width) * pixels.height > (1 << 20)) config.method = 0;
    config.exact = 1;  // keep the colour under transparent pixels, so they compare exactly
    picture.use_argb = 1;
    picture.width = pixels.width;
    picture.height = pixels.height;
    // 0xAARRGGBB words are the bytes B, G, R, A on this (little-endian) machine.
    const uint8_t* bgra = reinterpret_cast<const uint8_t*>(pixels.argb.data());
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    bool ok =
        WebPPictureImportBGRA(&picture, bgra, pixels.width * 4) && WebPEncode(&config, &picture);
    std::string bytes = ok ? std::string(reinterpret_cast<char*>(writer.mem), writer.size) : "";
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return bytes;
}

// The size of a PNG chunk, big-endian, then its type and data, then the
// CRC of type and data.
std::string PngChunk(const char* type, const std::string& data) {
    std::string chunk;
    uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += static_cast<char>(length >> shift);
    std::string body = std::string(type, 4) + data;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    chunk += body;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += static_cast<char>(crc >> shift);
    return chunk;
}

static std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A PNG declaring width x height of RGBA, with a little IDAT after it.
std::string PngDeclaring(uint32_t width, uint32_t height) {
    std::string ihdr = Be32(width) + Be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
           PngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) +
           PngChunk("IEND", "");
}

// A small JPEG with the size (and sample precision) of its frame header
// rewritten.
std::string JpegDeclaring(uint16_t width, uint16_t height, bool progressive, int precision) {
    std::string bytes = EncodeJpeg(MakePixels(16, 16, [](int32_t, int32_t) { return 0xFF808080u; }),
                                   75, progressive);
    for (size_t i = 2; i + 8 < bytes.size(); i++) {
        uint8_t marker = static_cast<uint8_t>(bytes[i + 1]);
        if (static_cast<uint8_t>(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            bytes[i + 4] = static_cast<char>(precision);
            bytes[i + 5] = static_cast<char>(height >> 8), bytes[i + 6] = static_cast<char>(height);
            bytes[i + 7] = static_cast<char>(width >> 8), bytes[i + 8] = static_cast<char>(width);
            return bytes;
        }
    }
    return std::string();
}

// A lossless WebP whose VP8L header says 16384 x 16384 (its 14-bit fields
// all ones).
std::string WebpOfLargestSize() {
    ImagePixels small = MakePixels(8, 8, [](int32_t x, int32_t y) {
        return 0x80000000u | static_cast<uint32_t>(x * 31 + y * 7);
    });
    std::string bytes = EncodeWebp(small, true);
    if (bytes.size() < 25 || bytes.compare(12, 4, "VP8L") != 0) return std::string();
    bytes[21] = bytes[22] = bytes[23] = static_cast<char>(0xFF);
    bytes[24] = static_cast<char>(bytes[24] | 0x0F);
    return bytes;
}

std::string PngWithTextChunks(const std::string& png, int count, size_t inflatedBytes) {
    std::string text(inflatedBytes, 'x');
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size,
                  reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  9) != Z_OK)
        return std::string();
    packed.resize(size);
    std::string chunk = PngChunk("zTXt", std::string("Comment\0\0", 9) + packed);
    const size_t afterIhdr = 8 + 25;
    std::string out = png.substr(0, afterIhdr);
    for (int i = 0; i < count; i++)
        out += chunk;
    return out + png.substr(afterIhdr);
}

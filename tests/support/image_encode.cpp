#include "image_encode.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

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
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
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
                row.insert(row.end(), {Channel(p, 16), Channel(p, 8), Channel(p, 0), Channel(p, 24)});
                break;
            case PNG_RGB16:
                for (int shift : {16, 8, 0})
                    row.insert(row.end(), {Channel(p, shift), Channel(p, shift)});
                break;
            case PNG_GREY8: row.push_back(Channel(p, 16)); break;
            case PNG_GREY_ALPHA8: row.insert(row.end(), {Channel(p, 16), Channel(p, 24)}); break;
            case PNG_PALETTE: row.push_back(static_cast<png_byte>(index[p])); break;
            }
        }
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::string EncodeJpeg(const ImagePixels& pixels, int quality, bool progressive,
                       bool fullChroma) {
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
        const uint32_t* from = &pixels.argb[static_cast<size_t>(cinfo.next_scanline) * pixels.width];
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
    bool ok = EGifPutScreenDesc(gif, picture.screenWidth, picture.screenHeight, 8, 0, map) == GIF_OK;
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
            int start = picture.interlaced ? START[pass] : 0, step = picture.interlaced ? STEP[pass] : 1;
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
    bool ok = WebPPictureImportBGRA(&picture, bgra, pixels.width * 4) && WebPEncode(&config, &picture);
    std::string bytes = ok ? std::string(reinterpret_cast<char*>(writer.mem), writer.size) : "";
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return bytes;
}

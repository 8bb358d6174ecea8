// PNG through libpng. The stream is read from memory by a callback that
// fails at the end of the bytes; libpng's errors come back through longjmp
// to the one setjmp of each call, its warnings are dropped.
//
//   signature (8 bytes), then chunks: u32 length, 4-byte type, data, u32 CRC
//   IHDR  u32 width, u32 height, u8 bit depth, u8 colour type, u8 compression,
//         u8 filter, u8 interlace
//
// Every kind (palette, grey, 16-bit, tRNS, Adam7) is turned by libpng's
// transforms into 8-bit B, G, R, A bytes, written straight into the
// picture's words.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "image/image_codecs.h"

namespace {

// Ancillary chunks that libpng inflates into memory of its own (iCCP,
// zTXt, iTXt) may each take at most this much: a profile or a comment has
// no business being larger, and an inflate bomb stops here.
const png_alloc_size_t PNG_MAX_CHUNK_BYTES = 1u << 20;
// Ancillary chunks kept in memory (sPLT, text, unknown ones) at most: no
// picture needs more, and each costs a little memory.
const png_uint_32 PNG_MAX_CACHED_CHUNKS = 128;
// Chunks skipped unread: text, profiles and metadata change nothing drawn,
// and a few hundred zTXt chunks each inflating to PNG_MAX_CHUNK_BYTES
// would otherwise be kept, past the budget. (tRNS, PLTE and the size
// chunks stay.)
const png_byte PNG_SKIPPED_CHUNKS[] =
    "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0pCAL\0sCAL\0hIST\0";

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t at;
    std::string message;
    std::string warning;  // the last, which often says why the error came
};

void ReadBytes(png_structp png, png_bytep to, png_size_t count) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->size - source->at < count) png_error(png, "the data ends early (truncated)");
    memcpy(to, source->data + source->at, count);
    source->at += count;
}

void OnError(png_structp png, png_const_charp message) {
    PngSource* source = static_cast<PngSource*>(png_get_error_ptr(png));
    source->message = message ? message : "unknown error";
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
    PngSource* source = static_cast<PngSource*>(png_get_error_ptr(png));
    source->warning = message ? message : "";
}

// The read state of one call, released by its destructor whichever way the
// call leaves.
struct PngReader {
    PngSource source;
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngReader(const uint8_t* data, size_t size)
        : source{data, size, 0, std::string(), std::string()} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
        if (png) info = png_create_info_struct(png);
        if (!info) return;
        png_set_read_fn(png, &source, ReadBytes);
        png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
        png_set_chunk_malloc_max(png, PNG_MAX_CHUNK_BYTES);
        png_set_chunk_cache_max(png, PNG_MAX_CACHED_CHUNKS);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, PNG_SKIPPED_CHUNKS,
                                    static_cast<int>(sizeof PNG_SKIPPED_CHUNKS / 5));
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    bool Ready() const { return info != nullptr; }
    std::string Failure() const {
        if (source.warning.empty()) return "PNG: " + source.message;
        return "PNG: " + source.warning + " (" + source.message + ")";
    }
};

}  // namespace

bool ReadPngHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error) {
    PngReader reader(data, size);
    if (!reader.Ready()) return ImageFail(error, "PNG: out of memory");
    png_structp png = reader.png;
    if (setjmp(png_jmpbuf(png))) return ImageFail(error, reader.Failure());
    png_read_info(png, reader.info);
    int64_t width = png_get_image_width(png, reader.info);
    int64_t height = png_get_image_height(png, reader.info);
    if (!ImageSizeAllowed("PNG", width, height, IMAGE_MAX_PIXELS, error)) return false;
    h->format = IMAGE_PNG;
    h->width = static_cast<int32_t>(width);
    h->height = static_cast<int32_t>(height);
    return true;
}

bool DecodePng(const uint8_t* data, size_t size, ImagePixels* out, std::string* error) {
    PngReader reader(data, size);
    if (!reader.Ready()) return ImageFail(error, "PNG: out of memory");
    png_structp png = reader.png;
    png_infop info = reader.info;
    // Only locals set before setjmp and not changed after it are read after
    // a longjmp: rows is filled after, and released by its own destructor.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) return ImageFail(error, reader.Failure());
    png_read_info(png, info);
    int64_t width = png_get_image_width(png, info);
    int64_t height = png_get_image_height(png, info);
    // IHDR is checked before a single row is allocated: the pixels at 4
    // bytes each, and libpng's two rows beside them.
    if (!ImageSizeAllowed("PNG", width, height, IMAGE_MAX_PIXELS, error)) return false;

    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        return ImageFail(error, "PNG: its rows did not come out as 4 bytes a pixel");

    ImageAllocate(out, static_cast<int32_t>(width), static_cast<int32_t>(height));
    rows.resize(static_cast<size_t>(height));
    for (size_t r = 0; r < rows.size(); r++)
        rows[r] = reinterpret_cast<png_bytep>(&out->argb[r * static_cast<size_t>(width)]);
    png_read_image(png, rows.data());
    return true;
}

// GIF through giflib, from memory, reading records only up to the first
// image: the frames after it are never read, so a thousand of them cost
// nothing (DGifSlurp would decode them all).
//
//   "GIF87a"/"GIF89a", logical screen: u16 width, u16 height, u8 flags
//   (global colour table and its size), u8 background, u8 aspect; then
//   records: 0x21 extension (label, sub-blocks), 0x2C image (u16 left, top,
//   width, height, u8 flags, local table, LZW data), 0x3B trailer
//
// The first image is drawn on the logical screen, transparent elsewhere;
// a graphic control extension before it names its transparent index.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/image_codecs.h"

namespace {

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int ReadBytes(GifFileType* gif, GifByteType* to, int count) {
    GifSource* source = static_cast<GifSource*>(gif->UserData);
    if (count <= 0) return 0;
    size_t n = std::min(static_cast<size_t>(count), source->size - source->at);
    memcpy(to, source->data + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text ? text : "unreadable");
}

// An open file and where its first image lies on the screen.
struct GifReader {
    GifSource source;
    GifFileType* gif = nullptr;
    int openError = 0;
    int transparent = -1;  // the palette index that draws nothing, or -1
    int32_t screenWidth = 0, screenHeight = 0;

    GifReader(const uint8_t* data, size_t size) : source{data, size, 0} {
        gif = DGifOpen(&source, ReadBytes, &openError);
    }
    ~GifReader() {
        int ignored;
        if (gif) DGifCloseFile(gif, &ignored);
    }
    bool Fail(std::string* error) const { return ImageFail(error, GifError(gif->Error)); }
};

// Reads records up to the first image descriptor, keeping the transparent
// index of a graphic control extension; sets the screen to cover the
// image. False with a line at the trailer, a fault or a refused size.
bool FindFirstImage(GifReader* reader, std::string* error) {
    if (!reader->gif) return ImageFail(error, GifError(reader->openError));
    GifFileType* gif = reader->gif;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return reader->Fail(error);
        if (type == TERMINATE_RECORD_TYPE) return ImageFail(error, "GIF: no image in it");
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type != EXTENSION_RECORD_TYPE) continue;
        int label;
        GifByteType* block;
        if (DGifGetExtension(gif, &label, &block) == GIF_ERROR) return reader->Fail(error);
        if (label == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                reader->transparent = control.TransparentColor;
        }
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return reader->Fail(error);
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return reader->Fail(error);
    const GifImageDesc& frame = gif->Image;
    int64_t right = static_cast<int64_t>(frame.Left) + frame.Width;
    int64_t bottom = static_cast<int64_t>(frame.Top) + frame.Height;
    if (frame.Width <= 0 || frame.Height <= 0) return ImageFail(error, "GIF: an image of no size");
    int64_t width = std::max<int64_t>(gif->SWidth, right);
    int64_t height = std::max<int64_t>(gif->SHeight, bottom);
    if (!ImageSizeAllowed("GIF", width, height, IMAGE_MAX_PIXELS, error)) return false;
    reader->screenWidth = static_cast<int32_t>(width);
    reader->screenHeight = static_cast<int32_t>(height);
    return true;
}

uint32_t Colour(const ColorMapObject* map, int index, int transparent) {
    if (index == transparent || index >= map->ColorCount) return 0;
    const GifColorType& c = map->Colors[index];
    uint8_t bgra[4] = {c.Blue, c.Green, c.Red, 0xFF};
    uint32_t word;
    memcpy(&word, bgra, 4);
    return word;
}

// The row of the screen that the n-th row of the LZW data fills: an
// interlaced image sends rows 0, 8, 16... then 4, 12... then 2, 6... then
// the odd ones.
int32_t RowOf(int32_t n, int32_t height, bool interlaced) {
    if (!interlaced) return n;
    static const int32_t START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        int32_t rows =
            height > START[pass] ? (height - START[pass] + STEP[pass] - 1) / STEP[pass] : 0;
        if (n < rows) return START[pass] + n * STEP[pass];
        n -= rows;
    }
    return 0;
}

}  // namespace

bool ReadGifHeader(const uint8_t* data, size_t size, ImageHeader* h, std::string* error) {
    GifReader reader(data, size);
    if (!FindFirstImage(&reader, error)) return false;
    h->format = IMAGE_GIF;
    h->width = reader.screenWidth;
    h->height = reader.screenHeight;
    return true;
}

bool DecodeGif(const uint8_t* data, size_t size, ImagePixels* out, std::string* error) {
    GifReader reader(data, size);
    if (!FindFirstImage(&reader, error)) return false;
    GifFileType* gif = reader.gif;
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) return ImageFail(error, "GIF: no colour table");
    ImageAllocate(out, reader.screenWidth, reader.screenHeight);
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    for (int32_t n = 0; n < frame.Height; n++) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return reader.Fail(error);
        int32_t row = frame.Top + RowOf(n, frame.Height, frame.Interlace);
        uint32_t* to = &out->argb[static_cast<size_t>(row) * out->width + frame.Left];
        for (int32_t i = 0; i < frame.Width; i++)
            to[i] = Colour(map, line[i], reader.transparent);
    }
    return true;
}

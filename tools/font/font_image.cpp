#include "font_image.h"

#include "type/canvas.h"
#include "picture.h"

Font* KeepFont(Font* font) {
    static std::vector<Font*>* kept = new std::vector<Font*>;
    if (font) kept->push_back(font);
    return font;
}

Raster::Raster(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h, 0) {}

void Raster::Bind() {
    g_pixels = pixels.data();
    g_physWidth = width;
    g_physHeight = height;
    g_rowPixels = width;
    BlitGlyph = BlitGlyph0;
    FillRect = FillRect0;
}

bool WriteCoveragePicture(const char* path, const uint8_t* data, int width, int height, int stride,
                          std::string* error) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    for (int row = 0; row < height; row++) {
        const uint8_t* line = data + size_t(row) * stride;
        for (int x = 0; x < width; x++)
            picture.pixels.push_back(uint8_t(255 - line[x]));
    }
    return WritePicture(path, picture, error);
}

bool WriteRasterPicture(const char* path, const Raster& canvas, std::string* error) {
    return WritePicture(
        path, PictureOfRgb565(canvas.pixels.data(), canvas.width, canvas.height, canvas.width),
        error);
}

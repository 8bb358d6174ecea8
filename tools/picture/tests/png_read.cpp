#include "png_read.h"

#include <png.h>

#include <cstring>

bool ReadPng(const char* path, Picture* picture, std::string* error) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        *error = std::string("libpng: ") + image.message;
        return false;
    }
    picture->colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = picture->colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    picture->width = image.width;
    picture->height = image.height;
    picture->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr)) {
        *error = std::string("libpng: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

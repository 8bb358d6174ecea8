// A converted book's pictures in the reading loop: their table read when
// the book opens (the sizes the layout engine places them by), and each
// picture of a page drawn read, decoded and scaled to its block when the
// page is drawn, kept scaled in a cache so turning back decodes nothing.
#pragma once

#include <stdint.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "book/book_pictures.h"
#include "image/image.h"
#include "layout/textrenderer.h"

struct Canvas;

struct BookPictureView {
    std::string path;                 // the book file the bytes are read from
    PictureTable table;               // empty for a book without pictures
    std::vector<PictureSize> sizes;   // the table's sizes, lent to the renderers
    ImageCache cache;                 // scaled pictures by number and size
    std::unordered_set<int32_t> failed;  // pictures that did not decode: not tried again
};

// Reads the picture table of the converted container book at path (codes:
// its TEXT_CODES_* bits) into *view; a book that is not converted, or has
// no table or a damaged one, gets none and lays out as without pictures.
void OpenBookPictures(const char* path, uint32_t codes, BookPictureView* view);

// Lends the view's sizes to renderer (none when the view has none).
void LendPictureSizes(const BookPictureView& view, TextRenderer* renderer);

// Draws the picture blocks of the page renderer drew last onto canvas,
// over its text, each scaled by area averaging to its block's size. A
// picture that cannot be read or decoded leaves its block empty.
void DrawPagePictures(BookPictureView* view, const TextRenderer& renderer, Canvas* canvas);

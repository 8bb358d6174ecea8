// Picture blocks of converted books: a picture line (base/codes.h:
// CC_PICTURE, CC_COVER) is laid out as a block of the size the book's
// picture table gives, fitted to the text area, centred; the caller draws
// the picture into the block after the text (PagePictureAt).
#include "layout/textrenderer.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/utf8.h"
#include "book/book.h"

namespace {

// A picture number is at most this many digits: PICTURES_MAX is 4096.
const int PICTURE_NUMBER_DIGITS_MAX = 6;

// The box a width x height picture takes in a boxWidth x boxHeight box:
// aspect kept, rounded to the nearest pixel, as large as fits, at most
// scaleMax times its size, at least 1 x 1. For example a 400 x 300 picture
// in a 560 x 200 box: the height binds, 200 / 300, so 267 x 200; in a
// 560 x 1000 box the width binds at 560 / 400 = 1.4, so 560 x 420.
void FitBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t scaleMax,
            int32_t* outWidth, int32_t* outHeight) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (boxWidth < 1) boxWidth = 1;
    if (boxHeight < 1) boxHeight = 1;
    int64_t w = boxWidth, h = boxHeight;
    // Scale by the tighter of the two sides, compared without division:
    // boxWidth / width against boxHeight / height.
    if ((int64_t)boxWidth * height <= (int64_t)boxHeight * width) {
        h = ((int64_t)height * boxWidth * 2 + width) / (2 * width);
    } else {
        w = ((int64_t)width * boxHeight * 2 + height) / (2 * height);
    }
    if (w > (int64_t)width * scaleMax || h > (int64_t)height * scaleMax) {
        w = (int64_t)width * scaleMax;
        h = (int64_t)height * scaleMax;
    }
    *outWidth = (int32_t)(w < 1 ? 1 : w);
    *outHeight = (int32_t)(h < 1 ? 1 : h);
}

}  // namespace

void TextRenderer::SetPictures(const PictureSize* sizes, int32_t count) {
    m_pictureSizes = count > 0 ? sizes : nullptr;
    m_pictureCount = sizes && count > 0 ? count : 0;
}

int32_t TextRenderer::PagePictureCount() const {
    return m_pagePictureCount;
}

const PagePicture& TextRenderer::PagePictureAt(int32_t i) const {
    if (i < 0) i = 0;
    if (i >= PAGE_PICTURES_MAX) i = PAGE_PICTURES_MAX - 1;
    return m_pagePictures[i];
}

void TextRenderer::RecordPicture(int32_t number, int32_t x, int32_t y, int32_t width,
                                 int32_t height, const char* description) {
    if (m_pagePictureCount >= PAGE_PICTURES_MAX) return;
    PagePicture& block = m_pagePictures[m_pagePictureCount++];
    block.number = number;
    block.x = x;
    block.y = y;
    block.width = width;
    block.height = height;
    // The description runs to the line's end, cut before a character that
    // would not fit whole.
    std::string line(description, strcspn(description, "\r\n"));
    size_t length = Utf8CutLength(line, PAGE_PICTURE_DESCRIPTION_MAX - 1);
    memcpy(block.description, line.data(), length);
    block.description[length] = 0;
}

// What follows the line just read: NEXT_NONE at the end of the text,
// NEXT_CAPTION for a line with CC_CAPTION among its leading codes, else
// NEXT_LINE. The stream is put back where it was.
int TextRenderer::PeekNextLine() {
    int32_t at = m_stream->Tell();
    const char* next = m_stream->ReadLine(nullptr, -1);
    int kind = next ? NEXT_LINE : NEXT_NONE;
    for (const char* p = next; p && p[0] == CTRL_ESCAPE && p[1] != 0; p += 2) {
        if (static_cast<signed char>(p[1]) == CC_CAPTION) kind = NEXT_CAPTION;
    }
    m_stream->Seek(at);
    return kind;
}

// A picture block below the text so far, as in this page of 600 x 680
// with margins of 20 and a line of 20 pixels:
//   - the text area is 560 wide; a 1200 x 900 picture fits it at 560 x 420;
//   - with m_y at 300, 360 pixels are left: the gap above takes 10, a
//     caption below the gap below and a line, 30, so 320 are left for the
//     block, less than 420, and the page holds text already: the block
//     starts the next page;
//   - on the next page 640 are left: the block goes at the top at its
//     size, 560 x 420, centred, and m_y moves below it by the gap;
//   - a 300 x 2000 picture is taller than any page: on a page of its own
//     it is fitted to 640 less the caption's 30, 92 x 610.
// The cover ignores PICTURE_SCALE_MAX: it fills the page, centred both ways.
int TextRenderer::PlacePicture(char* code, bool draw, char** text) {
    char* p = code + 2;
    int32_t number = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < PICTURE_NUMBER_DIGITS_MAX) {
        number = number * 10 + (*p++ - '0');
        digits++;
    }
    bool cover = static_cast<signed char>(code[1]) == CC_COVER;
    if (digits == 0 || number >= m_pictureCount || !m_pictureSizes) {
        while (*p >= '0' && *p <= '9') p++;
        *text = *p == ' ' ? p + 1 : p;
        return PICTURE_AS_TEXT;
    }
    *text = code;
    const char* description = *p == ' ' ? p + 1 : p;
    const PictureSize& size = m_pictureSizes[number];
    LineMetrics m = Metrics();
    int32_t areaWidth = m_width - m_marginLeft - m_marginRight;
    int32_t areaHeight = m_height - m_marginTop - m_marginBottom;
    int32_t gap = m.lineHeight / 2 > 0 ? m.lineHeight / 2 : 0;
    int32_t w = 0, h = 0;
    if (cover) {
        if (m_pagePlaced) return PICTURE_NEXT_PAGE;
        FitBox(size.width, size.height, areaWidth, areaHeight, INT32_MAX / 2, &w, &h);
        int32_t x = m_marginLeft + (areaWidth - w) / 2;
        int32_t y = m_marginTop + (areaHeight - h) / 2;
        if (draw) RecordPicture(number, x, y, w, h, description);
        m_y = m_marginTop + areaHeight;
        m_pagePlaced = true;
        return PeekNextLine() == NEXT_NONE ? PICTURE_LAST : PICTURE_PAGE_END;
    }
    int next = PeekNextLine();
    int32_t reserve = next == NEXT_CAPTION && m.lineHeight > 0 ? gap + m.lineHeight : 0;
    int32_t above = m_pagePlaced ? gap : 0;
    FitBox(size.width, size.height, areaWidth, areaHeight - reserve, PICTURE_SCALE_MAX, &w, &h);
    int64_t left = static_cast<int64_t>(m.bottom) - m_y - above - reserve;
    if (h > left && m_pagePlaced) return PICTURE_NEXT_PAGE;
    int32_t x = m_marginLeft + (areaWidth - w) / 2;
    int32_t y = m_y + above;
    if (draw) RecordPicture(number, x, y, w, h, description);
    int64_t below = static_cast<int64_t>(y) + h + gap;
    m_y = static_cast<int32_t>(below > -Y_FLOOR ? -Y_FLOOR : below);
    m_pagePlaced = true;
    return next == NEXT_NONE ? PICTURE_LAST : PICTURE_PLACED;
}

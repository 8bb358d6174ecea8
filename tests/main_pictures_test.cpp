// A converted book's pictures in the reading loop: the table read when the
// book opens gives the layout its sizes, the page's blocks are drawn from
// the book's bytes in every orientation, and a page turned back to is
// drawn from the cache without reading the book again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codes.h"
#include "book/book_pack.h"
#include "book/book_pictures.h"
#include "image_encode.h"
#include "test_support.h"
#include "textrenderer_fixture.h"
#include "type/canvas.h"
#include "viewer/main_pictures.h"

namespace {

const uint32_t RED = 0xFFFF0000u;

// A book of one line of text and a solid red picture of 30 x 20 below it.
std::string WriteBook(const TempDir& dir, uint32_t codes) {
    BookPictures pictures;
    BookPicture picture;
    picture.format = PICTURE_PNG;
    picture.width = 30;
    picture.height = 20;
    picture.bytes = EncodePng(MakePixels(30, 20, [](int32_t, int32_t) { return RED; }), PNG_RGBA8,
                              false);
    pictures.pictures.push_back(picture);
    ContainerExtras extras;
    extras.pictures = &pictures;
    extras.textCodes = codes;
    std::string path = dir.File("red.qbk"), error;
    EXPECT_TRUE(WriteContainerBook(path.c_str(), "Red", "Text\n\x0B\x2B" "0 a red box\n", &error,
                                   &extras))
        << error;
    return path;
}

struct Page {
    std::vector<uint16_t> pixels;
    Canvas canvas;
    TestSlots fonts;
    StringStream stream;
    TextRenderer renderer;

    Page(int orientation, const std::string& text)
        : pixels(100 * 80, 0xFFFF), canvas(MakeCanvas(100, 80)), fonts(TestFontSpec()),
          stream(text), renderer(&fonts.slots, &canvas, &stream) {
        canvas.SetOrientation(orientation);
        canvas.AttachPixels(pixels.data(), 100, 100, 80);
        renderer.SetLineSpace(0);
        renderer.SetTextCodes(TEXT_CODES_CONVERTED);
    }
    // Red pixels of the frame, and the box around them in frame pixels.
    int Red(int* left, int* top, int* right, int* bottom) const {
        int count = 0;
        *left = *top = 1 << 30;
        *right = *bottom = -1;
        for (int y = 0; y < 80; y++) {
            for (int x = 0; x < 100; x++) {
                if (pixels[(size_t)y * 100 + x] != 0xF800) continue;
                count++;
                *left = std::min(*left, x), *top = std::min(*top, y);
                *right = std::max(*right, x), *bottom = std::max(*bottom, y);
            }
        }
        return count;
    }
};

// Upright the block is where the layout put it, enlarged twice to 60 x 40
// and centred below the line; turned, the same block lands where the
// orientation maps it, every pixel of it red and no other.
TEST(BookPicturesDrawn, EveryOrientationDrawsTheBlockTheLayoutPlaced) {
    TempDir dir;
    std::string path = WriteBook(dir, TEXT_CODES_CONVERTED);
    for (int orientation = 0; orientation < 4; orientation++) {
        SCOPED_TRACE(orientation);
        BookPictureView view;
        OpenBookPictures(path.c_str(), TEXT_CODES_CONVERTED, &view);
        ASSERT_EQ(view.sizes.size(), 1u);
        Page page(orientation, "Text\n\x0B\x2B" "0 a red box\n");
        LendPictureSizes(view, &page.renderer);
        page.renderer.RenderPage(1, true);
        ASSERT_EQ(page.renderer.PagePictureCount(), 1);
        const PagePicture& block = page.renderer.PagePictureAt(0);
        int32_t width = orientation % 2 ? 80 : 100;
        EXPECT_EQ(block.width, std::min(60, width));
        EXPECT_EQ(block.y, 15);
        EXPECT_EQ(block.x, (width - block.width) / 2);
        DrawPagePictures(&view, page.renderer, &page.canvas);
        int left, top, right, bottom;
        EXPECT_EQ(page.Red(&left, &top, &right, &bottom), block.width * block.height);
        if (orientation == 0) {
            EXPECT_EQ(left, block.x);
            EXPECT_EQ(top, block.y);
            EXPECT_EQ(right, block.x + block.width - 1);
            EXPECT_EQ(bottom, block.y + block.height - 1);
        }
    }
}

// The page turned back to is drawn from the cache: the book file may even
// be gone. A book that is not converted gets no table, and a picture that
// does not decode shows its description in brackets in its block, as a book
// without pictures would, and is not read again.
TEST(BookPicturesDrawn, CachedOnceAndDamagedPicturesShowTheirDescription) {
    TempDir dir;
    std::string path = WriteBook(dir, TEXT_CODES_CONVERTED);
    BookPictureView view;
    OpenBookPictures(path.c_str(), TEXT_CODES_CONVERTED, &view);
    Page page(0, "Text\n\x0B\x2B" "0 a red box\n");
    LendPictureSizes(view, &page.renderer);
    page.renderer.RenderPage(1, true);
    DrawPagePictures(&view, page.renderer, &page.canvas);
    EXPECT_EQ(view.cache.Count(), 1u);
    ASSERT_EQ(remove(path.c_str()), 0);
    std::fill(page.pixels.begin(), page.pixels.end(), 0xFFFF);
    DrawPagePictures(&view, page.renderer, &page.canvas);
    int left, top, right, bottom;
    EXPECT_EQ(page.Red(&left, &top, &right, &bottom), 60 * 40);

    path = WriteBook(dir, 0);
    BookPictureView plain;
    OpenBookPictures(path.c_str(), 0, &plain);
    EXPECT_TRUE(plain.sizes.empty());

    // The same table over bytes that are no picture.
    std::string bytes = ReadFileOr(path);
    size_t idat = bytes.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    for (size_t i = idat + 4; i < idat + 14; i++) bytes[i] = 0;  // the pixels' stream
    ASSERT_TRUE(WriteFile(path, bytes));
    BookPictureView damaged;
    OpenBookPictures(path.c_str(), TEXT_CODES_CONVERTED, &damaged);
    ASSERT_EQ(damaged.sizes.size(), 1u);
    LendPictureSizes(damaged, &page.renderer);
    page.renderer.RenderPage(1, true);
    std::fill(page.pixels.begin(), page.pixels.end(), 0xFFFF);
    testing::internal::CaptureStderr();
    DrawPagePictures(&damaged, page.renderer, &page.canvas);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("picture 0"), std::string::npos) << said;
    EXPECT_EQ(page.Red(&left, &top, &right, &bottom), 0);
    EXPECT_EQ(damaged.failed.count(0), 1u);
    // "[a red box]", 11 glyphs of 5 pixels, centred on the block's first
    // line: ink there and nowhere else of the page below the text line.
    const PagePicture& block = page.renderer.PagePictureAt(0);
    EXPECT_STREQ(block.description, "a red box");
    int inkLeft = 1 << 30, inkRight = -1, inkTop = 1 << 30, inkBottom = -1;
    for (int y = 10; y < 80; y++) {
        for (int x = 0; x < 100; x++) {
            if (page.pixels[(size_t)y * 100 + x] == 0xFFFF) continue;
            inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
            inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
        }
    }
    EXPECT_GE(inkTop, block.y);
    EXPECT_LT(inkBottom, block.y + 10);
    EXPECT_GE(inkLeft, block.x + (block.width - 55) / 2);
    EXPECT_LT(inkRight, block.x + (block.width - 55) / 2 + 55);
    EXPECT_GT(inkRight - inkLeft, 40) << "the whole bracketed description";
}

}  // namespace

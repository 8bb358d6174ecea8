// Picture blocks of converted books: where a picture goes on its page, at
// what size, when it starts the next page, the caption kept with it, the
// cover alone on the first page, and the page table they make. Fonts of 5 x
// 10 pixels, line space 0, so a line is 10 pixels and the gap around a
// block 5; pages of 100 x 100 without margins unless a case says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codes.h"
#include "textrenderer_fixture.h"

namespace {

struct Paged {
    TestSlots fonts;
    Canvas display;
    StringStream stream;
    TextRenderer r;
    std::vector<PictureSize> sizes;

    Paged(const std::string& text, std::vector<PictureSize> pictures, int width = 100,
          int height = 100, uint32_t codes = TEXT_CODES_CONVERTED)
        : fonts(TestFontSpec()), display(MakeCanvas(width, height)), stream(text),
          r(&fonts.slots, &display, &stream), sizes(pictures) {
        r.SetLineSpace(0);
        r.SetTextCodes(codes);
        r.SetPictures(sizes.data(), (int32_t)sizes.size());
        RecordDrawing();
    }

    void Paginate() {
        for (int calls = 0; !r.Complete(); calls++) {
            ASSERT_LE(calls, stream.Length() + 2) << "pagination does not end";
            r.PaginateNext();
        }
    }

    // The blocks of page as "number@x,y wxh", and its text lines.
    std::vector<std::string> Blocks(int page) {
        Hits().clear();
        r.RenderPage(page, true);
        std::vector<std::string> blocks;
        for (int32_t i = 0; i < r.PagePictureCount(); i++) {
            const PagePicture& b = r.PagePictureAt(i);
            blocks.push_back(std::to_string(b.number) + "@" + std::to_string(b.x) + "," +
                             std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
                             std::to_string(b.height));
        }
        return blocks;
    }
    std::vector<DrawnLine> Text(int page) {
        Hits().clear();
        r.RenderPage(page, true);
        return DrawnLines();
    }
};

std::string Picture(int number, const std::string& description = "") {
    return std::string("\x0B\x2B") + std::to_string(number) +
           (description.empty() ? "" : " " + description) + "\n";
}

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += "L" + std::to_string(i) + "\n";
    return text;
}

// Where a picture after some lines of text goes: its size fitted to the
// text area (never past twice its own), centred, half a line below the
// text, on the next page when what is left of this one is too short.
TEST(PictureBlock, PlacedFittedAndMovedOnAsThePageAllows) {
    struct Case {
        const char* what;
        int linesBefore;
        PictureSize size;
        int pages;
        int page;            // the page the block is on
        const char* block;   // as Blocks gives it
    } cases[] = {
        {"below two lines, enlarged to the text's width", 2, {50, 20}, 1, 1, "0@0,25 100x40"},
        {"wider than the text: fitted to its width", 0, {200, 100}, 1, 1, "0@0,0 100x50"},
        {"small: enlarged twice at most", 0, {10, 10}, 1, 1, "0@40,0 20x20"},
        {"too tall for what is left: the next page", 6, {100, 50}, 2, 2, "0@0,0 100x50"},
        {"just fits what is left", 5, {100, 40}, 1, 1, "0@0,55 100x40"},
        {"taller than a page: its own page, fitted", 3, {50, 400}, 2, 2, "0@43,0 13x100"},
        {"taller than an empty page: fitted there", 0, {50, 400}, 1, 1, "0@43,0 13x100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paged p(Lines(c.linesBefore) + Picture(0, "a lamp"), {c.size});
        p.Paginate();
        EXPECT_EQ(p.r.PageCount(), c.pages);
        EXPECT_EQ(p.Blocks(c.page), std::vector<std::string>{c.block});
        if (c.page > 1) {
            EXPECT_TRUE(p.Blocks(c.page - 1).empty());
        }
    }
}

// Text after a block goes on below it; the description is never drawn.
TEST(PictureBlock, TextFollowsBelowAndTheDescriptionIsNotDrawn) {
    Paged p("Above\n" + Picture(0, "hidden words") + "Below\n", {{40, 30}});
    p.Paginate();
    EXPECT_EQ(p.r.PageCount(), 1);
    EXPECT_EQ(p.Blocks(1), std::vector<std::string>{"0@10,15 80x60"});
    std::vector<DrawnLine> lines = p.Text(1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Above");
    EXPECT_EQ(lines[1].text, "Below");
    EXPECT_EQ(lines[1].y, 15 + 60 + 5);
}

// The caption's first line stays on the page of its picture: a block that
// would fit alone but not with the gap and a line below it starts the
// next page.
TEST(PictureBlock, CaptionIsKeptWithItsPicture) {
    std::string caption = "\x0B\x2C\x0B\x11The lamp\n";
    Paged alone(Lines(5) + Picture(0), {{100, 40}});
    alone.Paginate();
    EXPECT_EQ(alone.r.PageCount(), 1);
    Paged captioned(Lines(5) + Picture(0) + caption, {{100, 40}});
    captioned.Paginate();
    ASSERT_EQ(captioned.r.PageCount(), 2);
    EXPECT_EQ(captioned.Blocks(2), std::vector<std::string>{"0@0,0 100x40"});
    std::vector<DrawnLine> lines = captioned.Text(2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Thelamp");
    EXPECT_EQ(lines[0].y, 45);
    // A picture taller than a page leaves its caption's line on its page.
    Paged tall(Picture(0) + caption, {{100, 400}});
    tall.Paginate();
    EXPECT_EQ(tall.Blocks(1), std::vector<std::string>{"0@39,0 21x85"});
    lines = tall.Text(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].y, 90);
}

// The cover is the first page alone, as large as the page allows (past
// twice its size), centred both ways; the text begins on page 2.
TEST(PictureBlock, CoverIsTheFirstPageAlone) {
    std::string text = std::string("\x0B\x3C") + "0\n" + "Chapter one\n";
    Paged p(text, {{30, 20}}, 100, 120);
    p.Paginate();
    ASSERT_EQ(p.r.PageCount(), 2);
    EXPECT_EQ(p.Blocks(1), std::vector<std::string>{"0@0,26 100x67"});
    EXPECT_TRUE(p.Text(1).empty());
    EXPECT_EQ(p.Text(2)[0].text, "Chapterone");
    EXPECT_TRUE(p.Blocks(2).empty());
    // A book that is its cover alone has that one page.
    Paged only(std::string("\x0B\x3C") + "0\n", {{30, 20}});
    only.Paginate();
    EXPECT_EQ(only.r.PageCount(), 1);
}

// A picture line of a book that is not converted is text as it always was
// (the code skipped); a number the table does not hold shows the
// description as text instead of a block.
TEST(PictureBlock, OnlyConvertedBooksWithSizesGetBlocks) {
    Paged plain(Picture(0, "lamp"), {{50, 50}}, 100, 100, 0);
    plain.Paginate();
    EXPECT_TRUE(plain.Blocks(1).empty());
    std::vector<DrawnLine> lines = plain.Text(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "0lamp");

    for (std::vector<PictureSize> sizes : {std::vector<PictureSize>{}, {{50, 50}}}) {
        Paged missing(Picture(1, "a lamp"), sizes);
        missing.Paginate();
        EXPECT_TRUE(missing.Blocks(1).empty());
        lines = missing.Text(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "alamp");
    }
}

// The page table of a picture book is the same however it is reached: a
// page laid out from any entry ends where the table's next entry starts,
// and pictures wider than the page turn with it on rotation.
TEST(PictureBlock, PageTableIsTheSameFromAnyEntry) {
    std::string text;
    for (int i = 0; i < 12; i++) text += Lines(i % 4) + Picture(i % 3, "p") + "After\n";
    std::vector<PictureSize> sizes = {{100, 60}, {30, 500}, {10, 10}};
    Paged p(text, sizes, 100, 100);
    p.Paginate();
    ASSERT_GT(p.r.PageCount(), 6);
    Paged other(text, sizes, 100, 100);
    for (int32_t page = 1; page < p.r.PageCount(); page++) {
        int32_t end = 0;
        other.r.LayOutPageFrom(p.r.PageEntryAt(page), &end);
        EXPECT_EQ((uint32_t)end, p.r.PageEntryAt(page + 1) & PAGE_OFFSET_MASK) << page;
    }
    // Every picture is on some page, exactly once.
    int blocks = 0;
    for (int32_t page = 1; page <= p.r.PageCount(); page++) blocks += (int)p.Blocks(page).size();
    EXPECT_EQ(blocks, 12);
}

}  // namespace

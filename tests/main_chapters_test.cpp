// Up and Down in a converted book by the chapter marks of its text: the
// same pages as the page table where it holds every chapter, and every
// chapter past the CHAPTER_MAX that it holds, also from the reading loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codes.h"
#include "book/book.h"
#include "book/book_pack.h"
#include "display/display.h"
#include "layout/textrenderer.h"
#include "layout/textrenderer_probe.h"
#include "shell_fixture.h"
#include "test_keys.h"
#include "test_support.h"
#include "viewer/main.h"
#include "viewer/main_chapters.h"

namespace {

class Chapters : public ShellTest {
protected:
    TextRenderer* MakeRenderer(ITextStream* stream) {
        TextRenderer* renderer = new TextRenderer(&m_fonts, &m_display, stream);
        renderer->SetMargins(PageMargins{12, 12, 20, 12});
        renderer->SetLineSpace(1);
        return renderer;
    }
};

// A preface, then chapters of `lines` lines, each behind a chapter mark.
std::string ChapterText(int chapters, int lines) {
    std::string text = "A preface.\n";
    for (int c = 1; c <= chapters; c++) {
        text += "\x0b!Chapter " + std::to_string(c) + "\n";
        for (int i = 0; i < lines; i++) text += "Line " + std::to_string(i) + ".\n";
    }
    return text;
}

// The first line of the page, as the stream holds it.
std::string FirstLine(TextRenderer* r, int32_t page) {
    ITextStream* stream = r->Stream();
    int32_t saved = stream->Tell();
    stream->Seek(r->PageStart(page));
    char line[LINE_BUFFER_SIZE];
    std::string text = stream->ReadLine(line, sizeof line) ? line : "";
    stream->Seek(saved);
    return text.substr(0, text.find('\n'));
}

TEST_F(Chapters, StartsAreRightAfterEachMarkAtALineStart) {
    struct Case {
        std::string text;
        std::vector<int32_t> starts;
    } cases[] = {
        {"", {}},
        {"\x0b!one\n", {2}},
        {"a\n\x0b!b\nc \x0b!not a mark\n", {4}},
        {"a\n\x0b\x11\x0b!centred\n", {6}},     // after the line's other codes
        {"a\n\x0b\"\x0b!secondary\n", {}},      // a secondary mark ends the run
        {"a\n\x0b!\n\x0b!\x0b", {4, 7}},        // an escape that ends the text
        {"\x0b!" + std::string(LINE_BUFFER_SIZE, 'x') + "\x0b!inside a long line\n", {2}},
    };
    for (const Case& c : cases) {
        WriteFile("book.txt", c.text);
        NormalText stream("book.txt");
        stream.Seek(1);
        EXPECT_EQ(ChapterStartsOf(&stream), c.starts) << c.text.substr(0, 40);
        EXPECT_EQ(stream.Tell(), 1) << "the stream's place";
    }
}

// Where the page table holds every chapter, the text gives the same pages
// for every page of the book.
TEST_F(Chapters, TheTextLeadsWhereThePageTableDoes) {
    std::string text = "Page 1.\n";
    for (int page = 2; page <= 12; page++)
        text += std::string(page == 2 || page == 5 || page == 9 ? "\x0b!" : "\x0b\"") + "Page " +
                std::to_string(page) + ".\n";
    WriteFile("book.txt", text);
    NormalText stream("book.txt");
    TextRenderer* r = MakeRenderer(&stream);
    while (!r->Complete()) r->PaginateNext();
    ASSERT_EQ((std::vector<int32_t>{2, 5, 9}), ChapterList(*r));
    TextChapters chapters;
    for (int command : {CMD_PREV_CHAPTER, CMD_NEXT_CHAPTER}) {
        for (int32_t page = 1; page <= r->PageCount(); page++) {
            r->SetCurrentPage(page);
            EXPECT_EQ(ChapterPageInText(&chapters, r, command, page),
                      PageAfterCommand(r, command, page))
                << "command " << command << " on page " << page;
        }
    }
    delete r;
}

// 250 chapters of two pages: Down from page 1 reaches every one in turn, laying pages
// out on the way, where the page table stops at CHAPTER_MAX; Up goes back.
TEST_F(Chapters, DownAndUpReachChaptersPastThePageTable) {
    const int CHAPTERS = 250;
    WriteFile("book.txt", ChapterText(CHAPTERS, 80));
    NormalText stream("book.txt");
    TextRenderer* r = MakeRenderer(&stream);
    r->PaginateNext();
    TextChapters chapters;
    int32_t page = 1;
    std::vector<int32_t> firstPages;
    for (int c = 1; c <= CHAPTERS; c++) {
        page = ChapterPageInText(&chapters, r, CMD_NEXT_CHAPTER, page);
        ASSERT_EQ(FirstLine(r, page), "Chapter " + std::to_string(c)) << "page " << page;
        firstPages.push_back(page);
    }
    EXPECT_EQ(ChapterPageInText(&chapters, r, CMD_NEXT_CHAPTER, page), page) << "the last";
    while (!r->Complete()) r->PaginateNext();
    EXPECT_EQ(r->ChapterCount(), CHAPTER_MAX);
    // Up: inside a chapter to its first page, on it to the one before.
    int32_t inside = firstPages[229] + 1;
    ASSERT_LT(inside, firstPages[230]);
    EXPECT_EQ(ChapterPageInText(&chapters, r, CMD_PREV_CHAPTER, inside), firstPages[229]);
    EXPECT_EQ(ChapterPageInText(&chapters, r, CMD_PREV_CHAPTER, firstPages[229]),
              firstPages[228]);
    EXPECT_EQ(ChapterPageInText(&chapters, r, CMD_PREV_CHAPTER, r->PageCount()),
              firstPages[CHAPTERS - 1]);
    EXPECT_EQ(ChapterPageInText(&chapters, r, CMD_PREV_CHAPTER, firstPages[0]), firstPages[0]);
    EXPECT_EQ(ChapterPageInText(&chapters, r, CMD_PREV_CHAPTER, 1), 1) << "before chapter 1";
    delete r;
}

// The reading loop of a converted book goes by its text; a container book of
// the same text without the converter's codes keeps the page table's rule.
TEST_F(Chapters, TheReadingLoopGoesByTheTextOfAConvertedBook) {
    const int CHAPTERS = 210;
    std::string text = ChapterText(CHAPTERS, 80);
    for (bool converted : {true, false}) {
        SetUp();
        ContainerExtras extras;
        extras.textCodes = converted ? TEXT_CODES_CONVERTED : 0;
        std::string error;
        ASSERT_TRUE(WriteContainerBook("books/many.qbk", "Many", text, &error, &extras)) << error;
        // A finished first reading: the whole page table in the index.
        Book book("books/many.qbk");
        ASSERT_TRUE(book.Ok());
        ITextStream* stream = book.OpenStream();
        TextRenderer* r = MakeRenderer(stream);
        r->SetTextCodes(book.m_textCodes);
        while (!r->Complete()) r->PaginateNext();
        ASSERT_TRUE(r->SaveIndex("many.ind"));
        // End, then Up twice: the last chapter's first page, then the one
        // before; past chapter 200 the page table knows no chapter, and its
        // Up goes to chapter 200 and then 199.
        ASSERT_TRUE(PushKeyDown(SDLK_END, 1));
        ASSERT_TRUE(PushKeyDown(SDLK_UP, 2));
        ASSERT_TRUE(PushKeyDown(SDLK_q, 1));
        RunReader("books/many.qbk");
        EXPECT_EQ("8\n", m_out);
        TextRenderer* reopened = MakeRenderer(stream);
        ASSERT_TRUE(reopened->LoadIndex(fopen("many.ind", "rb")));
        EXPECT_EQ(FirstLine(reopened, reopened->CurrentPage()),
                  converted ? "Chapter 209" : "Chapter 199")
            << (converted ? "converted" : "not converted");
        delete reopened;
        delete r;
        delete stream;
    }
}

}  // namespace

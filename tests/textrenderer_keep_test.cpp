// Page breaking of converted text: space around headings and headings kept
// with the line after them, widows and orphans, no blank page before a
// chapter or at the end, and page tables that lay out the same however a
// page is reached. Fonts of 5 pixels a glyph, 10 rows in set 0 (20 and 30
// in sets 1 and 2), line space 0, no margins: a page of height 10 k holds
// k body lines, a body line of space is 10 rows and half of one 5.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "textrenderer_fixture.h"

namespace {

TestFontSpec Height(int height) {
    TestFontSpec spec;
    spec.height = height;
    return spec;
}

struct Kept {
    TestSlots fonts;
    Canvas display;
    StringStream stream;
    TextRenderer r;

    Kept(const std::string& text, int width, int height, uint32_t codes = TEXT_CODES_CONVERTED)
        : fonts(Height(10), Height(20), Height(30)),
          display(MakeCanvas(width, height)),
          stream(text),
          r(&fonts.slots, &display, &stream) {
        r.SetLineSpace(0);
        r.SetTextCodes(codes);
        RecordDrawing();
    }

    void Paginate() {
        for (int calls = 0; !r.Complete(); calls++) {
            ASSERT_LE(calls, stream.Length() + 2) << "pagination does not end";
            r.PaginateNext();
        }
    }

    // Each page as drawn: "y:text" for each line, joined by spaces.
    std::vector<std::string> Pages() {
        std::vector<std::string> pages;
        for (int page = 1; page <= r.PageCount(); page++) {
            Hits().clear();
            r.RenderPage(page, true);
            std::string shown;
            for (const DrawnLine& line : DrawnLines())
                shown += (shown.empty() ? "" : " ") + std::to_string(line.y) + ":" + line.text;
            pages.push_back(shown);
        }
        return pages;
    }
};

// A heading line in the converter's form.
std::string H(const std::string& text) {
    return "\x0B(\x0B\x11" + text + "\n";
}

// A paragraph of lines words named name1, name2...: on a page 12 pixels
// wide each two-glyph word takes a line of its own.
std::string P(const std::string& name, int lines) {
    std::string text;
    for (int i = 1; i <= lines; i++)
        text += name + std::to_string(i) + (i < lines ? " " : "\n");
    return text;
}

using PageList = std::vector<std::string>;

struct PageCase {
    const char* what;
    std::string text;
    int height;
    PageList pages;
};

void ExpectPages(const PageCase* cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const PageCase& c = cases[i];
        Kept k(c.text, 12, c.height);
        k.Paginate();
        EXPECT_EQ(k.Pages(), c.pages) << c.what;
    }
}

TEST(HeadingKeep, SpaceAroundHeadings) {
    const PageCase cases[] = {
        {"a line of space above, half a line below", P("A", 1) + H("H") + P("B", 1), 100,
         {"0:A1 20:H 35:B1"}},
        {"none above at the top of the page", H("H") + P("B", 2), 100, {"0:H 15:B1 25:B2"}},
        {"a run of headings shares one space above and one below",
         P("A", 1) + H("H") + H("G") + P("B", 1), 100, {"0:A1 20:H 30:G 45:B1"}},
        {"a blank line before the heading is its space", P("A", 1) + "\n" + H("H") + P("B", 1),
         100, {"0:A1 20:H 35:B1"}},
        {"a blank line after the heading is its space", P("A", 1) + H("H") + "\n" + P("B", 1),
         100, {"0:A1 20:H 40:B1"}},
        {"a heading of a larger size is measured in its own lines",
         P("A", 1) + "\x0B(\x0B\x11\x0B\x17H\n" + P("B", 1), 100, {"0:A1 20:H 45:B1"}},
    };
    ExpectPages(cases, sizeof cases / sizeof cases[0]);
}

TEST(HeadingKeep, HeadingNeverEndsAPage) {
    const PageCase cases[] = {
        {"a heading that would end the page starts the next with its line",
         P("A", 3) + H("H") + P("B", 1), 50, {"0:A1 10:A2 20:A3", "0:H 15:B1"}},
        {"the run of headings moves together", P("A", 3) + H("H") + H("G") + P("B", 1), 60,
         {"0:A1 10:A2 20:A3", "0:H 10:G 25:B1"}},
        {"it stays when the first two lines of a long paragraph fit",
         P("A", 1) + H("H") + P("B", 6), 55, {"0:A1 20:H 35:B1 45:B2", "0:B3 10:B4 20:B5 30:B6"}},
        {"it moves when a paragraph of three lines would be broken",
         P("A", 1) + H("H") + P("B", 3), 55, {"0:A1", "0:H 15:B1 25:B2 35:B3"}},
        {"the space above counts: a heading it pushes off the page moves",
         P("A", 3) + H("H") + "\x0B!" + P("C", 1), 40, {"0:A1 10:A2 20:A3", "0:H", "0:C1"}},
        {"a heading before a chapter mark may end its page",
         P("A", 3) + H("H") + "\x0B!" + P("C", 1), 50, {"0:A1 10:A2 20:A3 40:H", "0:C1"}},
        {"and so may the last heading of the text", P("A", 3) + H("H"), 50,
         {"0:A1 10:A2 20:A3 40:H"}},
        {"a heading at the top of a page too short for its line still takes it",
         H("H") + P("B", 2), 10, {"0:H", "0:B1", "0:B2"}},
        {"a run too long to share a page with its line goes on from the top",
         P("A", 1) + H("H") + H("G") + H("F") + P("B", 1), 30, {"0:A1", "0:H 10:G 20:F", "0:B1"}},
    };
    ExpectPages(cases, sizeof cases / sizeof cases[0]);
}

// The rule: two lines of a paragraph at least on either side of a break. A
// widow takes a second line with it; a paragraph that would leave one line
// at the foot (two or three lines long, or an orphan) moves whole; at the
// top of a page a line is always taken.
TEST(WidowsAndOrphans, PageBreaksInsideAParagraph) {
    const PageCase cases[] = {
        {"a widow takes a second line over", P("X", 1) + P("A", 4), 40,
         {"0:X1 10:A1 20:A2", "0:A3 10:A4"}},
        {"an orphan moves with its paragraph", P("X", 3) + P("A", 4), 40,
         {"0:X1 10:X2 20:X3", "0:A1 10:A2 20:A3 30:A4"}},
        {"two lines never part", P("X", 3) + P("A", 2), 40, {"0:X1 10:X2 20:X3", "0:A1 10:A2"}},
        {"three lines never part", P("X", 2) + P("A", 3), 40, {"0:X1 10:X2", "0:A1 10:A2 20:A3"}},
        {"a break with two lines each side stands", P("X", 1) + P("A", 5), 40,
         {"0:X1 10:A1 20:A2 30:A3", "0:A4 10:A5"}},
        {"a paragraph longer than the page keeps its widow company", P("A", 4), 30,
         {"0:A1 10:A2", "0:A3 10:A4"}},
        {"a continued paragraph breaks again by the same rule", P("A", 7), 30,
         {"0:A1 10:A2 20:A3", "0:A4 10:A5", "0:A6 10:A7"}},
        {"a page of one line takes one line", P("A", 2), 10, {"0:A1", "0:A2"}},
        {"a page of two lines takes one of three", P("A", 3), 20, {"0:A1", "0:A2 10:A3"}},
    };
    ExpectPages(cases, sizeof cases / sizeof cases[0]);
}

TEST(BlankPages, NoEmptyPageBeforeAChapterOrAtTheEnd) {
    const PageCase cases[] = {
        {"a page that fills just before a chapter is followed by the chapter",
         P("A", 2) + "\x0B!" + P("C", 1), 20, {"0:A1 10:A2", "0:C1"}},
        {"as is one that fills before blank lines and a chapter",
         P("A", 2) + "\n\n\x0B!" + P("C", 1), 20, {"0:A1 10:A2", "0:C1"}},
        {"blank lines take no room at the top of a page", P("A", 2) + "\n \t\n" + P("B", 1), 20,
         {"0:A1 10:A2", "0:B1"}},
        {"a text ending with a full page has no empty page after it", P("A", 2), 20,
         {"0:A1 10:A2"}},
        {"nor one ending in blank lines and marks", P("A", 2) + "\n\x0B!\n\x0B\"\n", 20,
         {"0:A1 10:A2"}},
        {"a mark mid-page still ends the page", P("A", 1) + "\x0B!" + P("C", 1), 100,
         {"0:A1", "0:C1"}},
    };
    ExpectPages(cases, sizeof cases / sizeof cases[0]);
}

TEST(BlankPages, ChaptersAreRecordedOnTheirOwnPages) {
    Kept k(P("A", 2) + "\x0B!" + P("C", 1) + "\x0B!" + P("D", 1) + "\x0B!\n", 12, 20);
    k.Paginate();
    ASSERT_EQ(k.r.PageCount(), 3);
    EXPECT_EQ(ChapterList(k.r), (std::vector<int32_t>{2, 3}));
    // The same text without the converter's codes keeps its empty page.
    Kept plain(P("A", 2) + "\x0B!" + P("C", 1), 12, 20, 0);
    plain.Paginate();
    EXPECT_EQ(plain.Pages(), (PageList{"0:A1 10:A2", "", "0:C1"}));
}

TEST(HeadingKeep, WithoutConvertedTextTheHeadingCodeIsOnlySkipped) {
    Kept plain(P("A", 3) + H("H") + P("B", 1), 12, 40, 0);
    plain.Paginate();
    EXPECT_EQ(plain.Pages(), (PageList{"0:A1 10:A2 20:A3 30:H", "0:B1"}));
}

// A book of every kind of line: paragraphs of one to six lines, headings
// alone and in runs, blank lines and chapter marks, with words of six
// glyphs named by kind, paragraph and line, each on a line of its own on a
// page 36 pixels wide.
std::string MixedBook() {
    std::string text;
    for (int n = 0; n < 60; n++) {
        char word[8];
        if (n % 11 == 5) text += "\x0B!";
        if (n % 7 == 3 || n % 13 == 4) {
            snprintf(word, sizeof word, "H%03d00", n);
            text += H(word);
            continue;
        }
        if (n % 17 == 9) text += "\n";
        int lines = 1 + (n * 5) % 6;
        for (int i = 1; i <= lines; i++) {
            snprintf(word, sizeof word, "P%03d%02d", n, i);
            text += std::string(word) + (i < lines ? " " : "\n");
        }
    }
    return text;
}

TEST(KeptPages, EveryPageKeepsTheRules) {
    for (int height : {20, 30, 40, 55, 70, 100}) {
        SCOPED_TRACE(height);
        Kept k(MixedBook(), 36, height);
        k.Paginate();
        std::vector<std::vector<std::string>> words;  // the words drawn on each page
        for (int page = 1; page <= k.r.PageCount(); page++) {
            Hits().clear();
            k.r.RenderPage(page, true);
            words.emplace_back();
            for (const DrawnLine& line : DrawnLines())
                words.back().push_back(line.text);
            ASSERT_FALSE(words.back().empty()) << "page " << page << " is empty";
        }
        for (size_t page = 0; page + 1 < words.size(); page++) {
            const std::string& last = words[page].back();
            const std::string& next = words[page + 1].front();
            // A heading ends a page only before a chapter, or where the page
            // holds nothing else but headings.
            bool onlyHeadings = true;
            for (const std::string& w : words[page])
                onlyHeadings = onlyHeadings && w[0] == 'H';
            if (last[0] == 'H' && next[0] != 'H' && !onlyHeadings) {
                int n = atoi(last.substr(1, 3).c_str());
                EXPECT_EQ(n % 11, 4) << "a heading ends page " << page + 1 << ": " << last;
            }
            // A paragraph broken by the page keeps two lines on either side,
            // unless it opens the page and the page had room for no more.
            if (last[0] == 'P' && next[0] == 'P' && last.substr(0, 4) == next.substr(0, 4)) {
                int before = 0, after = 0;
                for (const std::string& w : words[page])
                    before += w.substr(0, 4) == last.substr(0, 4);
                for (const std::string& w : words[page + 1])
                    after += w.substr(0, 4) == last.substr(0, 4);
                bool pageIsThePart = before == static_cast<int>(words[page].size());
                if (height >= 30) {
                    EXPECT_GE(after, 2) << "a widow on page " << page + 2;
                }
                if (!pageIsThePart) {
                    EXPECT_GE(before, 2) << "an orphan on page " << page + 1;
                }
            }
        }
    }
}

TEST(KeptPages, EveryWayToAPageBreaksItTheSame) {
    for (int height : {20, 30, 55, 100}) {
        SCOPED_TRACE(height);
        Kept k(MixedBook(), 36, height);
        k.Paginate();
        int32_t count = k.r.PageCount();
        ASSERT_GT(count, 2);
        std::vector<PageEntry> table = PageEntries(k.r);
        std::vector<int32_t> chapters = ChapterList(k.r);
        ASSERT_FALSE(chapters.empty());
        // Saved and loaded, the index gives the same table and chapters.
        TempDir dir;
        std::string path = dir.File("mixed.ind");
        ASSERT_TRUE(k.r.SaveIndex(path.c_str()));
        Kept loaded(MixedBook(), 36, height);
        ASSERT_TRUE(loaded.r.LoadIndex(fopen(path.c_str(), "rb")));
        EXPECT_EQ(PageEntries(loaded.r), table);
        EXPECT_EQ(ChapterList(loaded.r), chapters);
        EXPECT_EQ(loaded.Pages(), k.Pages());
        // Drawn, each page ends where the next begins, and the last one at
        // the end of the text.
        for (int32_t page = 1; page <= count; page++) {
            bool more = k.r.RenderPage(page, true);
            EXPECT_EQ(more, page < count) << page;
            if (more) {
                EXPECT_EQ(static_cast<uint32_t>(k.stream.Tell()), table[page] & PAGE_OFFSET_MASK)
                    << page;
            }
        }
        // A page started alone from its entry lays out as in the table.
        Kept scratch(MixedBook(), 36, height);
        for (int32_t page = 1; page <= count; page++) {
            int32_t end = 0;
            bool more = scratch.r.LayOutPageFrom(table[page - 1], &end);
            EXPECT_EQ(more, page < count) << page;
            if (more) {
                EXPECT_EQ(static_cast<uint32_t>(end), table[page] & PAGE_OFFSET_MASK) << page;
            }
        }
        // Paginating again from the start gives the same table.
        k.r.Relayout();
        k.Paginate();
        EXPECT_EQ(PageEntries(k.r), table);
        EXPECT_EQ(ChapterList(k.r), chapters);
    }
}

}  // namespace

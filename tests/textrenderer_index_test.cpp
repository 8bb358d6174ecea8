// The page index file: its exact bytes, what invalidates it, restoring a
// book from it, and files that are damaged or hostile.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <functional>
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

std::string I32(int32_t v) {
    std::string out;
    for (int i = 0; i < 4; i++)
        out += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return out;
}

std::string BookText() {
    std::string text;
    for (int c = 0; c < 4; c++) {
        text += "\x0B!Chapter " + std::to_string(c) +
                "\n\x0B\x17"
                "Big words here\n";
        for (int i = 0; i < 6; i++)
            text += "line " + std::to_string(i) + " of text\n";
        text += "\x0B\"mark\n";
    }
    return text;
}

struct Indexed {
    TestSlots fonts;
    Canvas display;
    StringStream stream;
    TextRenderer r;

    explicit Indexed(const std::string& text = BookText(), int width = 100, int height = 40)
        : fonts(Height(10), Height(20), Height(30)),
          display(MakeCanvas(width, height)),
          stream(text),
          r(&fonts.slots, &display, &stream) {
        r.SetLineSpace(2);
        r.SetMargins(PageMargins{3, 4, 1, 2});
    }

    void Paginate() {
        while (!r.Complete())
            r.PaginateNext();
    }

    bool Load(const std::string& path) {
        FILE* f = fopen(path.c_str(), "rb");
        return r.LoadIndex(f);
    }

    void ChangeMargins(int32_t left, int32_t right, int32_t top, int32_t bottom) {
        PageMargins m = r.Margins();
        r.SetMargins(PageMargins{m.left + left, m.right + right, m.top + top, m.bottom + bottom});
    }

    std::vector<PageEntry> Table() const { return PageEntries(r); }
};

// Everything LoadIndex may change, to show that a rejected file changed
// nothing.
struct Snapshot {
    std::vector<PageEntry> table;
    int32_t pageCount, capacity, currentPage, chapterCount, markCount;
    bool complete;
    std::vector<int32_t> chapters;

    explicit Snapshot(const TextRenderer& r)
        : table(PageEntries(r)),
          pageCount(r.PageCount()),
          capacity(TextRendererProbe::PageCapacity(r)),
          currentPage(r.CurrentPage()),
          chapterCount(r.ChapterCount()),
          markCount(r.SecondaryMarkCount()),
          complete(r.Complete()),
          chapters(ChapterList(r)) {}
    bool operator==(const Snapshot& o) const {
        return table == o.table && pageCount == o.pageCount && capacity == o.capacity &&
               currentPage == o.currentPage && chapterCount == o.chapterCount &&
               markCount == o.markCount && complete == o.complete && chapters == o.chapters;
    }
};

std::string Names(const TestSlots& fonts) {
    std::string out;
    for (int i = 0; i < FONT_SLOT_COUNT; i++) {
        std::string name = fonts.slots[i]->name;
        out += static_cast<char>(name.size()) + name;
    }
    return out;
}

TEST(IndexSave, OneBookPageHasAnEmptyTable) {
    TempDir dir;
    Indexed b("just one line\n");
    b.Paginate();
    ASSERT_EQ(b.r.PageCount(), 1);
    ASSERT_TRUE(b.r.SaveIndex(dir.File("one.ind").c_str()));
    std::string expected = I32(2) + Names(b.fonts) + I32(100 - 4 - 3) + I32(40 - 2 - 1) + I32(2) +
                           I32(3) + I32(1) + I32(1) + I32(0);
    EXPECT_EQ(ReadFileOr(dir.File("one.ind")), expected);
    EXPECT_FALSE(ReadFile(dir.File("one.ind.tmp"), &expected));
}

TEST(IndexSave, StyleAndDeltaWords) {
    struct Case {
        std::vector<PageEntry> table;
        std::string words;
    };
    const Case cases[] = {
        // Offsets 0, 1500 and 3100, the third page in font set 1.
        {{0, 1500, 3100 | 0x01000000}, std::string("\xDC\x05\x01\xFF\x40\x06", 6)},
        // Back to the default style: the style word 00 FF.
        {{0, 100 | 0x01000000, 200}, std::string("\x01\xFF\x64\x00\x00\xFF\x64\x00", 8)},
        // All in the default style: two bytes a page.
        {{0, 10, 20, 65279 + 20}, std::string("\x0A\x00\x0A\x00\xFF\xFE", 6)},
        // A font index of 4 or more sets bit 31.
        {{0, 5 | 0x80000000}, std::string("\x80\xFF\x05\x00", 4)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Indexed b(std::string(70000, 'x'));
        TextRendererProbe::SetCompleteTable(b.r, c.table);
        ASSERT_TRUE(b.r.SaveIndex(dir.File("b.ind").c_str()));
        std::string bytes = ReadFileOr(dir.File("b.ind"));
        ASSERT_GE(bytes.size(), c.words.size());
        EXPECT_EQ(bytes.substr(bytes.size() - c.words.size()), c.words);
        Indexed fresh(std::string(70000, 'x'));
        ASSERT_TRUE(fresh.Load(dir.File("b.ind")));
        EXPECT_EQ(fresh.Table(), c.table);
        EXPECT_EQ(TextRendererProbe::PageCapacity(fresh.r),
                  static_cast<int32_t>(c.table.size()) + 2);
    }
}

TEST(IndexSave, IncompleteOrUnrepresentableTablesAreNotWritten) {
    TempDir dir;
    std::string path = dir.File("b.ind");
    ASSERT_TRUE(WriteFile(path, "old"));
    Indexed b(std::string(70000, 'x'));
    EXPECT_FALSE(b.r.SaveIndex(path.c_str()));  // not complete
    TextRendererProbe::SetCompleteTable(b.r,
                                        {0, 65280});  // a delta word would read as a style word
    EXPECT_FALSE(b.r.SaveIndex(path.c_str()));
    TextRendererProbe::SetCompleteTable(b.r, {0, 65279});
    b.fonts.slots[3] = MakeTestFont(std::string(32, 'n').c_str(), Height(10));
    EXPECT_FALSE(b.r.SaveIndex(path.c_str()));
    EXPECT_EQ(ReadFileOr(path), "old");
    b.fonts.slots[3] = MakeTestFont(std::string(31, 'n').c_str(), Height(10));
    EXPECT_TRUE(b.r.SaveIndex(path.c_str()));
    Indexed fresh(std::string(70000, 'x'));
    fresh.fonts.slots[3] = b.fonts.slots[3];
    EXPECT_TRUE(fresh.Load(path));
}

TEST(IndexSave, UnwritablePathIsReportedAsDone) {
    Indexed b;
    b.Paginate();
    EXPECT_TRUE(b.r.SaveIndex("/nonexistent-dir/x/b.ind"));
}

// The index was once written through the fixed name NAME.ind.tmp: a link
// planted there made the save overwrite the file it pointed to. Neither it
// nor a link at the index's own name is followed now.
TEST(IndexSave, PlantedLinksAreNotWrittenThrough) {
    TempDir dir;
    std::string victim = dir.File("victim"), path = dir.File("b.ind");
    ASSERT_TRUE(WriteFile(victim, "precious"));
    ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
    Indexed b;
    b.Paginate();
    ASSERT_TRUE(b.r.SaveIndex(path.c_str()));
    EXPECT_EQ(ReadFileOr(victim), "precious");
    Indexed fresh;
    EXPECT_TRUE(fresh.Load(path));

    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    ASSERT_TRUE(b.r.SaveIndex(path.c_str()));
    EXPECT_EQ(ReadFileOr(victim), "precious");
    EXPECT_TRUE(fresh.Load(path));
}

TEST(IndexLoad, RestoresPagesChaptersAndCurrentPage) {
    TempDir dir;
    Indexed b;
    b.Paginate();
    ASSERT_GT(b.r.PageCount(), 8);
    ASSERT_EQ(b.r.ChapterCount(), 4);
    ASSERT_EQ(b.r.SecondaryMarkCount(), 4);
    RecordDrawing();
    b.r.RenderPage(7, true);
    ASSERT_TRUE(b.r.SaveIndex(dir.File("b.ind").c_str()));

    Indexed fresh;
    ASSERT_TRUE(fresh.Load(dir.File("b.ind")));
    EXPECT_TRUE(fresh.r.Complete());
    EXPECT_EQ(fresh.r.CurrentPage(), 7);
    EXPECT_EQ(fresh.Table(), b.Table());
    EXPECT_EQ(fresh.r.ChapterCount(), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(fresh.r.ChapterPage(i + 1), b.r.ChapterPage(i + 1));
    EXPECT_EQ(fresh.r.CurrentChapter(), b.r.CurrentChapter());
    EXPECT_EQ(fresh.r.SecondaryMarkCount(), 0);
    int32_t count = fresh.r.PageCount();
    EXPECT_EQ(fresh.r.PaginateNext(), count);
    // The restored table lays the pages out as pagination did.
    for (int page = 1; page < count; page++) {
        EXPECT_TRUE(fresh.r.RenderPage(page, true));
        EXPECT_EQ(static_cast<uint32_t>(fresh.stream.Tell()),
                  fresh.r.PageEntryAt(page + 1) & PAGE_OFFSET_MASK);
    }
}

TEST(IndexLoad, GeometryAndFontChangesInvalidateTheFile) {
    TempDir dir;
    std::string path = dir.File("b.ind");
    {
        Indexed b;
        b.Paginate();
        ASSERT_TRUE(b.r.SaveIndex(path.c_str()));
    }
    Font* other = MakeTestFont("other.font", Height(10));
    struct Case {
        const char* what;
        std::function<void(Indexed&)> change;
        bool loads;
        const char* message;
    };
    std::vector<Case> cases = {
        {"nothing", [](Indexed&) {}, true, ""},
        {"alignment", [](Indexed& b) { b.r.SetAlignMode(ALIGN_JUSTIFIED); }, true, ""},
        {"colours", [](Indexed& b) { b.r.SetColours(0x123456, 0x654321); }, true, ""},
        {"left margin", [](Indexed& b) { b.ChangeMargins(1, 0, 0, 0); }, false, ""},
        {"right margin", [](Indexed& b) { b.ChangeMargins(0, 1, 0, 0); }, false, ""},
        {"top margin", [](Indexed& b) { b.ChangeMargins(0, 0, 1, 0); }, false, ""},
        {"bottom margin", [](Indexed& b) { b.ChangeMargins(0, 0, 0, 1); }, false, ""},
        {"line space", [](Indexed& b) { b.r.SetLineSpace(b.r.LineSpace() + 1); }, false, ""},
        {"orientation",
         [](Indexed& b) {
             b.display = MakeCanvas(40, 100);
             b.r.Relayout();
         },
         false, ""},
        {"empty slot", [](Indexed& b) { b.fonts.slots[6] = nullptr; }, false, "empty font\n"},
    };
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        cases.push_back({"font", [slot, other](Indexed& b) { b.fonts.slots[slot] = other; }, false,
                         "font mismatch\n"});
    }
    for (const Case& c : cases) {
        Indexed b;
        c.change(b);
        Snapshot before(b.r);
        testing::internal::CaptureStderr();
        bool loaded = b.Load(path);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.loads) << c.what;
        EXPECT_EQ(err, c.message) << c.what;
        if (!loaded) {
            EXPECT_TRUE(Snapshot(b.r) == before) << c.what;
        }
    }
}

// A valid index of the book, its parts located so that tests can damage
// them: the offset of the page count and of the page table.
struct ValidIndex {
    std::string bytes;
    size_t counts;  // page count; the chapter count follows
    size_t table;
};

ValidIndex MakeValidIndex(const TempDir& dir) {
    Indexed b;
    b.Paginate();
    std::string path = dir.File("valid.ind");
    b.r.SaveIndex(path.c_str());
    ValidIndex v;
    v.bytes = ReadFileOr(path);
    v.counts = 4 + Names(b.fonts).size() + 20;
    v.table = v.counts + 8 + 4 * b.r.ChapterCount();
    return v;
}

// Names compare byte for byte over their stored length: a stored name that
// holds the font's name, a NUL and more is another name.
TEST(IndexLoad, NameWithANulInsideIsAMismatch) {
    TempDir dir;
    ValidIndex v = MakeValidIndex(dir);
    std::string bytes = v.bytes;
    uint8_t length = static_cast<uint8_t>(bytes[4]);
    bytes[4] = static_cast<char>(length + 2);
    bytes.insert(5 + length, std::string("\0x", 2));
    std::string path = dir.File("nul.ind");
    ASSERT_TRUE(WriteFile(path, bytes));
    Indexed b;
    Snapshot before(b.r);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(b.Load(path));
    EXPECT_EQ("font mismatch\n", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(Snapshot(b.r) == before);
}

TEST(IndexLoad, DamagedFilesAreRejectedAndChangeNothing) {
    TempDir dir;
    ValidIndex v = MakeValidIndex(dir);
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t n = 0; n < v.bytes.size(); n++) {
        files.push_back({"cut at " + std::to_string(n), v.bytes.substr(0, n)});
    }
    auto with = [&](size_t at, const std::string& part) {
        std::string b = v.bytes;
        b.replace(at, part.size(), part);
        return b;
    };
    std::string longName =
        v.bytes.substr(0, 4) + static_cast<char>(32) + std::string(32, 'f') + v.bytes.substr(4);
    files.push_back({"name of 32 bytes", longName});
    files.push_back({"version", with(0, I32(3))});
    files.push_back({"page count 0", with(v.counts, I32(0))});
    files.push_back({"page count -5", with(v.counts, I32(-5))});
    files.push_back({"page count huge", with(v.counts, I32(1 << 30))});
    files.push_back({"page count past the file", with(v.counts, I32(1000))});
    files.push_back({"chapter count 201", with(v.counts + 4, I32(201))});
    files.push_back({"chapter count -1", with(v.counts + 4, I32(-1))});
    files.push_back({"chapter page 0", with(v.counts + 8, I32(0))});
    files.push_back({"chapter past the end", with(v.counts + 8, I32(1000))});
    files.push_back({"delta 0", with(v.table, std::string("\x00\x00", 2))});
    files.push_back({"style set 3", with(v.table, std::string("\x03\xFF", 2))});
    files.push_back({"style align 3", with(v.table, std::string("\x0C\xFF", 2))});
    files.push_back({"style words in a row", with(v.table, std::string("\x01\xFF\x01\xFF", 4))});
    files.push_back({"offset past the text", with(v.table, std::string("\xF0\xFE", 2))});
    for (const auto& f : files) {
        std::string path = dir.File("bad.ind");
        ASSERT_TRUE(WriteFile(path, f.second));
        Indexed b;
        b.r.PaginateNext();
        b.r.PaginateNext();
        ASSERT_EQ(ChapterList(b.r), std::vector<int32_t>{2});  // the mark the text opens with
        Snapshot before(b.r);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(b.Load(path)) << f.first;
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Snapshot(b.r) == before) << f.first;
    }
}

TEST(IndexLoad, OffsetsBeyondTheStreamAreRejected) {
    TempDir dir;
    ValidIndex v = MakeValidIndex(dir);
    std::string path = dir.File("v.ind");
    ASSERT_TRUE(WriteFile(path, v.bytes));
    Indexed shorter(BookText().substr(0, BookText().size() / 2));
    EXPECT_FALSE(shorter.Load(path));
    Indexed same;
    EXPECT_TRUE(same.Load(path));
}

TEST(IndexLoad, CurrentPageIsKeptWithinTheBook) {
    TempDir dir;
    ValidIndex v = MakeValidIndex(dir);
    const int32_t stored[] = {-4, 0, 2, 999};
    for (int32_t page : stored) {
        std::string bytes = v.bytes;
        bytes.replace(v.counts - 4, 4, I32(page));
        std::string path = dir.File("p.ind");
        ASSERT_TRUE(WriteFile(path, bytes));
        Indexed b;
        ASSERT_TRUE(b.Load(path));
        int32_t expected = page < 1 ? 1 : page > b.r.PageCount() ? b.r.PageCount() : page;
        EXPECT_EQ(b.r.CurrentPage(), expected);
    }
}

}  // namespace

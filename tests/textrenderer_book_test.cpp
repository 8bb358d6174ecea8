// Whole books: random texts in random geometries are paginated, every page
// is drawn again from its entry, and the same book read as plain text, as
// a PalmDoc database and as a container book gives the same index file.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_pack.h"
#include "test_support.h"
#include "textrenderer_fixture.h"

namespace {

int Pick(std::mt19937& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

std::string RandomWord(std::mt19937& rng) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int length = Pick(rng, 0, 14) == 0 ? Pick(rng, 20, 120) : Pick(rng, 1, 10);
    std::string word;
    for (int i = 0; i < length; i++) {
        int kind = Pick(rng, 0, 30);
        if (kind == 0 && i > 0) {
            word += '-';
        } else if (kind == 1) {
            word += static_cast<char>(Pick(rng, 1, 8));  // font switch
        } else {
            word += letters[Pick(rng, 0, sizeof letters - 2)];
        }
    }
    return word;
}

// Lines of words with hyphens, font switches, double spaces, first-line
// tabs, empty lines and runs of control codes, marks included.
std::string RandomText(std::mt19937& rng) {
    static const char codes[] = {1, 2, 16, 17, 18, 22, 23, 24, 33, 34, 5, 40};
    std::string text;
    int lines = Pick(rng, 1, 60);
    for (int l = 0; l < lines; l++) {
        int kind = Pick(rng, 0, 9);
        if (kind == 0) {
            text += "\n";
            continue;
        }
        if (kind == 1) {
            for (int c = Pick(rng, 1, 3); c > 0; c--) {
                text += CTRL_ESCAPE;
                text += codes[Pick(rng, 0, sizeof codes - 1)];
            }
        }
        if (kind == 2) text += '\t';
        for (int w = Pick(rng, 0, 25); w > 0; w--) {
            text += RandomWord(rng);
            text += Pick(rng, 0, 8) == 0 ? "  " : " ";
        }
        text += RandomWord(rng);
        if (l + 1 < lines || Pick(rng, 0, 1)) text += '\n';
    }
    return text;
}

TestFontSpec RandomFont(std::mt19937& rng) {
    TestFontSpec spec;
    spec.height = Pick(rng, 5, 30);
    spec.spaceWidth = Pick(rng, 1, 9);
    spec.width = spec.spaceWidth;
    spec.spacing = Pick(rng, -2, 2);
    for (char c = 33; c < 127; c++) {
        if (Pick(rng, 0, 2) == 0) spec.widths[c] = Pick(rng, 1, 9);
    }
    return spec;
}

struct Geometry {
    int width, height, left, right, top, bottom, lineSpace, align;
};

Geometry RandomGeometry(std::mt19937& rng) {
    Geometry g;
    g.width = Pick(rng, 10, 250);
    g.height = Pick(rng, 5, 250);
    int margin = Pick(rng, 0, 9) == 0 ? 200 : 30;
    g.left = Pick(rng, 0, margin);
    g.right = Pick(rng, 0, margin);
    g.top = Pick(rng, 0, margin);
    g.bottom = Pick(rng, 0, margin);
    g.lineSpace = Pick(rng, 0, 8);
    g.align = Pick(rng, 0, 1) ? ALIGN_JUSTIFIED : 0;
    return g;
}

// The glyphs a reader must see, in order: every printable byte but the
// control codes at the start of each line.
std::string VisibleGlyphs(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == CTRL_ESCAPE)
            i += 2;
        for (; i < text.size() && text[i] != '\n'; i++) {
            if (text[i] > 32 && text[i] < 127) out += text[i];
        }
        i++;
    }
    return out;
}

struct Reader {
    Canvas display;
    TextRenderer r;

    Reader(FontSlots* fonts, ITextStream* stream, const Geometry& g)
        : display(MakeCanvas(g.width, g.height)), r(fonts, &display, stream) {
        r.SetMargins(PageMargins{g.left, g.right, g.top, g.bottom});
        r.SetLineSpace(g.lineSpace);
        r.SetAlignMode(g.align);
    }
};

// Paginates, then draws every page from its entry: each ends where the
// next begins, in the style that its entry records, and together they show
// every glyph once.
void CheckBook(const Geometry& g, FontSlots* fonts, ITextStream* stream, const std::string& text,
               const std::string& indexPath) {
    Reader reader(fonts, stream, g);
    TextRenderer& r = reader.r;
    for (int calls = 0; !r.Complete(); calls++) {
        ASSERT_LE(calls, stream->Length() + 2);
        r.PaginateNext();
    }
    std::string seen;
    for (int page = 1; page <= r.PageCount(); page++) {
        Hits().clear();
        bool more = r.RenderPage(page, true);
        for (const GlyphHit& h : Hits()) {
            if (h.ch != ' ') seen += h.ch;
        }
        ASSERT_EQ(more, page < r.PageCount()) << "page " << page;
        if (!more) break;
        PageEntry next = r.PageEntryAt(page + 1);
        ASSERT_EQ(static_cast<uint32_t>(stream->Tell()), next & PAGE_OFFSET_MASK)
            << "page " << page;
        StyleState expected = TextRendererProbe::UnpackEntry(r, next);
        const StyleState& drawn = TextRendererProbe::DrawStyle(r);
        EXPECT_EQ(drawn.fontSet, expected.fontSet) << "page " << page;
        EXPECT_EQ(drawn.align, expected.align) << "page " << page;
        EXPECT_EQ(drawn.fontIndex, expected.fontIndex) << "page " << page;
        EXPECT_EQ(drawn.indent, expected.indent) << "page " << page;
    }
    EXPECT_EQ(seen, VisibleGlyphs(text));
    EXPECT_TRUE(r.SaveIndex(indexPath.c_str()));
}

TEST(WholeBook, PagesReproduceAndEveryStreamGivesTheSameIndex) {
    TempDir dir;
    RecordDrawing();
    for (unsigned seed = 1; seed <= 60; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::string text = RandomText(rng);
        Geometry g = RandomGeometry(rng);
        std::string prefix = "s" + std::to_string(seed) + "_";
        TestSlots fonts(RandomFont(rng), RandomFont(rng), RandomFont(rng), prefix.c_str());

        std::string plain = dir.File(prefix + "book.txt");
        ASSERT_TRUE(WriteFile(plain, text));
        std::string database, error;
        PalmDocOptions options;
        options.name = "book";
        options.compress = seed % 2 == 0;
        ASSERT_TRUE(BuildPalmDoc(text, options, &database, &error)) << error;
        std::string palm = dir.File(prefix + "book.pdb");
        ASSERT_TRUE(WriteFile(palm, database));
        std::string container = dir.File(prefix + "book.qbk");
        ASSERT_TRUE(WriteContainerBook(container.c_str(), "Book", text, &error)) << error;

        NormalText plainStream(plain.c_str());
        CheckBook(g, &fonts.slots, &plainStream, text, dir.File("plain.ind"));
        PalmText palmStream(palm.c_str());
        ASSERT_EQ(palmStream.Length(), static_cast<int>(text.size()));
        CheckBook(g, &fonts.slots, &palmStream, text, dir.File("palm.ind"));
        Book book(container.c_str());
        ASSERT_TRUE(book.Ok());
        std::unique_ptr<ITextStream> bookStream(book.OpenStream());
        CheckBook(g, &fonts.slots, bookStream.get(), text, dir.File("container.ind"));

        std::string index = ReadFileOr(dir.File("plain.ind"));
        ASSERT_FALSE(index.empty());
        EXPECT_EQ(ReadFileOr(dir.File("palm.ind")), index);
        EXPECT_EQ(ReadFileOr(dir.File("container.ind")), index);

        // The index loads back into a renderer over the same geometry.
        NormalText again(plain.c_str());
        Reader fresh(&fonts.slots, &again, g);
        FILE* f = fopen(dir.File("plain.ind").c_str(), "rb");
        EXPECT_TRUE(fresh.r.LoadIndex(f));
    }
}

}  // namespace

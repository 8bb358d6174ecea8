// Chapters of converted books: a mark for every chapter of the contents,
// the headings of a book without contents, the spine's non-linear items
// after the linear ones, and a picture's description in its place.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "book/book_contents.h"
#include "import/html.h"
#include "import/import.h"
#include "import/text_builder.h"
#include "test_support.h"
#include "zip_fixture.h"

namespace {

// The text after each chapter mark, to the end of its line.
std::vector<std::string> MarkedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; (at = text.find("\x0B!", at)) != std::string::npos; at += 2) {
        size_t start = at + 2;
        while (start + 1 < text.size() && text[start] == '\x0B') start += 2;
        lines.push_back(text.substr(start, text.find('\n', start) - start));
    }
    return lines;
}

// The line each entry of the contents a packed book carries leads to,
// without its codes and font switches.
std::vector<std::string> LinesLedTo(const ImportedBook& book) {
    const std::string& text = book.text;
    std::vector<std::string> lines;
    for (const ContentsEntry& entry : ContentsFromLabels(book.contents, text).entries) {
        size_t at = (size_t)entry.position;
        while (at + 1 < text.size() && text[at] == '\x0B') at += 2;
        lines.push_back(CleanLabel(text.substr(at, text.find('\n', at) - at)));
    }
    return lines;
}

bool Import(const std::string& bytes, ImportFormat format, ImportedBook* book) {
    std::string error;
    bool ok = ImportBookData((const uint8_t*)bytes.data(), bytes.size(), format, book, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

struct Document {
    std::string id;
    std::string body;
    const char* linear;  // the itemref's linear attribute, or null
    std::string properties = "";
};

// An EPUB 3 book of the documents in spine order with a navigation
// document listing links (label, href); nav, when given a linear value,
// stands in the spine too.
std::string Epub(const std::vector<Document>& documents,
                 const std::vector<std::pair<std::string, std::string>>& links,
                 const char* navLinear = nullptr) {
    std::string manifest, spine, nav;
    std::vector<std::pair<std::string, std::string>> entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version='1.0'?><container "
         "xmlns='urn:oasis:names:tc:opendocument:xmlns:container'><rootfiles><rootfile "
         "full-path='OPS/book.opf' media-type='application/oebps-package+xml'/></rootfiles>"
         "</container>"}};
    for (const Document& d : documents) {
        manifest += "<item id='" + d.id + "' href='" + d.id +
                    ".xhtml' media-type='application/xhtml+xml'/>";
        spine += "<itemref idref='" + d.id + "'" +
                 (d.linear ? std::string(" linear='") + d.linear + "'" : "") + "/>";
        entries.push_back({"OPS/" + d.id + ".xhtml",
                           "<html xmlns='http://www.w3.org/1999/xhtml'><head><title>" + d.id +
                               " title</title></head><body>" + d.body + "</body></html>"});
    }
    manifest += "<item id='nav' href='nav.xhtml' media-type='application/xhtml+xml' "
                "properties='nav'/>";
    if (navLinear) spine += std::string("<itemref idref='nav' linear='") + navLinear + "'/>";
    for (const auto& link : links)
        nav += "<li><a href='" + link.second + "'>" + link.first + "</a></li>";
    entries.push_back({"OPS/nav.xhtml",
                       "<html xmlns='http://www.w3.org/1999/xhtml' "
                       "xmlns:epub='http://www.idpf.org/2007/ops'><body><nav epub:type='toc'>"
                       "<ol>" + nav + "</ol></nav></body></html>"});
    entries.push_back({"OPS/book.opf",
                       "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' "
                       "version='3.0'><metadata xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                       "<dc:title>Book</dc:title></metadata><manifest>" + manifest +
                           "</manifest><spine>" + spine + "</spine></package>"});
    return MakeZip(entries);
}

// A picture book: after its front matter, chapters that hold only a
// heading and a picture, every one an entry of the contents. Each starts a
// page of its own, and the contents lead to each (when only some had a
// mark, every entry past the last mark led to that mark's chapter).
TEST(Chapters, EveryContentsEntryOfAPictureBookIsMarked) {
    const int CHAPTERS = 22;
    std::vector<Document> documents = {{"front", "<p>For my daughter.</p>", nullptr}};
    std::vector<std::pair<std::string, std::string>> links = {{"Front", "front.xhtml"}};
    for (int i = 1; i <= CHAPTERS; i++) {
        std::string id = "p" + std::to_string(i);
        documents.push_back({id, "<h2>The fox, page " + std::to_string(i) +
                                     "</h2><img src='fox.png' alt=''/>", nullptr});
        links.push_back({"Page " + std::to_string(i), id + ".xhtml"});
    }
    ImportedBook book;
    ASSERT_TRUE(Import(Epub(documents, links), IMPORT_EPUB, &book));
    std::vector<std::string> marked = MarkedLines(book.text);
    ASSERT_EQ(marked.size(), (size_t)CHAPTERS);
    std::vector<std::string> pages;
    for (int i = 1; i <= CHAPTERS; i++) pages.push_back("The fox, page " + std::to_string(i));
    EXPECT_EQ(marked, pages);
    // Each entry of the contents leads to its own page.
    pages.insert(pages.begin(), "For my daughter.");
    EXPECT_EQ(LinesLedTo(book), pages);
}

// Entries of the contents that lead to an id the document lacks begin their
// chapter at the document's start; one that leads to a hidden element
// begins it with the text after it; one whose id is there, at its element.
TEST(Chapters, ContentsEntriesBeginTheirChapterWhereverTheyLead) {
    std::vector<Document> documents = {
        {"c1", "<p>One.</p>", nullptr},
        {"c2", "<p>Two, whose anchor went astray.</p>", nullptr},
        {"c3", "<p>Before three.</p><span id='hid' hidden='hidden'>x</span><p>Three.</p>", nullptr},
        {"c4", "<p>Before four.</p><h2 id=\"here\">Four</h2><p>After.</p>", nullptr},
        {"c5", "<p>Before five.</p><h2 id=bare>Five</h2><p>x</p><h2 ID='up'>Six</h2><p>y</p>",
         nullptr},
    };
    std::vector<std::pair<std::string, std::string>> links = {
        {"One", "c1.xhtml"},      {"Two", "c2.xhtml#gone"}, {"Three", "c3.xhtml#hid"},
        {"Four", "c4.xhtml#here"}, {"Five", "c5.xhtml#bare"}, {"Six", "c5.xhtml#up"}};
    ImportedBook book;
    ASSERT_TRUE(Import(Epub(documents, links), IMPORT_EPUB, &book));
    EXPECT_EQ(MarkedLines(book.text), (std::vector<std::string>{"Two, whose anchor went astray.",
                                                                "Three.", "Four", "Five", "Six"}));
}

// A single HTML document without contents: chapters at its h1 when it has
// more than one, else at its h2 (a guide whose h1 is the whole's title).
TEST(Chapters, HtmlChaptersAreItsH1ElseItsH2) {
    struct Case {
        const char* body;
        std::vector<std::string> marked;
    } cases[] = {
        {"<h1>One</h1><p>a</p><h2>One.1</h2><p>b</p><h1>Two</h1><p>c</p>", {"Two"}},
        {"<h1>Guide</h1><p>intro</p><h2>Install</h2><p>a</p><h2>Use</h2><p>b</p>",
         {"Install", "Use"}},
        {"<p>intro</p><H2 class='x'>Install</H2><p>a</p><h2\n>Use</h2><p>b</p>",
         {"Install", "Use"}},
        {"<p>intro</p><h10>not a heading</h10><h1x>nor this</h1x><h3>Deep</h3><p>a</p>", {}},
    };
    for (const Case& c : cases) {
        std::string html = std::string("<html><body>") + c.body + "</body></html>";
        ImportedBook book;
        ASSERT_TRUE(Import(html, IMPORT_HTML, &book)) << c.body;
        std::vector<std::string> marked = MarkedLines(book.text);
        for (std::string& line : marked) line = CleanLabel(line);  // without font switches
        EXPECT_EQ(marked, c.marked) << c.body;
    }
}

// Documents in memory without contents (a MOBI without its NCX, an old
// MOBI cut into pieces) count their h1 together: one each is a chapter each.
TEST(Chapters, DocumentsWithoutContentsCountTheirH1Together) {
    struct Case {
        std::vector<HtmlDocument> documents;
        std::vector<std::string> marked;
    } cases[] = {
        {{{"a.html", "<h1>One</h1><p>a</p><h2>One.1</h2><p>b</p>"},
          {"b.html", "<h1>Two</h1><p>c</p><h2>Two.1</h2><p>d</p>"}},
         {"Two"}},
        {{{"a.html", "<h1>Guide</h1><p>a</p><h2>Install</h2><p>b</p>"},
          {"b.html", "<h2>Use</h2><p>c</p>"}},
         {"Install", "Use"}},
    };
    for (const Case& c : cases) {
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ConvertHtmlBook(c.documents, "", {}, &book, &error)) << error;
        std::vector<std::string> marked = MarkedLines(book.text);
        for (std::string& line : marked) line = CleanLabel(line);
        EXPECT_EQ(marked, c.marked) << c.documents[0].bytes;
    }
}

// A guide whose h1 is its title and whose chapters are its h2, as an HTML
// page and as an old MOBI without contents (made once with calibre from
// tests/import/fixtures/guide.html: its headings are bold runs in a larger
// font, its chapters apart by page breaks): the same three chapters.
TEST(Chapters, AGuideWithoutContentsHasItsH2ForChapters) {
    const std::vector<std::string> CHAPTERS = {"Εγκατάσταση", "Χρήση", "Αφαίρεση"};
    for (const char* name : {"guide.html", "guide.mobi"}) {
        std::string bytes;
        ASSERT_TRUE(ReadFile(std::string(QUILLO_SOURCE_DIR "/tests/import/fixtures/") + name,
                             &bytes));
        ImportedBook book;
        ASSERT_TRUE(Import(bytes, IMPORT_NONE, &book)) << name;
        std::vector<std::string> marked = MarkedLines(book.text);
        for (std::string& line : marked) line = CleanLabel(line);
        EXPECT_EQ(marked, CHAPTERS) << name;
    }
}

TEST(Chapters, ChapterHeadingOfCountsStartTagsOnly) {
    struct Case {
        const char* markup;
        const char* heading;
    } cases[] = {
        {"<h1>a</h1><h1 id=x>b</h1>", "h1"},
        {"<H1>a</H1>\n<h1\tclass='c'>b</h1>", "h1"},
        {"<h1>a</h1><h2>b</h2><h2>c</h2>", "h2"},
        {"</h1></h1><h10><h1x>", "h2"},
        {"<h1", "h2"},  // cut in its name
        {"", "h2"},
    };
    for (const Case& c : cases) {
        std::string markup = c.markup;
        EXPECT_STREQ(ChapterHeadingOf((const uint8_t*)markup.data(), markup.size()), c.heading)
            << c.markup;
    }
}

// Non-linear spine items follow the linear ones, each a chapter with an
// entry of the contents (its own, moved to the end, or the document's
// title); the navigation document is the contents and is not repeated.
TEST(Chapters, NonLinearSpineItemsFollowAsChapters) {
    std::vector<Document> documents = {
        {"c1", "<h1>Start</h1><p>The guide begins.</p>", nullptr},
        {"tr", "<p>La guida, tradotta.</p>", "no"},
        {"c2", "<h1>End</h1><p>The guide ends.</p>", "yes"},
        {"notes", "<p>A note reached by a link.</p>", "no"},
    };
    std::vector<std::pair<std::string, std::string>> links = {
        {"Start", "c1.xhtml"}, {"Translation", "tr.xhtml"}, {"End", "c2.xhtml"}};
    ImportedBook book;
    ASSERT_TRUE(Import(Epub(documents, links, "no"), IMPORT_EPUB, &book));
    std::string text = book.text;
    size_t start = text.find("The guide begins."), end = text.find("The guide ends.");
    size_t translated = text.find("La guida"), note = text.find("A note reached");
    ASSERT_NE(note, std::string::npos) << text;
    EXPECT_LT(start, end);
    EXPECT_LT(end, translated);
    EXPECT_LT(translated, note);
    EXPECT_EQ(text.find("Translation"), std::string::npos) << "the navigation document shown";
    EXPECT_EQ(MarkedLines(text), (std::vector<std::string>{"End", "La guida, tradotta.",
                                                           "A note reached by a link."}));
    EXPECT_EQ(book.contents,
              (std::vector<std::string>{"Start", "End", "Translation", "notes title"}));
    EXPECT_TRUE(book.dropped.empty());
    EXPECT_EQ(LinesLedTo(book), (std::vector<std::string>{"Start", "End", "La guida, tradotta.",
                                                          "A note reached by a link."}));
}

// A spine of non-linear items only is still a book.
TEST(Chapters, ABookOfNonLinearItemsOnlyReads) {
    ImportedBook book;
    ASSERT_TRUE(Import(Epub({{"a", "<p>Only this.</p>", "no"}}, {}), IMPORT_EPUB, &book));
    EXPECT_EQ(book.text, "Only this.\n");
}

// A description is bracketed once: DocBook's admonition pictures bring
// their own brackets ("[Note]", "[Σημείωση]").
TEST(Chapters, PictureDescriptionsAreBracketedOnce) {
    struct Case {
        const char* alt;
        const char* shown;
    } cases[] = {
        {"Note", "[Note]"},
        {"[Σημείωση]", "[Σημείωση]"},
        {"  [Tip] ", "[Tip]"},
        {"[", "[[]"},
        {"]", "[]]"},
        {"[]", "[]"},
        {" \t", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureLabel(c.alt), c.shown) << c.alt;
        std::string html = std::string("<html><body><p>x <img src='n.png' alt='") + c.alt +
                           "'/> y</p></body></html>";
        ImportedBook book;
        ASSERT_TRUE(Import(html, IMPORT_HTML, &book));
        std::string expected = *c.shown ? std::string("x ") + c.shown + " y\n" : "x y\n";
        EXPECT_EQ(book.text, expected) << c.alt;
        std::string fb2 = std::string(
                              "<?xml version='1.0' encoding='utf-8'?><FictionBook "
                              "xmlns='http://www.gribuser.ru/xml/fictionbook/2.0' "
                              "xmlns:l='http://www.w3.org/1999/xlink'><body><section><p>x "
                              "<image l:href='#n' alt='") +
                          c.alt + "'/> y</p></section></body></FictionBook>";
        ImportedBook fromFb2;
        ASSERT_TRUE(Import(fb2, IMPORT_FB2, &fromFb2));
        EXPECT_EQ(fromFb2.text, expected) << c.alt;
    }
}

}  // namespace

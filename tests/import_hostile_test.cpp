// Books made to cost time or memory out of proportion: each converts with
// the text it holds, or is refused with one line. No test here times
// anything (bench/hostile-bench.sh measures); each checks the outcome, and
// under the old quadratic paths each would not finish within the suite's
// time limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile_books.h"
#include "import/css.h"
#include "import/html.h"
#include "import/import.h"
#include "import/text_builder.h"

namespace {

bool Convert(const std::string& bytes, ImportFormat format, ImportedBook* book,
             std::string* error) {
    return ImportBookData((const uint8_t*)bytes.data(), bytes.size(), format, book, error);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The text of a long word: the word itself, cut into lines that each keep
// to the bound, in the fixed font in pre, every line of it preformatted.
void ExpectWordInLines(const std::string& text, size_t bytes, bool fixed, const char* what) {
    std::string word;
    size_t lines = 0;
    for (const std::string& line : Lines(text)) {
        ASSERT_LE(line.size() + 1, TEXT_LINE_MAX) << what;
        std::string body = line;
        if (fixed) {
            ASSERT_EQ(body.compare(0, 3, "\x0B\x29\x04"), 0) << what << ": line " << lines;
            ASSERT_EQ(body.back(), '\x01') << what;
            body = body.substr(3, body.size() - 4);
        }
        ASSERT_EQ(body.find_first_not_of('w'), std::string::npos) << what << ": line " << lines;
        word += body;
        lines++;
    }
    EXPECT_EQ(word.size(), bytes) << what;
    EXPECT_GE(lines, bytes / TEXT_LINE_MAX) << what;
}

TEST(HostileBooks, LongWordsConvertInLinesInEveryFormat) {
    const size_t WORD = 3 << 20;  // 700 lines: the rescanning builder took hours
    struct Case {
        const char* what;
        std::string bytes;
        ImportFormat format;
        bool fixed;
    } cases[] = {
        {"EPUB paragraph", HostileEpub({HugeWordHtml(WORD, false)}), IMPORT_EPUB, false},
        {"EPUB pre", HostileEpub({HugeWordHtml(WORD, true)}), IMPORT_EPUB, true},
        {"HTML paragraph", HugeWordHtml(WORD, false), IMPORT_HTML, false},
        {"FB2 paragraph",
         "<FictionBook><body><section><p>" + std::string(WORD, 'w') +
             "</p></section></body></FictionBook>",
         IMPORT_FB2, false},
    };
    for (const Case& c : cases) {
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(Convert(c.bytes, c.format, &book, &error)) << c.what << ": " << error;
        ExpectWordInLines(book.text, WORD, c.fixed, c.what);
    }
}

TEST(HostileBooks, AWordPastTheTextBoundIsRefused) {
    // One paragraph longer than the most a page index addresses leaves no
    // text before it: the book is refused, as one with no text.
    ImportedBook book;
    std::string error;
    EXPECT_FALSE(Convert(HostileEpub({HugeWordHtml(TEXT_MAX + 1, false)}), IMPORT_EPUB, &book,
                         &error));
    EXPECT_EQ(error, "the book has no text");
    EXPECT_TRUE(book.text.empty());
}

TEST(HostileBooks, UnclosedParagraphsEachMakeALine) {
    std::string html = UnclosedParagraphsHtml(8 << 20);
    size_t paragraphs = 0;
    for (size_t at = 0; (at = html.find("<p>", at)) != std::string::npos; at += 3) paragraphs++;
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(HostileEpub({html}), IMPORT_EPUB, &book, &error)) << error;
    std::vector<std::string> lines = Lines(book.text);
    ASSERT_EQ(lines.size(), paragraphs);
    const std::string words = "word word word word word word word";
    EXPECT_EQ(lines.front(), words);
    for (size_t i = 1; i < lines.size(); i++) ASSERT_EQ(lines[i], "\t" + words) << i;
    EXPECT_FALSE(book.truncated);
}

TEST(HostileBooks, TopLevelContentAfterTheRootIsLeftOut) {
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(AfterTheRootHtml(8 << 20), IMPORT_HTML, &book, &error)) << error;
    EXPECT_EQ(book.text, "a\n");
}

TEST(HostileBooks, ManyRulesAgainstManyIdsConvert) {
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(UniversalRulesHtml(CSS_RULES_MAX, 50000), IMPORT_HTML, &book, &error))
        << error;
    std::vector<std::string> lines = Lines(book.text);
    ASSERT_EQ(lines.size(), 50000u);
    EXPECT_EQ(lines[0], "w");
    EXPECT_EQ(lines[49999], "\tw");
}

TEST(HostileBooks, StyleRulesAreCountedPerBook) {
    // A thousand linked sheets of 20,000 rules each keep 20,000 rules in
    // all: the first sheet's italics apply, a last sheet's bold does not.
    std::string epub = LinkedSheetsEpub(1000, CSS_RULES_MAX);
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(epub, IMPORT_EPUB, &book, &error)) << error;
    EXPECT_EQ(book.text, "\x02styled\x01\n");

    CssRuleBudget rules;
    StyleSheet first(&rules), second(&rules);
    first.Add("p { font-style: italic } .a, .b { font-weight: bold }");
    EXPECT_EQ(first.RuleCount(), 3u);
    rules.left = 1;
    second.Add("p { font-family: monospace } div { display: none }");
    EXPECT_EQ(second.RuleCount(), 1u);
    EXPECT_EQ(rules.left, 0u);
    EXPECT_EQ(second.Match("p", "", "").monospace, 1);
    EXPECT_EQ(second.Match("div", "", "").display, CSS_DISPLAY_UNSET);
}

TEST(HostileBooks, XmlWithoutARootIsReadAsHtmlAndFreed) {
    // The package file or the NCX holds no element: each is tried as
    // HTML too; the sanitizer build checks that neither try leaks.
    ImportedBook book;
    std::string error;
    EXPECT_FALSE(Convert(RootlessEpub(true), IMPORT_EPUB, &book, &error));
    EXPECT_EQ(error, "damaged EPUB book (the package file is not XML)");
    ASSERT_TRUE(Convert(RootlessEpub(false), IMPORT_EPUB, &book, &error)) << error;
    EXPECT_EQ(book.text, "text\n");
    EXPECT_TRUE(book.contents.empty());
}

// What the stream must look ahead at, or hold back, to give the text the
// whole document gave: the head's sheets for the html element, a <sup>'s
// first nodes, notes moved after their document, content after </html>.
TEST(HtmlStream, LooksAheadAsFarAsTheTextNeeds) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<html><head><style>html{font-style:italic}</style></head><body><p>a</p><p>b</p>"
         "</body></html>",
         "\x02" "a\x01\n\t\x02" "b\x01\n"},
        {"<html><head><style>.n{font-weight:bold}</style></head><body class='n'><p>a<sup>1</sup>"
         " b<sup> * </sup> c<sup>x<!----><!----><!----><!----><!----><!----><!----><!----><!---->"
         "<!----><!----><!----><!----><!----><!---->2</sup> d<sup>a long sentence</sup></p>"
         "</body></html>",
         "\x03" "a[1] b[ * ] c[x2] da long sentence\x01\n"},
        {"<p>a<sup><!----><!----><!----><!----><!----><!----><!----><!----><!----><!----><!---->"
         "<!----><!----><!----><!----><!---->1</sup></p>",
         "a1\n"},
        {"<p>a<a epub:type='noteref' href='#n'>1</a></p><aside epub:type='footnote' id='n'>"
         "<p>note <span epub:type='footnote'>inner</span></p></aside><p>b</p>",
         "a[1]\n\tb\nnote inner\n"},
        {"<html><body><p>a</p></body></html><p>after the end</p>", "a\n\tafter the end\n"},
        {"<table><tr><td>a</td><td><span><span>b</span></span></td></tr></table>", "a | b\n"},
        // One text node that the parser reports in two pieces, a UTF-8
        // sequence cut between them: decoded as the whole node.
        {"h<\xE1</\x83\x83\x83\x83\x83" "head><<<sup>align:c>\t\t\t!)\t\tem",
         "h<\xE1\x83\x83\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "head><<align:c> !) em\n"},
    };
    for (const Case& c : cases) {
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(Convert(c.html, IMPORT_HTML, &book, &error)) << c.html << ": " << error;
        EXPECT_EQ(book.text, c.text) << c.html;
    }
}

}  // namespace

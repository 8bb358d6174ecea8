// The markup a book sets apart, kept apart in the viewer's text: code and
// preformatted lines, lists in their own markers and depths, tables a line
// a row, page markers, line numbers and note labels, ruby, and the
// headings of old MOBI books. Each case is a small document of its own,
// HTML (as EPUB, MOBI and AZW3 books reach the converter), FB2, or a MOBI
// made here from markup.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "import/fb2_reader.h"
#include "import/html.h"
#include "import/import.h"
#include "import/mobi_reader.h"
#include "import/text_builder.h"
#include "mobi_huff_book.h"

namespace {

// Line-start codes and switch bytes, spelled out for the expectations.
#define CHAPTER "\x0B\x21"
// Each code is a literal of its own, which matters beside text: the compiler reads a hex escape
// before it joins neighbouring literals, so FIXED "ab" stays the switch byte followed by "ab".
// Written as one literal, the escape would swallow the hex digits a and b.
#define CENTRE "\x0B\x11"
// The two sizes tell heading levels apart: SIZE2 is an h1, SIZE1 an h2, and an h3 has no size code
// but a BOLD run closed by NORMAL.
#define SIZE1 "\x0B\x17"
#define SIZE2 "\x0B\x18"
// The indent is a state: INDENT_ON is written where the text first moves in and holds until
// INDENT_OFF opens the first line back at the margin. The DEPTH codes below belong to single
// lines, so each line two or more steps in repeats its own.
#define INDENT_ON "\x0B\x02"
#define INDENT_OFF "\x0B\x01"
// Where line-start codes meet, their order is fixed, and the expectations compare bytes: CHAPTER,
// then HEADING, CENTRE and a size, with font switches such as BOLD last.
#define HEADING "\x0B\x28"
// Stands on every non-blank preformatted line, unlike ITEM, which goes on the first line of an
// item only.
#define PRE "\x0B\x29"
#define ITEM "\x0B\x2A"
#define DEPTH2 "\x0B\x37"
#define DEPTH3 "\x0B\x38"
#define DEPTH4 "\x0B\x39"
#define NORMAL "\x01"
#define BOLD "\x03"
#define FIXED "\x04"
// The space belongs to the marker, so an expectation puts the item's text straight after it.
#define BULLET "\xE2\x80\xA2 "
#define CIRCLE "\xE2\x97\xA6 "
#define SQUARE "\xE2\x96\xAA "

// Converts body as the single document a.html, so entries of toc must point to "a.html" or
// "a.html#id". The default contents name just the top of the document, and the text then starts
// without a CHAPTER code.
std::string Html(const std::string& body, const std::string& css = "",
                 const std::vector<HtmlTocEntry>& toc = {{"x", 0, "a.html"}}) {
    std::vector<HtmlDocument> documents{{"a.html", "<html><body>" + body + "</body></html>"}};
    ImportedBook book;
    std::string error;
    // A check that does not stop the test: the ASSERT forms return without a value and cannot be
    // used in a function that returns a string. After a failure the caller still compares whatever
    // text there is.
    EXPECT_TRUE(ConvertHtmlBook(documents, css, toc, &book, &error)) << error;
    return book.text;
}

// One row of a table of cases. The pointers must not be null, as html and css become std::string
// in the call to Html; a row without a style sheet gives "".
struct Case {
    const char* what;
    const char* html;
    const char* css;
    const char* text;
};

// Runs every row even after one fails, and names the failing row by its what. The expected text is
// a C string and ends at its first zero byte, so it cannot hold one.
void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(Html(c.html, c.css), c.text) << c.what;
}

// The counter and the marker are separate: an item without a marker still counts, so the item
// after it shows 2. Numbers outside a style's range fall back to decimal: from start -1 a letter
// list gives -1, 0, a, and a Roman list gives MMMCMXCIX for 3999, then 4000.
TEST(ImportMarkup, ListsTakeTheMarkersTheirStyleAsksFor) {
    // ITEM comes with the marker: lines without one, as in a plain nav list, carry neither. In the
    // letter case start 3 gives C, value 26 gives Z, and the next item counts on from there to 27,
    // which is AA.
    ExpectCases({
        {"a contents list without markers keeps its own numbers, once",
         "<ol style='list-style-type: none'><li>1. Introduction</li><li>2. Use</li></ol>", "",
         "1. Introduction\n2. Use\n"},
        {"the lists of a nav are contents: no markers, unless a sheet asks for them",
         "<nav><ol><li>Preface</li><li>1. Introduction<ol><li>1.1 Use</li></ol></li></ol></nav>"
         "<nav><ol class='n'><li>x</li></ol></nav>",
         ".n { list-style-type: decimal }",
         "Preface\n1. Introduction\n" INDENT_ON "1.1 Use\n" INDENT_OFF ITEM "1. x\n"},
        {"a class of the sheet, and the shorthand",
         "<ol class='toc'><li>a</li></ol>"
         "<ul class='sq'><li>b</li></ul>",
         ".toc { list-style: none } .sq { list-style: square inside }", "a\n" ITEM SQUARE "b\n"},
        {"type letters, start and value",
         "<ol type='A' start='3'><li>a</li><li value='26'>b</li>"
         "<li>c</li></ol>",
         "", ITEM "C. a\n" ITEM "Z. b\n" ITEM "AA. c\n"},
        {"Roman numerals to 3999, then decimal",
         "<ol type='I' start='3999'><li>a</li><li>b</li></ol><ol type='i' "
         "start='4'><li>c</li></ol>",
         "", ITEM "MMMCMXCIX. a\n" ITEM "4000. b\n" ITEM "iv. c\n"},
        {"letters cannot count to zero or below: decimal",
         "<ol style='list-style-type: lower-alpha' start='-1'><li>a</li><li>b</li><li>c</li></ol>",
         "", ITEM "-1. a\n" ITEM "0. b\n" ITEM "a. c\n"},
        {"an item's own style, Greek and leading zeros",
         "<ol><li style='list-style-type: lower-greek'>a</li><li>b</li></ol>"
         "<ol style='list-style-type: decimal-leading-zero'><li>c</li></ol>",
         "", ITEM "\xCE\xB1. a\n" ITEM "2. b\n" ITEM "01. c\n"},
        {"every item counts, whatever its marker",
         "<ol><li style='list-style: none'>a</li><li>b</li></ol>", "", "a\n" ITEM "2. b\n"},
        {"a start past what a counter holds is clamped",
         "<ol start='99999999999999'><li>a</li></ol>", "", ITEM "1000000000. a\n"},
        {"bullets by depth: disc, circle, square; a typed list",
         "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul><ul "
         "type='circle'><li>d</li></ul>",
         "",
         ITEM BULLET "a\n" INDENT_ON ITEM CIRCLE "b\n" DEPTH2 ITEM SQUARE
                     "c\n" INDENT_OFF ITEM CIRCLE "d\n"},
        {"an item's paragraphs: the marker and the code on the first line only",
         "<ul><li><p>a</p><p>b</p></li></ul>", "", ITEM BULLET "a\nb\n"},
    });
}

// Six lists inside each other, numbered from level 0. Levels 4 and 5 both come out as DEPTH4, the
// deepest step, and the marker stays a square from level 2 on.
TEST(ImportMarkup, DeepNestingKeepsItsIndentUpToFourSteps) {
    std::string html;
    // Leaves each item open, so that the next list falls inside it; the second loop closes all
    // six.
    for (int level = 0; level < 6; level++)
        html += "<ul><li>l" + std::to_string(level);
    for (int level = 0; level < 6; level++)
        html += "</li></ul>";
    // Quotes use the same depth codes as lists: two of them give DEPTH2. The indent is still on
    // from the lists, so q has no INDENT_ON, and INDENT_OFF waits for the paragraph after it.
    html += "<blockquote><blockquote><p>q</p></blockquote></blockquote><p>after</p>";
    EXPECT_EQ(Html(html),
              ITEM BULLET "l0\n" INDENT_ON ITEM CIRCLE "l1\n" DEPTH2 ITEM SQUARE
                          "l2\n" DEPTH3 ITEM SQUARE "l3\n" DEPTH4 ITEM SQUARE
                          "l4\n" DEPTH4 ITEM SQUARE "l5\n" DEPTH2 "q\n" INDENT_OFF "after\n");
}

// FIXED and NORMAL are written anew on each line, so a line can be shown without the one before
// it; a blank line has no codes at all. Tabs count from the line's own start: "ab" ends at column
// 2, so its tab becomes six spaces to reach column 8.
TEST(ImportMarkup, PreformattedLinesKeepTheirSpacesAndSayWhatTheyAre) {
    // In running text, white space collapses even inside code, and the space after the closing tag
    // is written before the switch back to NORMAL, hence "ls -l " with its space inside the fixed
    // run.
    ExpectCases({
        {"every line, leading spaces kept, a tab to the next stop of eight, blank lines kept",
         "<pre>  a  b\n\tc\nab\td\n\n e</pre><p>after</p>", "",
         PRE FIXED "  a  b" NORMAL "\n" PRE FIXED "        c" NORMAL "\n" PRE FIXED
                   "ab      d" NORMAL "\n\n" PRE FIXED " e" NORMAL "\nafter\n"},
        {"a code element shown as a block, a block that keeps its white space",
         "<code style='display: block'>x  = 1</code><div class='src'>  y</div>",
         ".src { white-space: pre; font-family: monospace }",
         PRE FIXED "x  = 1" NORMAL "\n" PRE FIXED "  y" NORMAL "\n"},
        {"inline code stays in its line, never preformatted", "<p>run <code>ls  -l</code> now</p>",
         "", "run " FIXED "ls -l " NORMAL "now\n"},
        {"code in a heading takes the heading's font",
         "<h2>The <code>ls</code> tool</h2><h3>Using <tt>cp</tt></h3>", "",
         HEADING CENTRE SIZE1 "The ls tool\n" HEADING CENTRE BOLD "Using cp" NORMAL "\n"},
    });
}

// Within a row, the ends of paragraphs, breaks, lists and inner tables turn into a space or a bar,
// never a line end. A pre in a cell loses its PRE code and its double spaces but keeps the fixed
// font.
TEST(ImportMarkup, TablesAreALineARowWithTheirParagraphs) {
    ExpectCases({
        {"paragraphs and breaks of a cell stay on the row's line",
         "<table><tr><td><p>a</p><p>b</p></td><td>c<br/>d</td></tr><tr><td><div>e</div></td>"
         "<td><ul><li>f</li></ul></td></tr></table><p>after</p>",
         "", "a b | c d\ne | f\nafter\n"},
        {"a table in a cell joins the row",
         "<table><tr><td>x</td><td><table><tr><td>y</td>"
         "<td>z</td></tr></table></td></tr></table>",
         "", "x | y | z\n"},
        {"a preformatted cell is not a block of code",
         "<table><tr><td><pre>p  q</pre></td>"
         "<td>r</td></tr></table>",
         "", FIXED "p q " NORMAL "| r\n"},
    });
}

TEST(ImportMarkup, PageMarkersLineNumbersAndNoteLabels) {
    ExpectCases({
        {"print page markers go, with their numbers",
         "<p>one <span epub:type='pagebreak' id='p3' title='3'>3</span>two"
         "<a epub:type='pagebreak' id='p4'></a> three</p><div role='doc-pagebreak'>5</div>"
         "<p>four</p>",
         "", "one two three\n\tfour\n"},
        {"floated or placed line numbers go; a floated drop cap stays",
         "<p>To be, or not to be<span class='ln'>10</span></p><p>That is<span "
         "style='position: absolute'>[12]</span> the question</p><p><span "
         "class='cap'>W</span>hether "
         "<span class='ln'>tis</span> nobler</p><p>in <span>15</span> mind</p>",
         ".ln { float: right } .cap { float: left }",
         "To be, or not to be\n\tThat is the question\n\tWhether tis nobler\n\tin 15 mind\n"},
        {"print page numbers in the margin go; a floated I is a drop cap",
         "<p>a<span class='pagenum'><a id='Page_12'></a>[Pg 12]</span> b<span class='pagenum'>"
         "[p. xii]</span> c</p><p><span class='cap'>I</span> d<span class='cap'>[Pg x2]</span></p>",
         ".pagenum { position: absolute; left: 92% } .cap { float: left }",
         "a b c\n\tI d[Pg x2]\n"},
        {"a note keeps the label its back link gives, not the arrow after its text",
         "<p>text<a epub:type='noteref' href='#n1'>1</a></p><aside epub:type='footnote' id='n1'>"
         "<p><a role='doc-backlink' href='#r1'>1.</a> The note. <a role='doc-backlink' "
         "href='#r1'>\xE2\x86\xA9</a></p></aside><div class='fn'><p><a class='footnote-back' "
         "href='#r2'>[2]</a> Another.</p><p><a class='footnote-back' href='#r2'>\xE2\x86\xA9</a>"
         " Third.</p></div>",
         "", "text[1]\n\t[2] Another.\n\tThird.\n1. The note.\n"},
        {"an arrow back without a class is dropped too; other links keep their text",
         "<ol><li>A note.<a href='#r1'>\xE2\x86\xA9\xEF\xB8\x8E</a></li><li><a href='#r2'>"
         "\xE2\x86\x91</a> Up. <a href='#s'>See</a> <a href='http://x/#y'>\xE2\x86\xA9</a></li>"
         "<li epub:type='endnote'><p>Three. <a href='c1.xhtml#r3' epub:type='backlink'>back</a>"
         "<a href='c1.xhtml#r3'>\xE2\x86\xA9</a></p></li></ol>",
         "", ITEM "1. A note.\n" ITEM "2. Up. See \xE2\x86\xA9\n" ITEM "3. Three.\n"},
    });
}

// The marker's text is dropped but its id must live on as a target, or the contents entry for
// a.html#p9 would have no place to start its chapter.
TEST(ImportMarkup, PageMarkerThatStartsAChapterStillStartsIt) {
    std::string text = Html("<p>one</p><span epub:type='pagebreak' id='p9'/><p>two</p>", "",
                            {{"a", 0, "a.html"}, {"b", 0, "a.html#p9"}});
    EXPECT_EQ(text, "one\n" CHAPTER "two\n");
}

// An rt is kept only when its own ruby has rp elements; otherwise the reading would run into the
// base text. A stray rt outside a ruby, like z, is dropped too.
TEST(ImportMarkup, RubyReadingsOnlyWithTheBooksOwnParentheses) {
    ExpectCases({
        {"with rp: the reading in the book's parentheses, once",
         "<p><ruby>\xE6\xBC\xA2<rp>(</rp><rt>\xE3\x81\x8B\xE3\x82\x93</rt><rp>)</rp></ruby>"
         "\xE5\xAD\x97</p>",
         "", "\xE6\xBC\xA2(\xE3\x81\x8B\xE3\x82\x93)\xE5\xAD\x97\n"},
        {"without rp: the base text alone, rt and rtc dropped",
         "<p><ruby>\xE6\xBC\xA2<rt>\xE3\x81\x8B\xE3\x82\x93</rt></ruby><ruby><rb>\xE5\xAD\x97</rb>"
         "<rtc><rt>\xE3\x81\x98</rt></rtc></ruby>!</p>",
         "", "\xE6\xBC\xA2\xE5\xAD\x97!\n"},
        {"each ruby decides for itself",
         "<p><ruby>a<rp>(</rp><rt>x</rt><rp>)</rp></ruby> "
         "<ruby>b<rt>y</rt></ruby> <rt>z</rt>c</p>",
         "", "a(x) b c\n"},
    });
}

// A relative size counts from HTML's default of 3, so +1 is 4 and looks like an h3, while +2 is 5
// and gets SIZE1 just as 6 does. The run must make up its line: a large word inside a sentence, or
// a single large first letter, leaves an ordinary paragraph.
TEST(ImportMarkup, AnOldMobisLargeFontIsAHeading) {
    // The align='left' of the first paragraph does not win over the heading's centring. A break
    // inside the font gives two heading lines, each with its full codes, and the break after the
    // font ends the heading.
    ExpectCases({
        {"sizes 7, 6 and 4 are the h1, h2 and h3 of the book, centred",
         "<p align='left'><font size='7'><b>One</b></font></p><p>a</p>"
         "<p><font size='6'><b>Two</b></font></p><p>b</p><div><font size='+1'>Three</font></div>"
         "<p>c</p>",
         "",
         HEADING CENTRE SIZE2 BOLD "One" NORMAL "\na\n" HEADING CENTRE SIZE1 BOLD "Two" NORMAL
                                   "\nb\n" HEADING CENTRE BOLD "Three" NORMAL "\nc\n"},
        {"a heading ended by a break; the rest of the block is a paragraph",
         "<div><font size='+2'><b>Part</b><br/>One</font><br/>Then the text.</div>", "",
         HEADING CENTRE SIZE1 BOLD "Part" NORMAL "\n" HEADING CENTRE SIZE1 "One\nThen the text.\n"},
        {"no heading: in a paragraph's text, a drop cap, the text's own size, around blocks",
         "<p>Some <font size='+2'>big</font> words</p><p><font size='7'>T</font>he end</p>"
         "<p><font size='3'>Same</font></p><div><font size='7'><p>x</p></font></div>",
         "", "Some big words\n\tThe end\n\tSame\n\tx\n"},
        {"no heading in a list item or a heading already",
         "<ul><li><font size='7'>i</font></li></ul><h3><font size='7'>h</font></h3>", "",
         ITEM BULLET "i\n" HEADING CENTRE BOLD "h" NORMAL "\n"},
        {"bold alone in a centred block is a heading at the text's size; bold in its text is not",
         "<center><b>Four</b></center><p>d</p><p align='center'><b>Five</b> and more</p>"
         "<p><b>Left</b></p>",
         "",
         HEADING CENTRE BOLD "Four" NORMAL "\nd\n" CENTRE BOLD "Five " NORMAL "and more\n" BOLD
                     "Left" NORMAL "\n"},
        {"the align attribute of a paragraph", "<p align='center'>c</p><p align='right'>r</p>", "",
         CENTRE "c\n\x0B\x12r\n"},
    });
    // One character past the limit, so the paragraph comes out as plain text without a single
    // code.
    std::string longTitle(HTML_HEADING_TEXT_MAX + 1, 'x');
    EXPECT_EQ(Html("<p><font size='7'>" + longTitle + "</font></p>"), longTitle + "\n")
        << "a long run in a large font is no heading";
}

// Such headings are headings, not body text: where the contents name both
// a part's title and its first chapter, each is a chapter, as two
// h-elements are.
TEST(ImportMarkup, AnOldMobisHeadingsShareAPageWithTheNextHeading) {
    // The entries for x and y point to neighbouring blocks, the part's title and the chapter's
    // heading, with no body text between them. That is the spot where it matters whether the title
    // counts as a heading.
    std::vector<HtmlTocEntry> toc{{"a", 0, "a.html"}, {"x", 0, "a.html#x"}, {"y", 0, "a.html#y"}};
    struct {
        const char* what;
        const char* part;
    } cases[] = {
        {"a large font", "<p id='x'><font size='7'>Part</font></p>"},
        {"bold, centred", "<center id='x'><b>Part</b></center>"},
    };
    for (const auto& c : cases) {
        std::string text = Html(std::string("<p>intro</p>") + c.part +
                                    "<h2 id='y'>Chapter</h2><p>text</p><p id='z'>Body</p>",
                                "", toc);
        // Stops at CENTRE because the rows differ after it: the large font goes on with a size
        // code, the bold one with BOLD.
        EXPECT_NE(text.find("intro\n" CHAPTER HEADING CENTRE), std::string::npos)
            << c.what << ": " << text;
        EXPECT_NE(text.find("\n" CHAPTER HEADING CENTRE SIZE1 "Chapter\n"), std::string::npos)
            << c.what << ": " << text;
    }
    // The counterpart: size 3 is the text's own size, so Part gets CHAPTER but no HEADING, and the
    // whole text can be compared.
    EXPECT_EQ(Html("<p>intro</p><p id='x'><font size='3'>Part</font></p><h2 id='y'>Chapter</h2>",
                   "", toc),
              "intro\n" CHAPTER "Part\n" CHAPTER HEADING CENTRE SIZE1 "Chapter\n")
        << "text of the body's size is body text: the next chapter has a page of its own";
}

// Lines past the line bound go on with their codes: a long line of code
// is preformatted in every piece, a long list item has its marker's code
// on the first piece only.
TEST(ImportMarkup, LongLinesKeepTheirCodesWhereTheyAreCut) {
    // 5000 bytes without a line end, which has to exceed TEXT_LINE_MAX for a cut to happen; the
    // count of lines at the end of the loop checks that it did.
    std::string words;
    for (int i = 0; i < 1000; i++)
        words += "word ";
    // first holds the codes expected on the opening piece, later those on each piece after it. For
    // the list, INDENT_ON is missing from later because the indent is still on, and ITEM with its
    // square because the marker is not repeated.
    struct {
        const char* what;
        std::string html;
        const char* first;
        const char* later;
    } cases[] = {
        {"a line of code", "<pre>" + words + "</pre>", PRE FIXED, PRE FIXED},
        {"a list item five deep",
         "<ul><ul><ul><ul><ul><li>" + words + "</li></ul></ul></ul></ul></ul>",
         INDENT_ON DEPTH4 ITEM SQUARE, DEPTH4},
    };
    for (const auto& c : cases) {
        std::string text = Html(c.html);
        size_t lines = 0;
        for (size_t at = 0; at < text.size(); lines++) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            const char* codes = lines == 0 ? c.first : c.later;
            // Compares only the front of the line, as the place of the cut, and so the rest of the
            // piece, depends on the bound.
            EXPECT_EQ(line.compare(0, strlen(codes), codes), 0) << c.what << ": line " << lines;
            // The line is measured without its line end, so staying strictly below the bound
            // leaves room for that byte.
            EXPECT_LT(line.size(), TEXT_LINE_MAX) << c.what;
            at = end + 1;
        }
        // Without this a text that was never cut would pass the checks above with its single line.
        EXPECT_GE(lines, 2u) << c.what;
    }
}

// FB2 ---------------------------------------------------------------------

std::string Fb2(const std::string& section) {
    // Wraps the markup in the least book the cases need: one body with one section, in the
    // FictionBook namespace. A title in it is therefore the section's title.
    std::string bytes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
        "<description/><body><section>" +
        section + "</section></body></FictionBook>";
    ImportedBook book;
    std::string error;
    EXPECT_TRUE(
        ImportFb2(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &book, &error))
        << error;
    return book.text;
}

// An empty cell keeps its bar, so "d | | e" still has three columns. A paragraph counts as code
// when nothing but white space lies outside its code elements; the line ends around them are
// dropped, those within split the paragraph into lines. A title is never preformatted, so its
// spaces collapse, though it keeps the fixed font.
TEST(ImportMarkup, Fb2TablesAndLinesOfCode) {
    struct {
        const char* what;
        const char* section;
        const char* text;
    } cases[] = {
        {"cells apart by a bar, a cell's paragraphs on its row's line",
         "<table><tr><td>a</td><td><p>b</p><p>c</p></td></tr><tr><td>d</td><td/><td>e</td></tr>"
         "</table>",
         "a | b c\nd | | e\n"},
        {"a paragraph all of code is a preformatted line, its spaces kept",
         "<p>Run:</p><p>\n  <code>  if (x)  y();</code>\n</p><p><code>a</code> <code>b</code></p>"
         "<p>and <code>ls  -l</code> too</p>",
         "Run:\n" PRE FIXED "  if (x)  y();" NORMAL "\n" PRE FIXED "a" NORMAL " " FIXED "b" NORMAL
         "\nand " FIXED "ls -l " NORMAL "too\n"},
        {"code with line ends keeps them; code in a title does not",
         "<title><p><code>T  t</code></p></title><p><code>one\n  two</code></p>",
         HEADING CENTRE SIZE2 FIXED "T t" NORMAL "\n" PRE FIXED "one" NORMAL "\n" PRE FIXED "  two" NORMAL
                            "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fb2(c.section), c.text) << c.what;
}

// MOBI --------------------------------------------------------------------

TEST(ImportMarkup, OldMobiHeadingsAreTheEpubsHeadings) {
    // The same rules as in the HTML cases, but through the whole MOBI reader, from a book built in
    // memory. "loud" is in a larger font too, yet stands inside a sentence and so adds no codes.
    std::string bytes = huff_book::MakeHuffMobi(huff_book::MarkupBook(
        "<html><head></head><body><p height=\"1em\" width=\"0pt\" align=\"left\"><font "
        "size=\"7\"><b>The Storm</b></font></p><p align=\"justify\">Wind.</p><p><font "
        "size=\"+2\"><b>At Sea</b></font></p><p>Waves, <font size=\"+1\">loud</font>.</p>"
        "</body></html>"));
    ImportedBook book;
    std::string error;
    // The body of a test returns nothing, so ASSERT can be used here, and a failed import ends the
    // test before its text is compared.
    ASSERT_TRUE(
        ImportMobi(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &book, &error))
        << error;
    EXPECT_EQ(book.text, HEADING CENTRE SIZE2 BOLD "The Storm" NORMAL "\nWind.\n" HEADING CENTRE
                             SIZE1 BOLD "At Sea" NORMAL "\nWaves, loud.\n");
}

// pandoc ------------------------------------------------------------------

// The same Markdown of ours as pandoc writes it in EPUB and in FB2: a code
// block's lines preformatted with their indent, a Roman list from iii, a
// table a line a row.
TEST(ImportMarkup, PandocBooksKeepCodeListsAndTables) {
    // The shell's exit status is not 0 when pandoc cannot be run, and the test is then skipped
    // rather than failed.
    if (system("pandoc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "pandoc is not installed";
    const std::string source = "/tmp/quillo-markup.md";
    FILE* file = fopen(source.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Markdown takes four spaces of indent as the sign of a code block and strips them, so go(i),
    // written with eight, keeps four. The first line, after the percent sign, gives the book its
    // title.
    fputs(
        "% Markup\n\n# Code\n\n    for (i = 0; i < 3; i++)\n        go(i);\n\n# Lists\n\n"
        "iii. third\niv. fourth\n\n# Table\n\n| Key | Value |\n|-----|-------|\n| a   | 1     |\n",
        file);
    fclose(file);
    // Shared by both formats: EPUB reaches it through a pre element and FB2 through paragraphs of
    // code, and the text must come out the same.
    const char* code =
        PRE FIXED "for (i = 0; i < 3; i++)" NORMAL "\n" PRE FIXED "    go(i);" NORMAL "\n";
    struct {
        const char* kind;
        const char* list;  // FB2 has no lists (pandoc writes their markers as text): none
        // The header row is bold in both, but the switches differ: in EPUB one bold run spans the
        // bar, in FB2 each cell has its own run and the bar is in the normal font.
        const char* table;
    } cases[] = {
        {"epub3", ITEM "iii. third\n" ITEM "iv. fourth\n", BOLD "Key | Value" NORMAL "\na | 1\n"},
        {"fb2", nullptr, BOLD "Key " NORMAL "| " BOLD "Value" NORMAL "\na | 1\n"},
    };
    for (const auto& c : cases) {
        // kind is pandoc's name for the format, and its first letter picks the extension, as
        // "epub3" is not one.
        std::string out = std::string("/tmp/quillo-markup.") + (c.kind[0] == 'e' ? "epub" : "fb2");
        std::string command = std::string("pandoc -s -t ") + c.kind + " -o " + out + " " + source;
        ASSERT_EQ(system(command.c_str()), 0) << command;
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportBookFile(out.c_str(), IMPORT_NONE, &book, &error)) << c.kind << error;
        remove(out.c_str());
        // Looks for pieces rather than the whole text, since pandoc adds matter of its own, such
        // as the title, around them.
        for (const char* piece : {code, c.list, c.table}) {
            // The FB2 row has no list to look for, and find must not be given a null pointer.
            if (!piece) continue;
            EXPECT_NE(book.text.find(piece), std::string::npos) << c.kind << ": " << piece;
        }
    }
    remove(source.c_str());
}

}  // namespace

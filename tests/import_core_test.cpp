// The text builder's rules, the HTML mapping, EPUB books made by pandoc at
// test time, and hostile archives and documents.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "import/css.h"
#include "import/html.h"
#include "import/import.h"
#include "test_support.h"
#include "import/text_builder.h"
#include "import/zip_archive.h"
#include "zip_fixture.h"

namespace {

// Runs one HTML body, with optional style rules, through ConvertHtmlBook and returns the text
// alone. The body is wrapped in a whole page named a.html, and the one contents entry points at
// that same name. The check is an EXPECT because ASSERT macros need a function that returns void,
// so after a failed conversion the caller still compares whatever text is there.
std::string Html(const std::string& body, const std::string& css = "") {
    std::vector<HtmlDocument> documents{{"a.html", "<html><body>" + body + "</body></html>"}};
    ImportedBook book;
    std::string error;
    EXPECT_TRUE(ConvertHtmlBook(documents, css, {{"x", 0, "a.html"}}, &book, &error)) << error;
    return book.text;
}

// Checks what every text must be: valid UTF-8, no stray control bytes
// (a tab only where a paragraph is set in, right after a line's codes),
// every line back in the normal font, each line within the bound.
void ExpectSoundText(const std::string& text) {
    // The index of the current line's first byte. The length bound and the rules on where escapes
    // and tabs may stand are measured from it, so it moves only when a newline is passed.
    size_t lineStart = 0;
    int font = 0;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n') {
            // Font 0 is the normal one. A line that opened italic must have gone back with \x01
            // before its newline, so a viewer can start reading at the start of any line without
            // knowing the fonts before it.
            EXPECT_EQ(font, 0) << "line ending in font " << font << " at " << i;
            // The newline counts towards the bound: a line of 10 characters that starts at 0 has
            // its newline at index 10 and measures 11.
            EXPECT_LE(i + 1 - lineStart, TEXT_LINE_MAX);
            lineStart = i + 1;
        } else if (c >= 1 && c <= 4) {
            // Codes 1 to 4 become fonts 0 to 3, so \x01 gives 0, which is what the newline branch
            // asks for, and \x02 gives 1.
            font = c - 1;
        } else if (c == 0x0B) {
            // An escape is two bytes, 0x0B and a switch. It may open a line or follow another
            // escape directly, in which case the byte two back is 0x0B: in \x0B\x11\x0B\x18 the
            // second escape sits at offset 2 and offset 0 holds the first.
            EXPECT_TRUE(i == lineStart || text[i - 2] == 0x0B) << "escape inside a line at " << i;
            // Steps over the switch byte. Without this the \x02 of \x0B\x02 would be taken for the
            // italic code, and the \x11 of \x0B\x11 would fail as a control byte.
            i++;
        } else if (c == '\t') {
            // A tab stands at the very start of a line or straight after an escape pair, so a
            // set-in paragraph may still carry a code in front of its tab.
            EXPECT_TRUE(i == lineStart || (i >= lineStart + 2 && text[i - 2] == 0x0B))
                << "tab inside a line at " << i;
        } else {
            // The byte is held unsigned, so the bytes of multi-byte characters, 0x80 and up, pass
            // here. What fails is a control byte that no branch above took, a zero byte included,
            // and 0x7F.
            EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control byte " << (int)c << " at " << i;
        }
    }
    // Empty text is accepted, because a conversion that finds nothing leaves none. Any other text
    // must end its last line.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
}

// The format is told by the first real element. A byte order mark, blanks, an XML declaration and
// closed comments before it are passed over. A comment that never closes hides the <html> inside
// it, and a tag named after plain words does not count, so both of those give IMPORT_NONE.
TEST(ImportFormat, ContentShowsTheFormat) {
    struct Case {
        std::string bytes;
        ImportFormat format;
    } cases[] = {
        {"<!DOCTYPE html><p>x</p>", IMPORT_HTML},
        {"\xEF\xBB\xBF  <html><body>x</body></html>", IMPORT_HTML},
        {"<?xml version='1.0'?><!-- saved --> <html>x</html>", IMPORT_HTML},
        {"<!-- a comment --><!-- and another --><html>x</html>", IMPORT_HTML},
        {"<!-- never closed <html>", IMPORT_NONE},
        {"<?xml version='1.0'?><FictionBook><body/></FictionBook>", IMPORT_FB2},
        {"plain text that names <html> later", IMPORT_NONE},
    };
    for (const Case& c : cases) {
        // Pointer and size are passed, so the check does not rest on a terminating zero. The bytes
        // are streamed to show which case failed.
        EXPECT_EQ(ImportFormatForContent((const uint8_t*)c.bytes.data(), c.bytes.size()), c.format)
            << c.bytes;
    }
}

// Only regular files are read, never past the size they had when opened:
// a FIFO would block and a device has no end.
TEST(ImportFile, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    // Nothing ever opens the pipe for writing, so an importer that simply opened it to read would
    // hang the test instead of failing it.
    ASSERT_EQ(mkfifo(dir.File("pipe.html").c_str(), 0600), 0);
    // The link's own name looks like a book, and only its target is a device. The refusal
    // therefore has to come from what the path leads to, not from the link or its extension.
    ASSERT_EQ(symlink("/dev/zero", dir.File("zero.html").c_str()), 0);
    ASSERT_TRUE(WriteFile(dir.File("book.html"), "<p>A harbour at dawn.</p>"));
    // The empty name stands for the temporary directory itself, which has an error text of its
    // own. The good file comes last and shows that the same call, with the same forced format,
    // does read a regular file.
    struct Case {
        const char* name;
        bool ok;
        const char* error;
    } cases[] = {
        {"pipe.html", false, "not a regular file"},
        {"zero.html", false, "not a regular file"},
        {"", false, "is a directory"},
        {"book.html", true, ""},
    };
    for (const Case& c : cases) {
        ImportedBook book;
        std::string error;
        bool ok = ImportBookFile(dir.File(c.name).c_str(), IMPORT_HTML, &book, &error);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Compared for the good file too, so a successful import must leave the error string
        // empty.
        EXPECT_EQ(error, c.error) << c.name;
        if (c.ok) {
            EXPECT_NE(book.text.find("A harbour at dawn."), std::string::npos);
        }
    }
}

TEST(TextBuilder, CleansTextAndCollapsesSpace) {
    // Each byte that cannot be part of a valid sequence becomes one U+FFFD: the overlong slash
    // gives two and the surrogate three. In the cut sequence only \xC3 is replaced, and the
    // bracket after it stays. Control bytes, soft hyphens and the byte order mark vanish without
    // leaving a space. The "b" after \x7F is a separate literal because a hex escape would swallow
    // it as another digit.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  a \t b\r\nc  ", "a b c\n"},
        {"caf\xC3(", "caf\xEF\xBF\xBD(\n"},            // a cut sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\n"},      // an overlong slash
        {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\n"},  // a surrogate
        {"a\x01\x02\x0B\x0C\x7F" "b", "ab\n"},
        {"soft\xC2\xADhy", "softhy\n"},
        {"\xEF\xBB\xBFword", "word\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        TextBuilder builder;
        builder.AddText(c.in);
        // Finish ends the open line, which is where the newline in each expected text comes from.
        // With nothing added there is no line to end, and the result is empty.
        EXPECT_EQ(builder.Finish(), c.out) << c.in;
    }
}

TEST(TextBuilder, LabelsAreOneLineOfSoundUtf8) {
    // The limit counts bytes. In "ab", a space and a dash, the dash takes bytes 4 to 6: a limit of
    // 6 keeps it, while 5 drops all of it and then the space left at the end. The case with zero
    // bytes gives its length, 9, since the string would otherwise stop at the first zero. A label
    // made only of invisible characters comes out empty.
    struct Case {
        std::string in;
        size_t most;
        std::string out;
    } cases[] = {
        {"  The\t Harbour\n\r Rooms  ", TEXT_LABEL_MAX, "The Harbour Rooms"},
        {std::string("T\0\0`\xC0\0\x18\"\xD6", 9), TEXT_LABEL_MAX,
         "T`\xEF\xBF\xBD\"\xEF\xBF\xBD"},
        {"Caf\xC3\xA9 \x01\x0B\x7F\xC2\x85soir", TEXT_LABEL_MAX, "Caf\xC3\xA9 soir"},
        {"ab \xE2\x80\x94 cd", 5, "ab"},           // no half of the dash, no trailing space
        {"ab \xE2\x80\x94 cd", 6, "ab \xE2\x80\x94"},
        {"\xE2\x80\x8B\xC2\xAD", TEXT_LABEL_MAX, ""},
        {std::string(5000, 'x'), TEXT_LABEL_MAX, std::string(TEXT_LABEL_MAX, 'x')},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanLabel(c.in, c.most), c.out) << c.in;
    ImportedBook book;
    std::string error;
    // The same cleaning has to reach a title read from a page: the bad byte becomes one U+FFFD,
    // the control byte goes, and the blank and newline at the end are trimmed.
    std::string page = "<html><head><title>Bad\xC0\x01 title\n</title></head><body><p>x</p></body></html>";
    ASSERT_TRUE(ImportBookData((const uint8_t*)page.data(), page.size(), IMPORT_HTML, &book, &error))
        << error;
    EXPECT_EQ(book.title, "Bad\xEF\xBF\xBD title");
}

// Text given in long runs and the same text given one character at a time
// make the same bytes, near the line bound too.
TEST(TextBuilder, RunsAndSingleCharactersGiveTheSameText) {
    std::string words;
    // Every seventh word, from the first on, is "café, ", so two-byte characters are spread over
    // the 9000 bytes and may fall close to a line end.
    for (int i = 0; words.size() < 9000; i++) words += (i % 7 ? "word " : "caf\xC3\xA9, ");
    // The second text is three bytes short of the bound by itself. With the paragraph's codes,
    // "Start " and the italic code before it, it no longer fits on the first line. The third has
    // no space to break at, so a line has to end inside the word.
    const std::string cases[] = {
        words,
        std::string(TEXT_LINE_MAX - 3, 'a') + " bb cc",
        std::string(TEXT_LINE_MAX * 2 + 5, 'x'),  // a word longer than a line
        "tab\tand\x01control \xFF" "bad " + std::string(5000, 'y') + " end",
    };
    for (const std::string& text : cases) {
        TextBuilder whole, single;
        // Both builders get the same opening, so any difference in the result comes from how the
        // text was handed over. The italic font is left open, so Finish has to close it.
        for (TextBuilder* b : {&whole, &single}) {
            b->BeginParagraph(TEXT_CENTRE, 1);
            b->AddText("Start ");
            b->PushFont(TEXT_FONT_ITALIC);
        }
        whole.AddText(text);
        for (size_t at = 0; at < text.size();) {
            // Counts the bytes of one character: the lead byte and the continuation bytes
            // (10xxxxxx) after it. The "é" goes in as one call of two bytes, and a lone \xFF as a
            // call of one.
            size_t n = 1;
            while (at + n < text.size() && ((unsigned char)text[at + n] & 0xC0) == 0x80) n++;
            single.AddText(text.data() + at, n);
            at += n;
        }
        std::string a = whole.Finish(), b = single.Finish();
        EXPECT_EQ(a, b) << text.substr(0, 40);
        // One check covers both builders, since the line above has already compared them byte for
        // byte.
        ExpectSoundText(a);
    }
}

TEST(TextBuilder, StylesCloseAtEveryLineEnd) {
    TextBuilder builder;
    builder.BeginParagraph(TEXT_CENTRE, 2);
    builder.PushFont(TEXT_FONT_ITALIC);
    builder.AddText("one");
    // The break ends the line but not the paragraph or the font. The normal code goes in before
    // the newline, and the next line repeats centring, size and italic, so each line carries its
    // whole style.
    builder.LineBreak();
    builder.AddText("two");
    builder.PopFont();
    builder.EndParagraph();
    // Text added with no paragraph open starts a plain one. "three" therefore has no codes: the
    // centring and the size ended with EndParagraph.
    builder.AddText("three");
    EXPECT_EQ(builder.Finish(),
              "\x0B\x11\x0B\x18\x02one\x01\n\x0B\x11\x0B\x18\x02two\x01\nthree\n");
}

// A mark needs text since the last one, and body text somewhere before it:
// the headings at the start of the book share page 1, a part's title alone
// is a chapter of its own, and a rule is no chapter's text.
TEST(TextBuilder, ChapterMarksNeedTextBeforeThem) {
    TextBuilder builder;
    builder.MarkChapter();  // before any text: none
    builder.SetHeading(true);
    builder.BeginParagraph(TEXT_CENTRE, 2);
    builder.AddText("Book");
    builder.MarkChapter();  // only headings so far: none
    builder.BeginParagraph();
    builder.AddText("Part");
    // The heading flag is cleared while "Part" is still the open paragraph, and "Part" keeps its
    // \x0B( code all the same. "body", begun afterwards, has none.
    builder.SetHeading(false);
    builder.BeginParagraph();
    builder.AddText("body");
    builder.MarkChapter();
    builder.MarkChapter();  // a second request without text between: one mark
    builder.SetHeading(true);
    builder.BeginParagraph();
    builder.AddText("Part Two");
    builder.MarkChapter();  // a heading is text enough: a mark
    builder.BeginParagraph();
    builder.AddText("Chapter");
    builder.SetHeading(false);
    builder.BeginParagraph();
    builder.AddText("more");
    builder.MarkChapter();
    builder.Rule();  // the pending mark goes before the rule
    builder.MarkChapter();  // nothing but the rule since: none
    builder.BeginParagraph();
    builder.AddText("last");
    // Seven requests leave three marks: before "Part Two", before "Chapter" and before the rule. A
    // request only waits, and the mark is written in front of the next line, ahead of that line's
    // heading or centring code.
    EXPECT_EQ(builder.Finish(),
              "\x0B(\x0B\x11\x0B\x18" "Book\n\x0B(Part\nbody\n\x0B!\x0B(Part Two\n\x0B!\x0B(Chapter\nmore\n"
              "\x0B!\x0B\x11* * *\nlast\n");
}

// A paragraph of prose after another is set in with a tab; anything else
// between them (a heading, a blank line, a list item, a change of block
// indent, a chapter start) begins a new run that is not.
TEST(TextBuilder, ProseAfterProseIsSetIn) {
    // The last argument marks the paragraph as prose, the kind that may be set in. The second
    // helper leaves it at its default, so its paragraphs get no tab and end a run of prose.
    auto prose = [](TextBuilder* b, const char* text) {
        b->BeginParagraph(TEXT_LEFT, 0, true);
        b->AddText(text);
    };
    auto other = [](TextBuilder* b, const char* text) {
        b->BeginParagraph();
        b->AddText(text);
    };
    // The steps are held as std::function because the lambdas capture the two helpers by
    // reference, which a plain function pointer could not hold.
    struct Case {
        const char* name;
        std::function<void(TextBuilder*)> build;
        const char* text;
    } cases[] = {
        {"two paragraphs", [&](TextBuilder* b) { prose(b, "a"); prose(b, "b"); prose(b, "c"); },
         "a\n\tb\n\tc\n"},
        {"after a heading",
         [&](TextBuilder* b) {
             b->SetHeading(true);
             // The heading asks for prose as well, and still neither it nor the "a" after it gets
             // a tab. Only "b", prose after prose, does.
             b->BeginParagraph(TEXT_CENTRE, 2, true);
             b->AddText("H");
             b->SetHeading(false);
             prose(b, "a");
             prose(b, "b");
         },
         "\x0B(\x0B\x11\x0B\x18H\na\n\tb\n"},
        {"a blank line", [&](TextBuilder* b) { prose(b, "a"); b->BlankLine(); prose(b, "b"); },
         "a\n\nb\n"},
        {"a list item", [&](TextBuilder* b) { prose(b, "a"); other(b, "- i"); prose(b, "b"); },
         "a\n- i\nb\n"},
        {"a quotation",
         [&](TextBuilder* b) {
             prose(b, "a");
             // The indent switch is written once, with the first line it applies to: \x0B\x02 goes
             // before "q", while "r" has just its tab. \x0B\x01 comes with "b". Both changes of
             // indent start a new run, so neither "q" nor "b" is set in.
             b->PushIndent();
             prose(b, "q");
             prose(b, "r");
             b->PopIndent();
             prose(b, "b");
         },
         "a\n\x0B\x02q\n\tr\n\x0B\x01" "b\n"},
        {"a chapter start",
         [&](TextBuilder* b) { prose(b, "a"); b->MarkChapter(); prose(b, "b"); prose(b, "c"); },
         "a\n\x0B!b\n\tc\n"},
        {"a centred paragraph",
         [&](TextBuilder* b) {
             prose(b, "a");
             // Marked as prose but centred, so it gets no tab, and it also breaks the run for the
             // "b" after it.
             b->BeginParagraph(TEXT_CENTRE, 0, true);
             b->AddText("c");
             prose(b, "b");
         },
         "a\n\x0B\x11" "c\nb\n"},
        {"a note moved to the end",
         [&](TextBuilder* b) { prose(b, "a"); b->EndParagraph(); b->BreakRun(); prose(b, "n"); },
         "a\nn\n"},
        {"an empty paragraph between", [&](TextBuilder* b) { prose(b, "a"); other(b, " "); prose(b, "b"); },
         "a\n\tb\n"},
    };
    for (const Case& c : cases) {
        // Each case needs a builder of its own, since the run, the indent and a waiting mark are
        // all state that would carry over into the next case.
        TextBuilder builder;
        c.build(&builder);
        EXPECT_EQ(builder.Finish(), c.text) << c.name;
    }
}

TEST(TextBuilder, OnlyTheFirstLineOfAParagraphIsSetIn) {
    TextBuilder builder;
    builder.BeginParagraph(TEXT_LEFT, 0, true);
    builder.AddText("first");
    // The second paragraph follows prose, so it is the one to be set in. It holds 60 words of 101
    // bytes with their spaces, 6060 in all, then a break, so there are later lines on which a
    // wrong tab could show.
    builder.BeginParagraph(TEXT_LEFT, 0, true);
    std::string word(100, 'w');
    for (int i = 0; i < 60; i++) builder.AddText(word + " ");
    builder.LineBreak();
    builder.AddText("after the break");
    std::string text = builder.Finish();
    EXPECT_EQ(text.compare(0, 7, "first\n\t"), 0);
    size_t tabs = 0;
    for (char c : text) tabs += c == '\t';
    // Counting over the whole text covers both kinds of later line: those made by wrapping and the
    // one after LineBreak.
    EXPECT_EQ(tabs, 1u);
    EXPECT_NE(text.find("\nafter the break\n"), std::string::npos);
}

// Marks pass the page index's CHAPTER_MAX (the viewer finds the later ones
// in the text) and stop at their own bound.
TEST(TextBuilder, MarksStopAtTheirBound) {
    TextBuilder builder;
    // The request in the first round comes before any text and leaves nothing. The other rounds
    // still ask for 99 marks more than the bound allows.
    for (int i = 0; i < TEXT_CHAPTERS_MAX + 100; i++) {
        builder.MarkChapter();
        builder.BeginParagraph();
        builder.AddText("chapter text");
    }
    std::string text = builder.Finish();
    size_t marks = 0;
    // Moves on by two bytes, the length of the mark, so that each one is counted once.
    for (size_t at = 0; (at = text.find("\x0B!", at)) != std::string::npos; at += 2) marks++;
    EXPECT_EQ(marks, (size_t)TEXT_CHAPTERS_MAX);
    EXPECT_GT(TEXT_CHAPTERS_MAX, 200);
    // The text starts with its own first word, so no mark was put in front of the first chapter.
    EXPECT_EQ(text.compare(0, 2, "ch"), 0);
    // The builder's own count has to agree with the marks found in the text.
    EXPECT_EQ(builder.ChapterCount(), TEXT_CHAPTERS_MAX);
}

TEST(TextBuilder, LongParagraphsContinueAtASpaceInTheirStyle) {
    TextBuilder builder;
    builder.BeginParagraph(TEXT_RIGHT, 1);
    builder.PushFont(TEXT_FONT_BOLD);
    std::string words;
    // Makes 15,000 bytes in one paragraph, which has to be spread over several lines.
    for (int i = 0; i < 3000; i++) words += "word ";
    builder.AddText(words);
    std::string text = builder.Finish();
    ExpectSoundText(text);
    size_t lines = 0;
    // Goes from line start to line start. It relies on the text ending in a newline: then the last
    // step lands on the size and the loop stops, while a failed find would give npos + 1, which is
    // 0, and begin again.
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        // The five bytes are right alignment, size 1 and bold. Continued lines must repeat them,
        // because the font is closed at every line end.
        EXPECT_EQ(text.compare(at, 5, "\x0B\x12\x0B\x17\x03"), 0) << at;
        lines++;
    }
    EXPECT_GE(lines, 4u);
    EXPECT_EQ(text.find("wor\n"), std::string::npos);
}

TEST(TextBuilder, CutsAtAParagraphBoundaryAtTheBound) {
    // Each paragraph takes 12 bytes with its newline. Three make 36; a fourth would make 48 and
    // pass the bound of 40, so it is left out whole rather than cut after 4 bytes.
    TextBuilder builder(40);
    for (int i = 0; i < 10; i++) {
        builder.BeginParagraph();
        builder.AddText("paragraph " + std::to_string(i));
    }
    std::string text = builder.Finish();
    EXPECT_TRUE(builder.Truncated());
    EXPECT_EQ(text, "paragraph 0\nparagraph 1\nparagraph 2\n");
}

TEST(HtmlConvert, MapsElementsToCodes) {
    // A font code is written just before the next word, after the space, and one font passes to
    // the next without the normal code between them. The top two heading levels differ by size and
    // the third is bold. In the last case both rules match, italic and bold, and the text has one
    // font at a time: bold is the one expected. Literals are split where a letter after a hex
    // escape would be read as one more digit.
    struct Case {
        const char* html;
        const char* css;
        const char* text;
    } cases[] = {
        {"<p>a <em>b</em> <strong>c</strong> <code>d</code></p>", "", "a \x02" "b \x03" "c \x04" "d\x01\n"},
        {"<h1>T</h1><h2>U</h2><h3>V</h3>", "", "\x0B(\x0B\x11\x0B\x18T\n\x0B(\x0B\x11\x0B\x17U\n\x0B(\x0B\x11\x03V\x01\n"},
        {"<blockquote><p>q</p></blockquote><p>r</p>", "", "\x0B\x02q\n\x0B\x01r\n"},
        {"<ul><li>a</li></ul><ol start='2'><li>b</li></ol>", "",
         "\x0B*\xE2\x80\xA2 a\n\x0B*2. b\n"},
        {"<p>x<br>y</p><hr><p>z<img alt='fig' src='f.png'></p>", "", "x\ny\n\x0B\x11* * *\nz[fig]\n"},
        {"<p class='i'>a</p><p class='c'>b</p><p style='display:none'>c</p>",
         ".i{font-style:italic} p.c{text-align:center}", "\x02" "a\x01\n\x0B\x11" "b\n"},
        {"<div class='q'>m</div>", ".q{margin-left:2em}", "\x0B\x02m\n"},
        {"<pre>a  b\nc</pre>", "", "\x0B)\x04" "a  b\x01\n\x0B)\x04" "c\x01\n"},
        {"<p>&eacute;&#x263A;&amp;</p>", "", "\xC3\xA9\xE2\x98\xBA&\n"},
        {"<p>n<a epub:type='noteref' href='#n'>1</a></p>", "", "n[1]\n"},
        {"<script>x</script><p>y</p>", "", "y\n"},
        {"<nav hidden><p>toc</p></nav><div hidden='hidden'>h</div><p>y</p>", "", "y\n"},
        {"<p>m</p><section epub:type='footnote'><p>outer</p>"
         "<aside epub:type='footnote'><p>inner</p></aside></section>",
         "", "m\nouter\ninner\n"},
        {"<p class='b a b a'>x</p>", ".a{font-style:italic} .b.a{font-weight:bold}", "\x03x\x01\n"},
    };
    for (const Case& c : cases) {
        std::string text = Html(c.html, c.css);
        EXPECT_EQ(text, c.text) << c.html;
        // Besides the exact bytes, each result must meet the general rules, which guards against
        // an expectation that is itself written wrongly.
        ExpectSoundText(text);
    }
}

TEST(HtmlConvert, DeepNestingAndEntityBombsStayBounded) {
    for (int depth : {50, 200000}) {
        std::string deep;
        // No element is closed, so each round leaves three more open: 150 levels in the first run
        // and 600,000 in the second.
        for (int i = 0; i < depth; i++) deep += "<div><span><em>";
        std::vector<HtmlDocument> documents{{"a.html", deep + "core"}};
        ImportedBook book;
        std::string error;
        // Past the parser's depth limit the document may give no text; it
        // never gives unsound text or takes the stack.
        bool ok = ConvertHtmlBook(documents, "", {}, &book, &error);
        if (depth == 50) {
            // Fifty nested <em> still give a single italic code, since the font is already italic
            // after the first.
            EXPECT_EQ(book.text, "\x02" "core\x01\n");
        }
        if (!ok) {
            // Failing is allowed, but only for this reason. A parser that gives up must end in the
            // ordinary message for an empty book.
            EXPECT_EQ(error, "the book has no text");
        }
        ExpectSoundText(book.text);
    }
    std::string laughs = "<!DOCTYPE html [<!ENTITY a 'aaaaaaaaaa'>";
    for (char c = 'b'; c <= 'j'; c++) {
        laughs += std::string("<!ENTITY ") + c + " '" + std::string(10, '&') + "'>";
    }
    laughs += "]><html><body><p>&j; end</p></body></html>";
    std::vector<HtmlDocument> documents{{"a.html", laughs}};
    ImportedBook book;
    std::string error;
    ConvertHtmlBook(documents, "", {}, &book, &error);
    // The result of the conversion is not looked at. The test holds only that the text stays under
    // 10,000 bytes.
    EXPECT_LT(book.text.size(), 10000u);
}

TEST(StyleSheet, SkipsSelectorsItCannotApplyInContext) {
    StyleSheet sheet;
    // One sheet mixes rules that hold for an element by itself with rules that need more: a
    // parent, a print medium, a pointer state. Applying the last three anyway would turn every
    // paragraph italic or hide it, so they have to be passed over.
    sheet.Add("/* c */ div p { font-style: italic } p.x, .y { font-weight: bold }"
              " @media print { p { display: none } } a:hover { font-style: italic }");
    // -1 means that no rule set the style, which is different from a rule that sets it to normal.
    EXPECT_EQ(sheet.Match("p", "", "").fontStyle, -1);
    EXPECT_EQ(sheet.Match("p", "", "").display, CSS_DISPLAY_UNSET);
    EXPECT_EQ(sheet.Match("p", "", "x").fontWeight, 1);
    // The selector .y names no element, so it holds for a span too, and it is found as the second
    // name of the class list.
    EXPECT_EQ(sheet.Match("span", "", "z y").fontWeight, 1);
    EXPECT_EQ(sheet.Match("a", "", "").fontStyle, -1);
}

// ---- archives

const char CONTAINER[] =
    "<?xml version='1.0'?><container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
    "<rootfiles><rootfile full-path='OPS/book.opf' media-type='application/oebps-package+xml'/>"
    "</rootfiles></container>";

// Builds a package file around the given spine. The manifest has one readable item, c1, and one,
// up, whose path climbs above the archive's root. An idref such as "gone" matches no item at all,
// so the tests can ask for each kind of loss by name.
std::string Opf(const std::string& spine) {
    return "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='3.0'>"
           "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>Tiny</dc:title>"
           "<dc:creator>Ann</dc:creator></metadata><manifest>"
           "<item id='c1' href='c1.xhtml' media-type='application/xhtml+xml'/>"
           "<item id='up' href='../../etc/passwd' media-type='application/xhtml+xml'/>"
           "</manifest><spine>" + spine + "</spine></package>";
}

TEST(ImportEpubBook, ReadsSpineOnceAndIgnoresNamesOutsideTheArchive) {
    std::string spine = "<itemref idref='up'/>";
    // With "up" in front, the spine has 50,001 entries that lead to one readable file. A reader
    // that followed each of them would give the paragraph 50,000 times.
    for (int i = 0; i < 50000; i++) spine += "<itemref idref='c1'/>";
    std::string zip = MakeZip({{"mimetype", "application/epub+zip"},
                               {"META-INF/container.xml", CONTAINER},
                               {"OPS/book.opf", Opf(spine)},
                               {"OPS/c1.xhtml", "<html><body><p>Only once.</p></body></html>"}});
    ImportedBook book;
    std::string error;
    // IMPORT_NONE leaves the format to be found from the bytes, so this also shows that the
    // archive is recognised as an EPUB.
    ASSERT_TRUE(ImportBookData((const uint8_t*)zip.data(), zip.size(), IMPORT_NONE, &book, &error))
        << error;
    EXPECT_EQ(book.text, "Only once.\n");
    EXPECT_EQ(book.title, "Tiny");
    EXPECT_EQ(book.author, "Ann");
}

// What a book lost is said in lines that read right for one or many.
TEST(ImportEpubBook, SaysWhatTheSpineLostInSingularAndPlural) {
    // An item missing from the manifest and one whose path leaves the archive are counted
    // together, in one line. A second reference to c1 is no loss: the last case names it twice and
    // reports only "gone".
    struct Case {
        const char* spine;
        std::vector<std::string> dropped;
    } cases[] = {
        {"<itemref idref='c1'/>", {}},
        {"<itemref idref='c1'/><itemref idref='gone'/>", {"1 spine document missing or unreadable"}},
        {"<itemref idref='gone'/><itemref idref='c1'/><itemref idref='up'/>",
         {"2 spine documents missing or unreadable"}},
        // Non-linear items are read after the linear ones, not dropped.
        {"<itemref idref='c1'/><itemref idref='up' linear='no'/>",
         {"1 spine document missing or unreadable"}},
        {"<itemref idref='c1' linear='no'/><itemref idref='gone' linear='no'/><itemref idref='c1'/>",
         {"1 spine document missing or unreadable"}},
    };
    for (const Case& c : cases) {
        std::string zip = MakeZip({{"mimetype", "application/epub+zip"},
                                   {"META-INF/container.xml", CONTAINER},
                                   {"OPS/book.opf", Opf(c.spine)},
                                   {"OPS/c1.xhtml", "<html><body><p>Text.</p></body></html>"}});
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportBookData((const uint8_t*)zip.data(), zip.size(), IMPORT_EPUB, &book,
                                   &error))
            << c.spine << ": " << error;
        // The whole list is compared, so a book that lost nothing must report nothing.
        EXPECT_EQ(book.dropped, c.dropped) << c.spine;
    }
}

TEST(ImportEpubBook, RefusesDrmButNotObfuscatedFonts) {
    // Writes an encryption.xml that names one algorithm for one file of the archive. Only the
    // declaration matters here: the chapter itself is stored as plain, readable text in each case.
    auto encryption = [](const char* algorithm, const char* uri) {
        return std::string("<encryption xmlns='urn:oasis:names:tc:opendocument:xmlns:container' "
                           "xmlns:enc='http://www.w3.org/2001/04/xmlenc#'><enc:EncryptedData>"
                           "<enc:EncryptionMethod Algorithm='") + algorithm +
               "'/><enc:CipherData><enc:CipherReference URI='" + uri +
               "'/></enc:CipherData></enc:EncryptedData></encryption>";
    };
    // The first two algorithms are the ones used for embedded fonts. The text does not depend on
    // them, so the book is still read. The third covers the chapter itself, and the book is
    // refused.
    struct Case {
        std::string encryption;
        bool ok;
    } cases[] = {
        {encryption("http://www.idpf.org/2008/embedding", "OPS/font.otf"), true},
        {encryption("http://ns.adobe.com/pdf/enc#RC", "OPS/font.otf"), true},
        {encryption("http://www.w3.org/2001/04/xmlenc#aes128-cbc", "OPS/c1.xhtml"), false},
    };
    for (const Case& c : cases) {
        std::string zip = MakeZip({{"mimetype", "application/epub+zip"},
                                   {"META-INF/container.xml", CONTAINER},
                                   {"META-INF/encryption.xml", c.encryption},
                                   {"OPS/book.opf", Opf("<itemref idref='c1'/>")},
                                   {"OPS/c1.xhtml", "<html><body><p>Text.</p></body></html>"}});
        ImportedBook book;
        std::string error;
        EXPECT_EQ(ImportBookData((const uint8_t*)zip.data(), zip.size(), IMPORT_EPUB, &book, &error),
                  c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, "protected by DRM");
        }
    }
}

TEST(ZipArchiveBounds, InflatesNoMoreThanItsBounds) {
    // 8 MiB of zeros shrink to under 100,000 bytes, so the bound has to act on what comes out of
    // the archive and not on the archive's own size.
    std::string zeros(8 << 20, '\0');
    std::string zip = MakeZip({{"bomb", zeros}, {"small", "ok"}});
    EXPECT_LT(zip.size(), 100000u);
    ZipLimits limits;
    // 1 MiB for one entry, an eighth of what "bomb" inflates to.
    limits.entryMax = 1 << 20;
    ZipArchive archive(limits);
    std::string error, out;
    ASSERT_TRUE(archive.OpenData((const uint8_t*)zip.data(), zip.size(), &error)) << error;
    EXPECT_FALSE(archive.Read("bomb", &out, &error));
    EXPECT_NE(error.find("too large"), std::string::npos);
    // A refused entry leaves no partial output behind, so a caller cannot mistake the start of it
    // for the whole.
    EXPECT_TRUE(out.empty());
    // The refusal concerns one entry. The archive stays open, and others can still be read from
    // it.
    EXPECT_TRUE(archive.Read("small", &out, &error));
    EXPECT_EQ(out, "ok");
    ZipLimits few;
    // The archive holds two entries, so a limit of one makes the opening itself fail, before
    // anything is inflated.
    few.entriesMax = 1;
    ZipArchive crowded(few);
    EXPECT_FALSE(crowded.OpenData((const uint8_t*)zip.data(), zip.size(), &error));
    EXPECT_EQ(error, "too many entries in the ZIP archive");
}

// ---- books made by pandoc from our own Markdown

bool HavePandoc() { return system("pandoc --version >/dev/null 2>&1") == 0; }

TEST(PandocBooks, EpubAndHtmlShowTheirChaptersAndStyles) {
    if (!HavePandoc()) GTEST_SKIP() << "pandoc is not installed";
    std::string source = QUILLO_SOURCE_DIR "/tests/import/fixtures/lighthouse.md";
    for (const char* kind : {"epub3", "epub2", "html"}) {
        std::string out = std::string("/tmp/quillo-lighthouse-") + kind +
                          (kind[0] == 'h' ? ".html" : ".epub");
        // The -s switch asks pandoc for a complete document with its head. Without it the HTML
        // form would be a bare fragment with no title to read.
        std::string command = std::string("pandoc -s -t ") + kind + " -o " + out + " " + source;
        ASSERT_EQ(system(command.c_str()), 0) << command;
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportBookFile(out.c_str(), IMPORT_NONE, &book, &error)) << kind << error;
        // The book is in memory by now, so the file can go before the checks on its text.
        remove(out.c_str());
        ExpectSoundText(book.text);
        EXPECT_EQ(book.title, "The Lighthouse Keeper\xE2\x80\x99s Almanac") << kind;
        EXPECT_NE(book.text.find("\x0B!\x0B(\x0B\x11\x0B\x18The Storm\n"), std::string::npos) << kind;
        // The normal code comes after the space that follows the emphasis, right before "steps",
        // as codes are written only when the next word arrives.
        EXPECT_NE(book.text.find("the \x02ninety-one \x01steps"), std::string::npos) << kind;
        EXPECT_NE(book.text.find("\x0B\x02Wind north-east"), std::string::npos) << kind;
        EXPECT_NE(book.text.find("\xE2\x80\xA2 oil for the lamp\n"), std::string::npos) << kind;
        EXPECT_NE(book.text.find("2. sweep the gallery\n"), std::string::npos) << kind;
        EXPECT_NE(book.text.find("The log survives."), std::string::npos) << kind;
        // The text must not open with a chapter mark, since the first chapter belongs on the first
        // page.
        EXPECT_NE(book.text.substr(0, 2), "\x0B!") << kind;
    }
}

// ---- the demo library's samples

// The EPUB is zipped from its hand-written sources: every entry is the file
// beside it, and every source file is in the archive.
TEST(DemoSamples, EpubIsItsSources) {
    const std::string dir = QUILLO_SOURCE_DIR "/demo/samples/harbour/";
    std::string bytes = ReadFileOr(QUILLO_SOURCE_DIR "/demo/samples/harbour.epub");
    ZipArchive archive;
    std::string error;
    ASSERT_TRUE(archive.OpenData((const uint8_t*)bytes.data(), bytes.size(), &error)) << error;
    // Fatal, because the next line asks for entry 0, which an empty archive does not have.
    ASSERT_GT(archive.EntryCount(), 0u);
    // The EPUB container format wants this entry first, so that the file type can be read at a
    // fixed place.
    EXPECT_EQ(archive.EntryName(0), "mimetype");
    std::vector<std::string> files;
    for (size_t i = 0; i < archive.EntryCount(); i++) {
        const std::string& name = archive.EntryName(i);
        // Folder entries have no content to compare, and the listing below asks for regular files
        // only, so they are left out on both sides.
        if (name.back() == '/') continue;  // a folder
        files.push_back(name);
        std::string entry;
        ASSERT_TRUE(archive.ReadIndex(i, &entry, &error)) << name << ": " << error;
        EXPECT_EQ(entry, ReadFileOr(dir + name)) << name << " differs from its source";
    }
    std::string listing;
    // find prints each path as ./name, and sed removes the first two characters so that the names
    // match those stored in the archive.
    FILE* find = popen(("cd '" + dir + "' && find . -type f | sed 's|^./||' | sort").c_str(), "r");
    ASSERT_NE(find, nullptr);
    // The buffer does not limit the length of a name: fgets returns a longer line in pieces, and
    // the loop joins them again.
    char line[512];
    while (fgets(line, sizeof line, find)) listing += line;
    pclose(find);
    // The archive keeps an order of its own with mimetype first, so its names are sorted before
    // they are set against the sorted listing.
    std::sort(files.begin(), files.end());
    std::string archived;
    for (const std::string& name : files) archived += name + "\n";
    // Comparing the full lists finds a difference either way: a source file that was not zipped,
    // or an entry with no source beside it.
    EXPECT_EQ(archived, listing);
}

// The samples convert with their titles, chapters, styles and indents.
TEST(DemoSamples, EpubAndHtmlConvert) {
    // The marks are the chapter marks counted in the text, one fewer than the chapters when the
    // first has none. The lines need not be next to each other or in order, as each is looked for
    // by itself.
    struct Case {
        const char* file;
        const char* title;
        int marks;
        std::vector<std::string> lines;  // whole lines of the text
        std::vector<std::string> dropped;
    } cases[] = {
        {"harbour.epub",
         "The Harbour Rooms",
         3,
         {"\x0B(\x0B\x11\x0B\x18The Harbour Rooms",
          "\x0B\x11\x02" "a small EPUB for the Quillo demo library\x01",
          "\x0B\x2B" "0 a lamp in a window",
          "\x0B!\x0B(\x0B\x11\x0B\x17The Stair",
          "\x0B*\xE2\x80\xA2 the lamp in the window is lit at dusk, \x03whatever the weather\x01;",
          "\x0B\x02" "Dear guest, if you are reading this, the step has been mended at last, and you "
          "will have to find some other way of knowing when someone comes up in the night.",
          "\x0B\x12\x02The Keeper\x01",
          "\x0B\x01The letter went back under the board. The step still sings.",
          "\x0B(\x0B\x11\x03Getting up in the dark\x01",
          "\x0B*3. Do not \x03" "ever \x01trust the banister.",
          "\x0B\x11* * *",
          "[1] Most of them about the sea."},
         {"1 hidden element"}},
        {"ferry.html",
         "Notes from the Ferry",
         2,
         {"\x0B!\x0B(\x0B\x11\x0B\x18" "Crossing",
          "\x0B\x02\x02Passengers who stand at the rail are told, politely, that the rail is not "
          "part of the ferry.\x01",
          "\x0B\x01What to bring:",
          "\x0B*\xE2\x80\xA2 the fare in coins & no notes",
          "\x04" "07:40 | 08:20\x01",
          "Sundays: no sailings.",
          "Holidays: ask at the kiosk.",
          "\x0B)\x04   ~~~~~  harbour  ~~~~~\x01"},
         {"1 table flattened to a line a row", "1 hidden element"}},
    };
    for (const Case& c : cases) {
        std::string path = std::string(QUILLO_SOURCE_DIR "/demo/samples/") + c.file;
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportBookFile(path.c_str(), IMPORT_NONE, &book, &error)) << c.file << error;
        ExpectSoundText(book.text);
        EXPECT_EQ(book.title, c.title);
        int marks = 0;
        for (size_t at = 0; (at = book.text.find("\x0B!", at)) != std::string::npos; at += 2) marks++;
        EXPECT_EQ(marks, c.marks) << c.file;
        for (const std::string& line : c.lines) {
            // A newline is put in front of the text so that its first line can be found like the
            // others. Those around the wanted line demand a full match: "Crossing" inside a longer
            // sentence would not do.
            EXPECT_NE(("\n" + book.text).find("\n" + line + "\n"), std::string::npos)
                << c.file << ": " << line;
        }
        EXPECT_EQ(book.dropped, c.dropped) << c.file;
        EXPECT_EQ(book.text.find("not shown"), std::string::npos) << c.file;
        EXPECT_EQ(book.text.find("Home"), std::string::npos) << c.file;
    }
}

}  // namespace

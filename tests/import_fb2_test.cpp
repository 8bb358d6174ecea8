// FB2 documents: the mapping of each element to the viewer's text, the
// declared encodings, the zipped forms and the hostile documents (entity
// bombs, external entities, deep nesting, damaged XML).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "import/fb2_reader.h"
#include "import/import.h"
#include "test_support.h"

namespace {

// Control codes and switch bytes, spelled out for the expectations.
#define CHAPTER "\x0B\x21"
// The codes are macros rather than constants so that the compiler joins them with the literals
// beside them. The join also ends the hex escape: INDENT_OFF "a" stays a switch and a letter,
// while "\x01a" in one literal would be the single byte 0x1A.
#define CENTRE "\x0B\x11"
#define HEADING "\x0B\x28"
#define RIGHT "\x0B\x12"
// Section titles use SIZE2 at the top level and SIZE1 one level down. Below that a title is set in
// BOLD, so there is no third size.
#define SIZE1 "\x0B\x17"
#define SIZE2 "\x0B\x18"
// Block codes are pairs, so the second byte here is not the ITALIC code, although both are \x02.
#define INDENT_ON "\x0B\x02"
#define INDENT_OFF "\x0B\x01"
// Fonts are single bytes that stay in force until the next one. NORMAL is the one that closes a
// styled run before its line ends.
#define NORMAL "\x01"
#define ITALIC "\x02"
#define BOLD "\x03"
#define FIXED "\x04"

// Wraps the parts that a test cares about in a complete document. The bodies stand beside the
// description, directly under the root, so a caller can pass several bodies or a <binary>. The l
// prefix is declared here because the links and pictures in the cases use l:href.
std::string Document(const std::string& bodies, const std::string& description = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\">"
           "<description>" + description + "</description>" + bodies + "</FictionBook>";
}

// Hands over the bytes with their size, unchanged, so a test can pass text in another encoding or
// cut short. The result and the error are the importer's own.
bool Convert(const std::string& bytes, ImportedBook* book, std::string* error) {
    return ImportFb2(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), book, error);
}

// For cases where only the text matters. A failed conversion is reported by EXPECT, as ASSERT
// cannot be used in a function with a result, and the caller's comparison then fails as well.
std::string TextOf(const std::string& body) {
    ImportedBook book;
    std::string error;
    EXPECT_TRUE(Convert(Document(body), &book, &error)) << error;
    return book.text;
}

// One row of the table: a sentence that names the rule in a failure message, the XML of the
// bodies, and the exact text expected, codes included.
struct MappingCase {
    const char* what;
    const char* body;
    const char* text;
};

// The expectations are complete, so they also show where a code is absent. Text that ends in a
// poem has no INDENT_OFF, because the switch is written with the next line and there is none. In
// the single-section case "a" has no CHAPTER, since only a title stands before it, while "b" does.
// The notes body is written first in its case and still comes out after "Main".
const MappingCase MAPPING[] = {
    {"paragraphs and verses are a line each",
     "<body><section><p>One  line\n here.</p><poem><stanza><v>Verse</v></stanza></poem>"
     "</section></body>",
     "One line here.\n" INDENT_ON "Verse\n"},
    {"inline fonts", "<body><section><p>a <emphasis>b</emphasis> <strong>c</strong> "
                     "<code>d</code> e</p></section></body>",
     "a " ITALIC "b " BOLD "c " FIXED "d " NORMAL "e\n"},
    {"nested fonts return to the outer one",
     "<body><section><p><emphasis>a <strong>b</strong> c</emphasis></p></section></body>",
     ITALIC "a " BOLD "b " ITALIC "c" NORMAL "\n"},
    {"section titles by depth, chapters at the top level",
     "<body><section><title><p>One</p></title><p>x</p>"
     "<section><title><p>Two</p></title><section><title><p>Three</p></title><p>y</p>"
     "</section></section></section><section><title><p>Next</p></title><p>z</p></section></body>",
     HEADING CENTRE SIZE2 "One\nx\n" HEADING CENTRE SIZE1 "Two\n" HEADING CENTRE BOLD "Three" NORMAL
     "\ny\n" CHAPTER HEADING CENTRE SIZE2 "Next\nz\n"},
    {"a single top-level section: its children are the chapters, its title on the first page",
     "<body><section><title><p>Book</p></title><section><p>a</p></section>"
     "<section><p>b</p></section></section></body>",
     HEADING CENTRE SIZE2 "Book\na\n" CHAPTER "b\n"},
    {"the body's title on the first chapter's page",
     "<body><title><p>Whole</p><p>Book</p></title><section><p>a</p></section>"
     "<section><p>b</p></section></body>",
     HEADING CENTRE SIZE2 "Whole\n" HEADING CENTRE SIZE2 "Book\na\n" CHAPTER "b\n"},
    {"epigraph and cite indent, their authors right-aligned",
     "<body><section><epigraph><p>Said.</p><text-author>Her</text-author></epigraph>"
     "<p>Plain</p><cite><p>Quoted</p></cite><p>After</p></section></body>",
     INDENT_ON "Said.\n" RIGHT ITALIC "Her" NORMAL "\n" INDENT_OFF "Plain\n" INDENT_ON
     "Quoted\n" INDENT_OFF "After\n"},
    {"stanzas apart by an empty line", "<body><section><poem><stanza><v>a</v><v>b</v></stanza>"
                                       "<stanza><v>c</v></stanza></poem></section></body>",
     INDENT_ON "a\nb\n\nc\n"},
    {"empty-line is an empty line, but not inside a title",
     "<body><section><title><p>T</p><empty-line/><p>U</p></title><p>a</p><empty-line/>"
     "<p>b</p></section></body>",
     HEADING CENTRE SIZE2 "T\n" HEADING CENTRE SIZE2 "U\na\n\nb\n"},
    {"subtitles centred and bold", "<body><section><p>a</p><subtitle>* * *</subtitle><p>b</p>"
                                   "</section></body>",
     "a\n" HEADING CENTRE BOLD "* * *" NORMAL "\nb\n"},
    {"pictures leave their alt text, or their title, or nothing",
     "<body><section><image l:href=\"#a\" alt=\"A map\"/><p>x <image l:href=\"#b\" "
     "title=\"key\"/> y</p><image l:href=\"#c\"/></section></body>",
     CENTRE "[A map]\nx [key] y\n"},
    {"note references keep their mark, bracketed when bare",
     "<body><section><p>a<a l:href=\"#n1\" type=\"note\">1</a> b<a l:href=\"#n2\" "
     "type=\"note\">[2]</a> <a l:href=\"http://x\">link</a></p></section></body>",
     "a[1] b[2] link\n"},
    {"table rows are lines, cells apart by a bar, header cells bold",
     "<body><section><table><tr><th>k</th><th>v</th></tr><tr><td>a</td><td>1</td></tr>"
     "</table></section></body>",
     BOLD "k " NORMAL "| " BOLD "v" NORMAL "\na | 1\n"},
    {"the notes body comes last, as a chapter of its own",
     "<body name=\"notes\"><title><p>Notes</p></title><section id=\"n1\"><title><p>1</p>"
     "</title><p>A note.</p></section></body><body><section><p>Main</p></section></body>",
     "Main\n" CHAPTER HEADING CENTRE SIZE1 "Notes\n" HEADING CENTRE BOLD "1" NORMAL "\nA note.\n"},
    {"binary, comments and processing instructions leave nothing",
     "<body><section><!-- c --><?pi x?><p>a</p></section></body><binary id=\"a\" "
     "content-type=\"image/png\">AAAA</binary>",
     "a\n"},
    {"unknown elements keep their text", "<body><section><p>a <style name=\"x\">b</style> "
                                         "<strikethrough>c</strikethrough></p></section></body>",
     "a b c\n"},
    {"character references", "<body><section><p>&#x41;&#233;&amp;&lt;</p></section></body>",
     "A\xC3\xA9&<\n"},
};

TEST(Fb2Import, MapsEachElement) {
    for (const MappingCase& c : MAPPING) {
        // An EXPECT, so one wrong mapping does not hide the results of the rows after it.
        EXPECT_EQ(TextOf(c.body), c.text) << c.what;
    }
}

TEST(Fb2Import, MetadataContentsPartsAndDropped) {
    // There is a nickname under document-info as well, for whoever made the file. It must not turn
    // up among the authors, which are read from title-info only.
    std::string description =
        "<title-info><author><first-name>Anna</first-name><middle-name>M.</middle-name>"
        "<last-name>Keeper</last-name></author><author><nickname>Lamp</nickname></author>"
        "<book-title> The  Lantern </book-title></title-info>"
        "<document-info><author><nickname>producer</nickname></author></document-info>";
    // The first title has two paragraphs, one section is nested, and the notes body has no title
    // of its own, so each way of naming a contents line is used.
    std::string bodies =
        "<body><section><title><p>One</p><p>Harbour</p></title><image l:href=\"#a\"/>"
        "<section><title><p>Deeper</p></title><p>x</p></section></section>"
        "<section><title><p>Two</p></title><p>y</p></section></body>"
        "<body name=\"notes\"><section><p>n</p></section></body>";
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(Document(bodies, description), &book, &error)) << error;
    EXPECT_EQ(book.title, "The Lantern");
    // The name parts are joined in reading order by spaces, the authors by a comma. The second
    // author has only a nickname, and that is used.
    EXPECT_EQ(book.author, "Anna M. Keeper, Lamp");
    // A title of two paragraphs becomes one line, "One Harbour". A nested section is set in by two
    // spaces, and an untitled notes body is listed by its name attribute.
    EXPECT_EQ(book.contents, (std::vector<std::string>{"One Harbour", "  Deeper", "Two", "notes"}));
    EXPECT_EQ(book.parts, (std::vector<std::string>{"body", "body notes"}));
    // The picture has neither alt text nor a title to leave in its place, so it is counted as
    // dropped.
    EXPECT_EQ(book.dropped, (std::vector<std::string>{"1 picture"}));
    EXPECT_FALSE(book.truncated);
}

// The annotation of title-info follows the title page (the first main
// body's title), set in by the block indent, once, and is the book's
// annotation; after it the first chapter begins a page of its own.
TEST(Fb2Import, AnnotationFollowsTheTitlePage) {
    // Holds what has to be tidied: emphasis, an empty line, stray blanks, and a second annotation,
    // which is ignored.
    const std::string ANNOTATION =
        "<title-info><book-title>Fox</book-title><annotation><p>A fox looks for "
        "<emphasis>home</emphasis>.</p><empty-line/><p> For readers  of five. </p></annotation>"
        "<annotation><p>A second one.</p></annotation></title-info>";
    // The indent is switched on once, for the first paragraph. The second is prose after prose, so
    // it gets a tab. The emphasis and the empty line leave no trace.
    const std::string SET_IN = INDENT_ON "A fox looks for home.\n\tFor readers of five.\n";
    // The last two members differ on purpose: the text keeps the annotation's paragraphs as lines
    // with their codes, while the annotation itself is one line, its paragraphs joined by a space.
    struct Case {
        const char* what;
        std::string description;
        std::string bodies;
        std::string text;
        std::string annotation;
    } cases[] = {
        {"after the body's title", ANNOTATION,
         "<body><title><p>Fox</p></title><section><p>a</p></section><section><p>b</p></section>"
         "</body>",
         HEADING CENTRE SIZE2 "Fox\n" + SET_IN + CHAPTER INDENT_OFF "a\n" CHAPTER "b\n",
         "A fox looks for home. For readers of five."},
        {"at the start of a body without a title", ANNOTATION,
         "<body><section><p>a</p></section><section><p>b</p></section></body>",
         SET_IN + CHAPTER INDENT_OFF "a\n" CHAPTER "b\n", "A fox looks for home. For readers of five."},
        {"in the main body, not in the notes before it", ANNOTATION,
         "<body name=\"notes\"><title><p>Notes</p></title><section><p>n</p></section></body>"
         "<body><title><p>Fox</p></title><section><p>a</p></section></body>",
         HEADING CENTRE SIZE2 "Fox\n" + SET_IN + CHAPTER INDENT_OFF "a\n" CHAPTER HEADING CENTRE SIZE1 "Notes\nn\n",
         "A fox looks for home. For readers of five."},
        {"none outside title-info", "<document-info><annotation><p>Not this.</p></annotation>"
                                    "</document-info>",
         "<body><section><p>a</p></section></body>", "a\n", ""},
    };
    for (const Case& c : cases) {
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(Convert(Document(c.bodies, c.description), &book, &error)) << error;
        EXPECT_EQ(book.text, c.text) << c.what;
        // Checked in each case, so an annotation found outside title-info must leave this empty as
        // well as stay out of the text.
        EXPECT_EQ(book.annotation, c.annotation) << c.what;
    }
    // Paragraphs past the bound are left out whole.
    std::string paragraph(FB2_LABEL_MAX, 'w');
    std::string many = "<title-info><annotation>";
    // Twice as many paragraphs as the bound has room for, each exactly as long as a label may be,
    // so about half of them have to be left out.
    for (size_t i = 0; i < 2 * FB2_ANNOTATION_MAX / FB2_LABEL_MAX; i++)
        many += "<p>" + paragraph + "</p>";
    many += "</annotation></title-info>";
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(Document("<body><section><p>a</p></section></body>", many), &book, &error));
    size_t kept = FB2_ANNOTATION_MAX / FB2_LABEL_MAX;
    // The kept paragraphs are joined by one character each, and the last has none after it. Three
    // paragraphs of 10 letters would make 3 * 11 - 1 = 32.
    EXPECT_EQ(book.annotation.size(), kept * (FB2_LABEL_MAX + 1) - 1);
    // The book's own text still follows a shortened annotation, and outside its indent.
    EXPECT_NE(book.text.find(INDENT_OFF "a\n"), std::string::npos);
}

TEST(Fb2Import, DeclaredEncodingsBecomeUtf8) {
    // "Привет, мир" in windows-1251 and in KOI8-R.
    struct Encoded {
        const char* name;
        const char* bytes;
    };
    // The same two words in both encodings, given as bytes so that the test does not depend on how
    // this source file is stored. The comma and the space are plain ASCII and need no escapes.
    const Encoded cases[] = {
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2"},
    };
    for (const Encoded& c : cases) {
        // Built by hand because Document always declares UTF-8, and the declaration is what is
        // tested here. The bytes stand in the title as well as in the body, since both have to be
        // converted.
        std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") + c.name +
                          "\"?><FictionBook><description><title-info><book-title>" + c.bytes +
                          "</book-title></title-info></description><body><section><p>" +
                          c.bytes + "</p></section></body></FictionBook>";
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(Convert(doc, &book, &error)) << c.name << ": " << error;
        EXPECT_EQ(book.text, "Привет, мир\n") << c.name;
        EXPECT_EQ(book.title, "Привет, мир") << c.name;
    }
}

TEST(Fb2Import, RefusesWhatIsNotAnFb2Document) {
    struct Refused {
        std::string bytes;
        const char* error;
    };
    // The four fail at different stages. The first two are not XML, and the parser's message and
    // line are passed on. The third is read but has the wrong root, which is named. The last is a
    // proper FB2 document whose only content is an empty line, and that does not count as text.
    const Refused cases[] = {
        {"", "not an FB2 document (line 1: Document is empty)"},
        {"plain words", "not an FB2 document (line 1: Start tag expected, '<' not found)"},
        {"<html><body><p>x</p></body></html>", "not an FB2 document (its root is <html>)"},
        {Document("<body><section><empty-line/></section></body>"), "no text in the FB2 document"},
    };
    for (const Refused& c : cases) {
        ImportedBook book;
        std::string error;
        EXPECT_FALSE(Convert(c.bytes, &book, &error));
        EXPECT_EQ(error, c.error);
        // A refused document leaves the book's text empty, so nothing half converted can be shown.
        EXPECT_TRUE(book.text.empty());
    }
}

// An entity bomb stays unexpanded, an external entity loads nothing, and
// nesting far past libxml2's depth limit keeps the text before it; each
// converts at once to sound text and says what it left out.
TEST(Fb2Import, HostileDocumentsStayBounded) {
    std::string bomb = "<!DOCTYPE FictionBook [<!ENTITY a \"aaaaaaaaaa\">";
    // Each of the nine names stands for ten of the name before it. Since a is 10 characters, b is
    // 100 and j would be 10 to the power of 10, about 10 GB, from a few hundred bytes.
    for (char name = 'b'; name <= 'j'; name++) {
        bomb += std::string("<!ENTITY ") + name + " \"";
        // name - 1 is an int, and the cast makes it the letter again: within b the references read
        // &a;.
        for (int i = 0; i < 10; i++) bomb += std::string("&") + char(name - 1) + ";";
        bomb += "\">";
    }
    bomb += "]>";
    TempDir dir;
    std::string secret = dir.File("secret.txt");
    // The file really exists and can be read, so an importer that did load the entity would show
    // the marker. With a missing file the test would pass for the wrong reason.
    ASSERT_TRUE(WriteFile(secret, "SECRET-MARKER"));
    std::string deep = "<p>top</p>";
    // The elements are all closed again below, so the XML is well formed and the depth of 100,000
    // is the only thing the parser can object to.
    for (int i = 0; i < 100000; i++) deep += "<cite>";
    deep += "<p>deep</p>";
    for (int i = 0; i < 100000; i++) deep += "</cite>";

    // Each document has to convert, and only the start of its text is given, because what follows
    // may depend on how far the parser went.
    struct Hostile {
        const char* what;
        std::string bytes;
        const char* begins;
    };
    const Hostile cases[] = {
        {"billion laughs",
         "<?xml version=\"1.0\"?>" + bomb +
             "<FictionBook><body><section><p>Laugh &j; end</p></section></body></FictionBook>",
         "Laugh"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE FictionBook [<!ENTITY x SYSTEM \"file://" + secret +
             "\">]><FictionBook><body><section><p>Ext &x; end</p></section></body></FictionBook>",
         "Ext end"},
        {"deep nesting", "<?xml version=\"1.0\"?><FictionBook><body><section>" + deep +
                             "</section></body></FictionBook>",
         "top"},
    };
    for (const Hostile& c : cases) {
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(Convert(c.bytes, &book, &error)) << c.what << ": " << error;
        // In the external case the text is "Ext end" with one space: the entity leaves nothing,
        // and the blanks on its two sides collapse.
        EXPECT_EQ(book.text.compare(0, strlen(c.begins), c.begins), 0) << c.what << book.text;
        // Ten letters are the value of the innermost entity, so even one full expansion would be
        // noticed.
        EXPECT_EQ(book.text.find("aaaaaaaaaa"), std::string::npos) << c.what;
        EXPECT_EQ(book.text.find("SECRET"), std::string::npos) << c.what;
        // 100 bytes leave room for the few words in each document but for none of the expanded or
        // deeply nested content.
        EXPECT_LT(book.text.size(), 100u) << c.what;
    }
}

TEST(Fb2Import, ACutDocumentKeepsItsTextAndSaysSo) {
    std::string whole = Document("<body><section><p>First paragraph.</p><p>Second one.</p>"
                                 "</section></body>");
    // Cuts in the middle of a word, after "Sec", so that the paragraph, the section, the body and
    // the root are all left open.
    std::string cut = whole.substr(0, whole.find("Second") + 3);
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(cut, &book, &error)) << error;
    EXPECT_EQ(book.text.compare(0, 17, "First paragraph.\n"), 0) << book.text;
    // Fatal, because the next line reads the first entry.
    ASSERT_FALSE(book.dropped.empty());
    // Only the first 28 characters are compared. The rest of the line gives details of the fault
    // and is not fixed here.
    EXPECT_EQ(book.dropped[0].compare(0, 28, "text at a fault in the XML, "), 0) << book.dropped[0];
}

// A declared encoding that iconv does not know: libxml2 passes the bytes
// through, and the title, the author and the note on the fault stay sound.
TEST(Fb2Import, AnUnknownEncodingLeavesSoundLabels) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"5windows-1251\"?><FictionBook><description>"
        "<title-info><book-title>\xCF\xF0\xE8 x</book-title><author><nickname>\xC0</nickname>"
        "</author></title-info></description><body><section><p>\xCF\xF0 y</p></section></body>"
        "</FictionBook>";
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(doc, &book, &error)) << error;
    // Three bytes that are not valid UTF-8 give three replacement characters, one for each, and
    // the ASCII part of the title is kept.
    EXPECT_EQ(book.title, "\uFFFD\uFFFD\uFFFD x");
    EXPECT_EQ(book.author, "\uFFFD");
    ASSERT_FALSE(book.dropped.empty());
    EXPECT_EQ(book.dropped[0].compare(0, 28, "text at a fault in the XML, "), 0) << book.dropped[0];
    // The messages of libxml2 end in a newline, so one that was passed on as it is would break the
    // rule that each entry is a single line.
    for (const std::string& line : book.dropped) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

TEST(Fb2Import, InvalidUtf8BecomesReplacementCharacters) {
    // Either outcome is accepted: a book with the two bytes replaced or left out, or a refusal.
    // What must not happen is that the raw bytes reach the text.
    std::string doc = Document("<body><section><p>bad \xFF\xFE byte</p></section></body>");
    ImportedBook book;
    std::string error;
    // libxml2 refuses bytes that are not UTF-8 in a UTF-8 document; what it
    // kept is sound text.
    if (Convert(doc, &book, &error)) {
        // The loop variable is unsigned on purpose. In a signed char the byte 0xFF is -1 and would
        // never equal 0xFF, so the check would pass whatever the text held.
        for (unsigned char c : book.text) EXPECT_TRUE(c != 0xFF && c != 0xFE);
    } else {
        // An error is shown as one line, so the parser's own line end must have been removed.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(Fb2Import, Sniffing) {
    // The body is empty, so this document would not convert, yet it is recognised: only its form
    // is looked at, not whether it has text.
    std::string doc = Document("<body/>");
    EXPECT_TRUE(LooksLikeFb2(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()));
    // The name appears here as ordinary text inside a page. It has to be the name of an element to
    // count.
    std::string html = "<html><body>FictionBook</body></html>";
    EXPECT_FALSE(LooksLikeFb2(reinterpret_cast<const uint8_t*>(html.data()), html.size()));
}

TEST(Fb2Import, DemoSample) {
    std::string bytes = ReadFileOr(std::string(QUILLO_SOURCE_DIR) + "/demo/samples/verses.fb2");
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(bytes, &book, &error)) << error;
    EXPECT_EQ(book.title, "Verses for a Small Screen");
    EXPECT_EQ(book.author, "Quillo Authors");
    // The INDENT_OFF shows that the chapter before ends in an indented block. The switch waits for
    // the next line and comes between the chapter mark and the heading code.
    EXPECT_NE(book.text.find(CHAPTER INDENT_OFF HEADING CENTRE SIZE2 "II. Evening\n"), std::string::npos);
    EXPECT_NE(book.text.find("keeps its track.[1]\n"), std::string::npos);
    EXPECT_NE(book.text.find(CHAPTER HEADING CENTRE SIZE1 "Notes\n"), std::string::npos);
    EXPECT_EQ(book.dropped, (std::vector<std::string>{"1 picture"}));
}

// Zipped documents, made with the zip tool when it is there.
TEST(Fb2Import, ZippedDocuments) {
    TempDir dir;
    // The document and the text file are written first, because the three archives are then made
    // from them: the book by itself, the book after another file, and no book at all.
    ASSERT_TRUE(WriteFile(dir.File("book.fb2"),
                          Document("<body><section><p>Zipped text.</p></section></body>")));
    ASSERT_TRUE(WriteFile(dir.File("readme.txt"), "not the book"));
    // The commands are chained by &&, so a missing tool or any failed step ends the chain and
    // skips the test.
    std::string command = "cd '" + dir.path() +
                          "' && zip -q one.zip book.fb2 && zip -q two.zip readme.txt book.fb2 && "
                          "zip -q none.zip readme.txt";
    if (system(command.c_str()) != 0) GTEST_SKIP() << "no zip tool";
    // In two.zip the readme was added before the book, so taking the first entry would give the
    // wrong file. The .fb2 name has to decide.
    for (const char* name : {"one.zip", "two.zip"}) {
        std::string bytes = ReadFileOr(dir.File(name));
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportFb2Zip(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 &book, &error))
            << name << ": " << error;
        EXPECT_EQ(book.text, "Zipped text.\n") << name;
    }
    // An archive whose only entry is not called .fb2 is still read as one.
    std::string bytes = ReadFileOr(dir.File("none.zip"));
    ImportedBook book;
    std::string error;
    EXPECT_FALSE(ImportFb2Zip(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &book,
                              &error));
    // The message is the FB2 reader's and not one about the archive, which shows that readme.txt
    // was taken out and parsed.
    EXPECT_EQ(error, "not an FB2 document (line 1: Start tag expected, '<' not found)");
    // Bytes that are no archive are refused earlier, with a message of their own.
    std::string plain = "not a zip at all";
    EXPECT_FALSE(ImportFb2Zip(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &book,
                              &error));
    EXPECT_EQ(error, "not a ZIP archive");
}

// A real book written by pandoc from the project's own Markdown.
TEST(Fb2Import, PandocBook) {
    TempDir dir;
    std::string source = std::string(QUILLO_SOURCE_DIR) + "/tests/import/fixtures/lantern.md";
    std::string out = dir.File("lantern.fb2");
    std::string command = "pandoc -s -o '" + out + "' '" + source + "' 2>/dev/null";
    // Any failure of the command skips the test, not only a missing pandoc. Its own messages are
    // thrown away, so a skip here says little about the cause.
    if (system(command.c_str()) != 0) GTEST_SKIP() << "no pandoc";
    std::string bytes = ReadFileOr(out);
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(Convert(bytes, &book, &error)) << error;
    EXPECT_EQ(book.title, "The Lantern Keeper");
    EXPECT_EQ(book.author, "Quillo Authors");
    // Pieces end at a comma, not at a line end: neighbouring literals join, so the one for "The
    // Storm" begins with CHAPTER on one line and goes on with SIZE2 on the next. They cover titles
    // on two levels, chapter starts, the three fonts besides the normal one, and plain text.
    const char* inText[] = {HEADING CENTRE SIZE2 "The Harbour\n", ITALIC "hundred and twelve",
                            BOLD "great lamp", FIXED "log --hour=21", CHAPTER HEADING CENTRE
                            SIZE2 "The Storm\n", HEADING CENTRE SIZE1 "The Log Book\n", CHAPTER
                            HEADING CENTRE SIZE2 "The Morning\n", "built by her grandfather"};
    for (const char* piece : inText) {
        // The whole text is printed with the missing piece, because the source of the fault may
        // lie in codes that the piece alone does not show.
        EXPECT_NE(book.text.find(piece), std::string::npos) << piece << "\n" << book.text;
    }
}

}  // namespace

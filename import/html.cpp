// The HTML converter: libxml2's HTML parser reports a document as a stream
// of events, the stream holds back the few that must wait for what follows
// them, and the walk keeps an explicit stack of open elements; each kind of
// element is one entry of the element table plus, for the few that need
// more, one function.
#include "import/html.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

// Names and keywords are ASCII; the C library's tolower asks the locale.
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

// What an element is, before the style sheets have their say.
enum ElementKind : uint8_t {
    KIND_INLINE = 0,
    KIND_BLOCK,    // a paragraph of its own
    KIND_SKIP,     // nothing inside is text (head, script, style ...)
    KIND_HEADING,  // h1 to h6
    KIND_LIST,     // ul, ol, menu
    KIND_ITEM,     // li
    KIND_BREAK,    // br
    KIND_RULE,     // hr
    KIND_PICTURE,  // img, image
    KIND_TABLE,
    KIND_ROW,      // tr
    KIND_CELL,     // td, th
    KIND_SVG,      // svg: its pictures count, its drawing is dropped
    KIND_RUBY,     // ruby: its base text runs on
    KIND_RUBY_TEXT,   // rt, rtc: the reading, shown only where the book gives <rp>
    KIND_RUBY_PAREN,  // rp: the book's own parentheses around a reading
};

struct ElementRule {
    const char* name;
    ElementKind kind;
    TextFont font;
    bool indent;
    bool pre;
};

// The simple cases in one table; names as libxml2's HTML parser gives them
// (lower case).
const ElementRule ELEMENT_RULES[] = {
    {"p", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"div", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"section", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"article", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"aside", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"header", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"footer", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"nav", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"main", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"body", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"html", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"center", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"address", KIND_BLOCK, TEXT_FONT_ITALIC, false, false},
    {"figure", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"figcaption", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"caption", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"dl", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"dt", KIND_BLOCK, TEXT_FONT_BOLD, false, false},
    {"dd", KIND_BLOCK, TEXT_FONT_INHERIT, true, false},
    {"blockquote", KIND_BLOCK, TEXT_FONT_INHERIT, true, false},
    {"pre", KIND_BLOCK, TEXT_FONT_FIXED, false, true},
    {"listing", KIND_BLOCK, TEXT_FONT_FIXED, false, true},
    {"xmp", KIND_BLOCK, TEXT_FONT_FIXED, false, true},
    {"mbp:pagebreak", KIND_BLOCK, TEXT_FONT_INHERIT, false, false},
    {"h1", KIND_HEADING, TEXT_FONT_INHERIT, false, false},
    {"h2", KIND_HEADING, TEXT_FONT_INHERIT, false, false},
    {"h3", KIND_HEADING, TEXT_FONT_BOLD, false, false},
    {"h4", KIND_HEADING, TEXT_FONT_BOLD, false, false},
    {"h5", KIND_HEADING, TEXT_FONT_BOLD, false, false},
    {"h6", KIND_HEADING, TEXT_FONT_BOLD, false, false},
    {"ul", KIND_LIST, TEXT_FONT_INHERIT, false, false},
    {"ol", KIND_LIST, TEXT_FONT_INHERIT, false, false},
    {"menu", KIND_LIST, TEXT_FONT_INHERIT, false, false},
    {"li", KIND_ITEM, TEXT_FONT_INHERIT, false, false},
    {"br", KIND_BREAK, TEXT_FONT_INHERIT, false, false},
    {"hr", KIND_RULE, TEXT_FONT_INHERIT, false, false},
    {"img", KIND_PICTURE, TEXT_FONT_INHERIT, false, false},
    {"image", KIND_PICTURE, TEXT_FONT_INHERIT, false, false},
    {"svg", KIND_SVG, TEXT_FONT_INHERIT, false, false},
    {"svg:svg", KIND_SVG, TEXT_FONT_INHERIT, false, false},
    {"table", KIND_TABLE, TEXT_FONT_INHERIT, false, false},
    {"tr", KIND_ROW, TEXT_FONT_INHERIT, false, false},
    {"td", KIND_CELL, TEXT_FONT_INHERIT, false, false},
    {"th", KIND_CELL, TEXT_FONT_BOLD, false, false},
    {"em", KIND_INLINE, TEXT_FONT_ITALIC, false, false},
    {"i", KIND_INLINE, TEXT_FONT_ITALIC, false, false},
    {"cite", KIND_INLINE, TEXT_FONT_ITALIC, false, false},
    {"var", KIND_INLINE, TEXT_FONT_ITALIC, false, false},
    {"dfn", KIND_INLINE, TEXT_FONT_ITALIC, false, false},
    {"strong", KIND_INLINE, TEXT_FONT_BOLD, false, false},
    {"b", KIND_INLINE, TEXT_FONT_BOLD, false, false},
    {"code", KIND_INLINE, TEXT_FONT_FIXED, false, false},
    {"kbd", KIND_INLINE, TEXT_FONT_FIXED, false, false},
    {"samp", KIND_INLINE, TEXT_FONT_FIXED, false, false},
    {"tt", KIND_INLINE, TEXT_FONT_FIXED, false, false},
    {"head", KIND_SKIP, TEXT_FONT_INHERIT, false, false},
    {"script", KIND_SKIP, TEXT_FONT_INHERIT, false, false},
    {"style", KIND_SKIP, TEXT_FONT_INHERIT, false, false},
    {"title", KIND_SKIP, TEXT_FONT_INHERIT, false, false},
    {"template", KIND_SKIP, TEXT_FONT_INHERIT, false, false},
    {"noscript", KIND_SKIP, TEXT_FONT_INHERIT, false, false},
    {"object", KIND_SKIP, TEXT_FONT_INHERIT, false, false},
    {"video", KIND_SKIP, TEXT_FONT_INHERIT, false, false},
    {"audio", KIND_SKIP, TEXT_FONT_INHERIT, false, false},
    {"math", KIND_INLINE, TEXT_FONT_ITALIC, false, false},
    {"ruby", KIND_RUBY, TEXT_FONT_INHERIT, false, false},
    {"rt", KIND_RUBY_TEXT, TEXT_FONT_INHERIT, false, false},
    {"rtc", KIND_RUBY_TEXT, TEXT_FONT_INHERIT, false, false},
    {"rp", KIND_RUBY_PAREN, TEXT_FONT_INHERIT, false, false},
};

const ElementRule INLINE_RULE = {"", KIND_INLINE, TEXT_FONT_INHERIT, false, false};

// Note references carry a mark the viewer shows in brackets: "word[1]".
const size_t NOTE_MARK_MAX = 8;
const size_t NOTE_SCAN_NODES = 16;
const size_t NOTES_DEFERRED_MAX = 100000;

// A start tag as the parser gives it: names lower case, attributes in
// order, a value null for an attribute without one (<div hidden>).
struct Tag {
    const char* name = "";
    std::vector<std::pair<const char*, const char*>> attributes;

    const char* Attribute(const char* key) const {
        for (const auto& attribute : attributes) {
            if (attribute.second && strcasecmp(attribute.first, key) == 0) return attribute.second;
        }
        return nullptr;
    }
    // Whether the attribute is there at all: an HTML boolean attribute
    // such as hidden carries no value.
    bool Has(const char* key) const {
        for (const auto& attribute : attributes) {
            if (strcasecmp(attribute.first, key) == 0) return true;
        }
        return false;
    }
    std::string Text(const char* key) const {
        const char* value = Attribute(key);
        return value ? value : "";
    }
};

bool WordIn(const std::string& words, const char* word) {
    size_t length = strlen(word), at = 0;
    while ((at = words.find(word, at)) != std::string::npos) {
        bool starts = at == 0 || words[at - 1] == ' ' || words[at - 1] == ':';
        bool ends = at + length == words.size() || words[at + length] == ' ';
        if (starts && ends) return true;
        at += length;
    }
    return false;
}

bool IsNoteReference(const Tag& tag) {
    std::string type = tag.Text("epub:type") + " " + tag.Text("role") + " " + tag.Text("class");
    return WordIn(type, "noteref") || WordIn(type, "doc-noteref") ||
           WordIn(type, "footnote-ref") || WordIn(type, "footnote-reference");
}

// The link back from a note to its reference ("↩"): nothing to read.
bool IsBackLink(const Tag& tag) {
    std::string type = tag.Text("role") + " " + tag.Text("class") + " " + tag.Text("epub:type");
    return WordIn(type, "doc-backlink") || WordIn(type, "backlink") ||
           WordIn(type, "footnote-back") || WordIn(type, "footnote-backref");
}

bool IsNoteBody(const Tag& tag) {
    std::string type = tag.Text("epub:type") + " " + tag.Text("role");
    return WordIn(type, "footnote") || WordIn(type, "endnote") || WordIn(type, "rearnote") ||
           WordIn(type, "doc-footnote") || WordIn(type, "doc-endnote");
}

// A short note mark ("1", "*", "iv", "†"), as the text of a <sup> gives it.
bool IsNoteMarkText(std::string text) {
    size_t begin = text.find_first_not_of(" \t\r\n"), end = text.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos) return false;
    text = text.substr(begin, end - begin + 1);
    if (text.size() > NOTE_MARK_MAX) return false;
    for (unsigned char c : text) {
        if (c < 0x80 && !isalnum(c) && c != '*') return false;
    }
    return true;
}

// A print edition's page marker (<span epub:type="pagebreak" title="12"/>):
// the page number of another edition, not text of this one.
bool IsPageMarker(const Tag& tag) {
    std::string type = tag.Text("epub:type") + " " + tag.Text("role");
    return WordIn(type, "pagebreak") || WordIn(type, "doc-pagebreak");
}

std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n"), end = text.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// A verse or line number set apart from its line ("10", "[25]"), or a
// print page number set in the margin ("[Pg 12]", "[p. xii]": a Roman
// number only after such a word, since a floated "I" is a drop cap).
const size_t LINE_NUMBER_MAX = 16;

bool IsLineNumberText(const std::string& text) {
    std::string number = Trimmed(text);
    if (number.size() > LINE_NUMBER_MAX) return false;
    if (number.size() >= 2 && number.front() == '[' && number.back() == ']')
        number = Trimmed(number.substr(1, number.size() - 2));
    bool page = false;
    for (const char* word : {"page", "pg.", "pg", "p."}) {
        size_t length = strlen(word);
        if (number.size() > length && strncasecmp(number.c_str(), word, length) == 0) {
            number = Trimmed(number.substr(length));
            page = true;
            break;
        }
    }
    if (number.empty()) return false;
    bool decimal = number.find_first_not_of("0123456789") == std::string::npos;
    bool roman = number.find_first_not_of("ivxlcdm") == std::string::npos ||
                 number.find_first_not_of("IVXLCDM") == std::string::npos;
    return decimal || (page && roman);
}

// The label a note begins with, as its link back to the reference gives
// it: a note mark, perhaps in brackets or followed by a full stop ("[1]",
// "2.", "(iv)"), never an arrow back ("↩", "↑": U+2190 to U+21FF).
bool IsNoteLabelText(const std::string& text) {
    std::string label = Trimmed(text);
    if (label.find("\xE2\x86") != std::string::npos || label.find("\xE2\x87") != std::string::npos)
        return false;
    if (!label.empty() && label.back() == '.') label.pop_back();
    bool opens = !label.empty() && (label.front() == '[' || label.front() == '(');
    bool closes = !label.empty() && (label.back() == ']' || label.back() == ')');
    if (label.size() >= 2 && opens && closes) label = label.substr(1, label.size() - 2);
    return IsNoteMarkText(label);
}

// The arrow of a link back from a note to its reference ("↩", "↑"), as
// books give it without saying what the link is (an old MOBI keeps no
// class): nothing to read.
bool IsBackArrowText(const std::string& text) {
    std::string arrow = Trimmed(text);
    for (const char* variation : {"\xEF\xB8\x8E", "\xEF\xB8\x8F"}) {  // U+FE0E, U+FE0F
        size_t at = arrow.find(variation);
        if (at != std::string::npos) arrow.erase(at, 3);
    }
    return arrow == "\xE2\x86\xA9" || arrow == "\xE2\x86\x91";
}

// A number of an attribute (start, value), clamped to what a counter holds.
const long LIST_COUNTER_MAX = 1000000000;

int CounterValue(const char* text) {
    long value = strtol(text, nullptr, 10);
    return (int)std::max(-LIST_COUNTER_MAX, std::min(value, LIST_COUNTER_MAX));
}

// The type attribute of ol, ul and li, HTML's older list styles: "1", "a",
// "A", "i", "I" (case tells them apart), "disc", "circle", "square".
int ListStyleOfType(const char* type) {
    if (!type) return CSS_LIST_UNSET;
    if (strcmp(type, "1") == 0) return CSS_LIST_DECIMAL;
    if (strcmp(type, "a") == 0) return CSS_LIST_LOWER_ALPHA;
    if (strcmp(type, "A") == 0) return CSS_LIST_UPPER_ALPHA;
    if (strcmp(type, "i") == 0) return CSS_LIST_LOWER_ROMAN;
    if (strcmp(type, "I") == 0) return CSS_LIST_UPPER_ROMAN;
    std::string keyword = type;
    for (char& c : keyword) c = AsciiLower(c);
    return keyword == "disc" || keyword == "circle" || keyword == "square" || keyword == "none"
               ? CssListStyleOf(keyword)
               : CSS_LIST_UNSET;
}

// Roman numerals for 1 to 3999, lower case.
std::string Roman(int number) {
    static const struct {
        int value;
        const char* digits;
    } NUMERALS[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                    {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                    {5, "v"},    {4, "iv"},   {1, "i"}};
    std::string text;
    for (const auto& numeral : NUMERALS) {
        for (; number >= numeral.value; number -= numeral.value) text += numeral.digits;
    }
    return text;
}

// Letters as CSS counts with them: a to z, then aa, ab ... (number >= 1).
std::string Alphabetic(int number, const char* const* letters, int count) {
    std::string text;
    for (; number > 0; number = (number - 1) / count) text.insert(0, letters[(number - 1) % count]);
    return text;
}

// The marker of the item numbered counter in this list style, with the
// one space after it; "" for none. A counter that a style cannot write
// (0 or less in letters, past 3999 in Roman numerals) is written in
// decimal, as CSS does.
std::string ListMarker(int style, int counter) {
    static const char* const LATIN[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                        "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                        "s", "t", "u", "v", "w", "x", "y", "z"};
    static const char* const GREEK[] = {"α", "β", "γ", "δ", "ε", "ζ", "η", "θ",
                                        "ι", "κ", "λ", "μ", "ν", "ξ", "ο", "π",
                                        "ρ", "σ", "τ", "υ", "φ", "χ", "ψ", "ω"};
    std::string number;
    switch (style) {
        case CSS_LIST_NONE:
            return "";
        case CSS_LIST_CIRCLE:
            return "\xE2\x97\xA6 ";  // U+25E6 white bullet
        case CSS_LIST_SQUARE:
            return "\xE2\x96\xAA ";  // U+25AA black small square
        case CSS_LIST_DECIMAL:
        case CSS_LIST_DECIMAL_ZERO:
            break;
        case CSS_LIST_LOWER_ALPHA:
        case CSS_LIST_UPPER_ALPHA:
            if (counter > 0) number = Alphabetic(counter, LATIN, 26);
            if (style == CSS_LIST_UPPER_ALPHA)
                for (char& c : number) c = (char)(c - 32);
            break;
        case CSS_LIST_LOWER_ROMAN:
        case CSS_LIST_UPPER_ROMAN:
            if (counter > 0 && counter < 4000) number = Roman(counter);
            if (style == CSS_LIST_UPPER_ROMAN)
                for (char& c : number) c = (char)(c - 32);
            break;
        case CSS_LIST_LOWER_GREEK:
            if (counter > 0) number = Alphabetic(counter, GREEK, 24);
            break;
        default:
            return "\xE2\x80\xA2 ";  // disc, U+2022 bullet
    }
    if (number.empty()) {
        number = std::to_string(counter);
        if (style == CSS_LIST_DECIMAL_ZERO && counter >= 0 && counter < 10) number.insert(0, "0");
    }
    return number + ". ";
}

// The viewer's font size of the heading that an old MOBI's <font size>
// makes, or -1 when it is no larger than the text. Sizes run from 1 to 7,
// 3 the text's; "+n" and "-n" are relative to 3. A MOBI converter writes
// an EPUB's h1 as 7, h2 as 6 or 5, h3 as 4 ("+1"): they get the sizes of
// those headings here.
int FontHeadingSize(const Tag& tag) {
    const char* size = tag.Attribute("size");
    if (!size) return -1;
    while (*size == ' ') size++;
    bool relative = *size == '+' || *size == '-';
    long value = strtol(size, nullptr, 10);
    if (!relative && value == 0) return -1;
    long absolute = relative ? 3 + value : value;
    return absolute >= 7 ? 2 : absolute >= 5 ? 1 : absolute == 4 ? 0 : -1;
}

// ---- events

// What the parser reports, kept in one byte string while the converter
// has to look ahead (a <sup>'s first nodes, the head's style sheets) and
// for the notes that follow their document. About as many bytes as the
// markup they come from:
//   'S' name NUL, then per attribute 'v' key NUL value NUL or 'n' key NUL,
//       then NUL                                      a start tag
//   'E'                                               an end tag
//   'T' / 'D' length (4 bytes, native order) bytes    text / CDATA
//   'O'                                               a comment or PI
//   'N'                                               a deferred note begins
enum EventKind : char {
    EVENT_START = 'S',
    EVENT_END = 'E',
    EVENT_TEXT = 'T',
    EVENT_CDATA = 'D',
    EVENT_OTHER = 'O',
    EVENT_NOTE = 'N',
};

struct Event {
    EventKind kind;
    Tag tag;                    // EVENT_START
    const char* text = nullptr;  // EVENT_TEXT, EVENT_CDATA
    size_t length = 0;
};

void AppendStart(std::string* out, const xmlChar* name, const xmlChar** attributes) {
    *out += EVENT_START;
    *out += name ? (const char*)name : "";
    *out += '\0';
    for (const xmlChar** at = attributes; at && at[0]; at += 2) {
        *out += at[1] ? 'v' : 'n';
        *out += (const char*)at[0];
        *out += '\0';
        if (at[1]) {
            *out += (const char*)at[1];
            *out += '\0';
        }
    }
    *out += '\0';
}

void AppendTag(std::string* out, const Tag& tag) {
    *out += EVENT_START;
    *out += tag.name;
    *out += '\0';
    for (const auto& attribute : tag.attributes) {
        *out += attribute.second ? 'v' : 'n';
        *out += attribute.first;
        *out += '\0';
        if (attribute.second) {
            *out += attribute.second;
            *out += '\0';
        }
    }
    *out += '\0';
}

void AppendText(std::string* out, EventKind kind, const char* text, size_t length) {
    uint32_t size = (uint32_t)length;
    *out += kind;
    out->append((const char*)&size, sizeof size);
    out->append(text, length);
}

// Reads the event at bytes[*at], advancing *at. The event points into
// bytes, which must not change while it is in use.
Event ReadEvent(const std::string& bytes, size_t* at) {
    Event event;
    event.kind = (EventKind)bytes[(*at)++];
    if (event.kind == EVENT_START) {
        event.tag.name = bytes.c_str() + *at;
        *at += strlen(event.tag.name) + 1;
        while (bytes[*at] != '\0') {
            bool valued = bytes[(*at)++] == 'v';
            const char* key = bytes.c_str() + *at;
            *at += strlen(key) + 1;
            const char* value = nullptr;
            if (valued) {
                value = bytes.c_str() + *at;
                *at += strlen(value) + 1;
            }
            event.tag.attributes.emplace_back(key, value);
        }
        (*at)++;
    } else if (event.kind == EVENT_TEXT || event.kind == EVENT_CDATA) {
        uint32_t size;
        memcpy(&size, bytes.data() + *at, sizeof size);
        *at += sizeof size;
        event.text = bytes.data() + *at;
        event.length = size;
        *at += size;
    }
    return event;
}

// ---- the walk

// Per open element: what entering it changed, undone on leaving.
struct Frame {
    CssStyle computed;   // inherited font features, values 0 or 1
    TextAlign align;     // the alignment its paragraphs take
    int size;            // the viewer's font size of its paragraphs
    int listFrame;       // the enclosing list's frame, or -1
    int blockFrame;      // the innermost block frame at or around it, or -1
    int counter = 0;     // a list's next item number
    bool block = false;
    bool font = false;
    bool indent = false;
    bool pre = false;
    bool heading = false;
    bool prose = false;  // a paragraph of running text (<p> outside lists)
    bool bracket = false;
    bool cellSeen = false;  // a row that has had a cell
    bool list = false;
    int listStyle = CSS_LIST_DISC;  // the marker its list items take (inherited)
    int listDepth = 0;   // lists open at or around it
    int rubyFrame = -1;  // the enclosing ruby's frame, or -1
    bool rubyFallback = false;  // a ruby that has given <rp> parentheses
    bool inCell = false;     // inside a table cell: its blocks share the row's line
    bool inNav = false;      // inside a <nav>: its lists are contents, without markers
    bool cellBlock = false;  // a block inside a cell, kept on the row's line
    int headingSize = -1;    // an old MOBI's <font size>: the heading it would make
    bool language = false;  // the element gives its language (lang, xml:lang)
    bool svg = false;       // an <svg>: only its pictures count
    bool caption = false;   // a <figcaption>
    bool svgShown = false;  // an <svg> that has shown a picture
};

std::string LowerName(const char* name) {
    std::string text = name;
    for (char& c : text) c = AsciiLower(c);
    return text;
}

// What the stream does with an element's content after Enter.
enum EnterResult {
    ENTER_DESCEND,
    ENTER_SKIP,       // its content is no text; Leave when it ends
    ENTER_DEFER,      // a note: skipped here, walked after the document
    ENTER_NOTE_MARK,  // a <sup>: whether it is a note mark waits for its first nodes
    ENTER_LINE_NUMBER,  // set apart (floated): dropped when its first nodes are a number
    ENTER_NOTE_LABEL,   // a link back at a note's start: kept when its first nodes are a label
    ENTER_BACK_ARROW,   // a link inside the book: dropped when its text is an arrow back
    ENTER_HEADING_FONT,  // an old MOBI's <font size>: a heading when it is its block's text
};

class HtmlWalker {
public:
    HtmlWalker(const HtmlOptions& options, TextBuilder* builder, HtmlDropped* dropped)
        : m_options(options), m_builder(builder), m_dropped(dropped),
          m_ownSheet(options.rules) {
        for (const ElementRule& rule : ELEMENT_RULES) m_rules.emplace(rule.name, &rule);
        for (const std::string& id : options.chapterIds) m_chapterIds.insert(id);
    }

    // A sheet that a document links twice counts once. Sheets come with
    // the head, before any element is styled, except in a document whose
    // head follows its body: they apply from where they stand.
    void AddSheet(const StyleSheet* sheet) {
        if (!sheet || sheet->Empty()) return;
        if (std::find(m_sheets.begin(), m_sheets.end(), sheet) != m_sheets.end()) return;
        m_sheets.push_back(sheet);
        m_styleCache.clear();
    }
    // The text of a <style> element.
    void AddOwnSheet(const std::string& css) {
        m_ownSheet.Add(css);
        m_styleCache.clear();
    }

    EnterResult Enter(const Tag& tag);
    void Leave();
    // Text arrives in pieces; TextEnd ends the node they make up.
    void TextPiece(char kind, const char* text, size_t length);
    void TextEnd();
    // The <sup> just entered is a note mark.
    void Bracket();
    // What the first nodes of the element just entered decided, for the
    // scan that Enter asked for (ENTER_NOTE_MARK, ENTER_LINE_NUMBER,
    // ENTER_NOTE_LABEL, ENTER_BACK_ARROW): true when its content is to be
    // skipped.
    bool DecideMark(EnterResult scan, bool mark);
    // The <font size> just entered is all the text of its block (or of its
    // line): it is set as a heading.
    void MakeHeading();
    // Whether an element of this name ends the line a heading stands on.
    bool EndsLine(const char* name) const;
    // The deferred notes follow the document: each begins a run of its own.
    void BeginNotes() { m_walkingNotes = true; }
    void BeginNote();
    void LeaveAll() {
        TextEnd();
        while (!m_frames.empty()) Leave();
    }
    void MarkChapter() { m_builder->MarkChapter(); }
    // Every element of this name (a heading) starts a chapter.
    void SetChapterHeading(const std::string& name) { m_chapterHeading = name; }

private:
    const ElementRule& RuleFor(const std::string& name) const;
    CssStyle StyleOf(const Tag& tag, const std::string& name);
    void EnterBlock(Frame* frame, const ElementRule& rule, const std::string& name,
                    const Tag& tag, const CssStyle& declared);
    void EnterItem(Frame* frame, const Tag& tag);
    void EnterCell();
    void EnterList(Frame* frame, const Tag& tag);
    int ListStyleOf(const Frame& frame, ElementKind kind, const Tag& tag,
                    const CssStyle& declared) const;
    EnterResult EnterRuby(Frame* frame, ElementKind kind);
    EnterResult EnterSetApart(Frame* frame, const std::string& name, const Tag& tag,
                              const CssStyle& declared, bool block);
    void EnterLanguage(Frame* frame, const Tag& tag);
    void Picture(const Tag& tag);
    bool ShowPicture(const std::string& src, const std::string& description);
    EnterResult EnterSvg(const Tag& tag);
    void Text(const char* text, size_t length);
    void Emit(const char* text, size_t length);
    void Piece(const char* text, size_t length);
    Frame& Top() { return m_frames.back(); }

    const HtmlOptions& m_options;
    TextBuilder* m_builder;
    HtmlDropped* m_dropped;
    std::unordered_map<std::string, const ElementRule*> m_rules;
    std::unordered_set<std::string> m_chapterIds;
    std::string m_chapterHeading;
    std::vector<const StyleSheet*> m_sheets;
    StyleSheet m_ownSheet;
    std::unordered_map<std::string, CssStyle> m_styleCache;
    std::vector<Frame> m_frames;
    int m_headings = 0;  // open frames that are headings
    bool m_walkingNotes = false;
    size_t m_deferred = 0;
    std::string m_prefix;  // a bullet or a cell separator waiting for text
    bool m_prefixItem = false;  // m_prefix is a list item's marker
    bool m_needParagraph = true;
    int m_svgDepth = 0;      // open <svg> frames: their text is no text of the book
    int m_captionDepth = 0;  // open <figcaption> frames
    // The text node being read: white space only so far (kept in
    // m_blank), or text that has been emitted.
    bool m_inText = false;
    bool m_textShown = false;
    char m_textKind = 0;
    std::string m_blank;
    std::string m_open;  // a sequence the last piece left open
};

const ElementRule& HtmlWalker::RuleFor(const std::string& name) const {
    auto found = m_rules.find(name);
    return found == m_rules.end() ? INLINE_RULE : *found->second;
}

// The style that HTML's presentational attributes give, below every
// sheet: align on paragraphs and headings, as old MOBI books centre their
// headings with it (on a table or a picture it places the box, not text).
CssStyle AttributeStyle(const Tag& tag, const std::string& name) {
    CssStyle style;
    bool aligns = name == "p" || name == "div" || (name.size() == 2 && name[0] == 'h' &&
                                                   name[1] >= '1' && name[1] <= '6');
    const char* align = aligns ? tag.Attribute("align") : nullptr;
    if (align) {
        if (strcasecmp(align, "center") == 0) style.align = TEXT_CENTRE;
        if (strcasecmp(align, "right") == 0) style.align = TEXT_RIGHT;
        if (strcasecmp(align, "left") == 0 || strcasecmp(align, "justify") == 0)
            style.align = TEXT_LEFT;
    }
    return style;
}

// The declared style of an element: its presentational attributes, the
// sheets in order, then its style attribute. The sheets' results are
// shared by the element's name and the id and classes of it that some
// sheet names, so neither ids nor classes that no rule selects make an
// element cost a match.
CssStyle HtmlWalker::StyleOf(const Tag& tag, const std::string& name) {
    CssStyle style = AttributeStyle(tag, name);
    if (!m_sheets.empty() || !m_ownSheet.Empty()) {
        std::string id = tag.Text("id");
        std::vector<std::string> classes = CssClassNames(tag.Text("class"));
        auto named = [this](auto names) {
            for (const StyleSheet* sheet : m_sheets) {
                if (names(sheet)) return true;
            }
            return names(&m_ownSheet);
        };
        if (!named([&id](const StyleSheet* sheet) { return sheet->NamesId(id); })) id.clear();
        std::string key = name + '\n' + id;
        size_t kept = 0;
        for (const std::string& one : classes) {
            auto namesOne = [&one](const StyleSheet* sheet) { return sheet->NamesClass(one); };
            if (!named(namesOne)) continue;
            classes[kept++] = one;
            key += '\n' + one;
        }
        classes.resize(kept);
        auto cached = m_styleCache.find(key);
        if (cached != m_styleCache.end()) {
            style.Merge(cached->second);
        } else {
            CssStyle matched;
            for (const StyleSheet* sheet : m_sheets) matched.Merge(sheet->Match(name, id, classes));
            matched.Merge(m_ownSheet.Match(name, id, classes));
            m_styleCache.emplace(key, matched);
            style.Merge(matched);
        }
    }
    const char* inlineStyle = tag.Attribute("style");
    if (inlineStyle) style.Merge(ParseCssDeclarations(inlineStyle, strlen(inlineStyle)));
    return style;
}

void HtmlWalker::BeginNote() {
    TextEnd();
    m_builder->EndParagraph();
    m_builder->BreakRun();
    m_needParagraph = true;
    for (const Frame& frame : m_frames) {
        if (frame.language) m_builder->PopLanguage();
    }
    m_frames.clear();
    m_headings = 0;
    m_svgDepth = 0;
    m_captionDepth = 0;
}

EnterResult HtmlWalker::Enter(const Tag& tag) {
    TextEnd();
    if (m_svgDepth > 0) return EnterSvg(tag);
    Frame frame{};
    frame.listFrame = -1;
    frame.blockFrame = -1;
    frame.align = TEXT_LEFT;
    if (!m_frames.empty()) {
        const Frame& parent = Top();
        frame.computed = parent.computed;
        frame.align = parent.align;
        frame.size = parent.size;
        frame.prose = parent.prose;
        frame.listStyle = parent.listStyle;
        frame.listDepth = parent.listDepth;
        frame.rubyFrame = parent.rubyFrame;
        frame.inCell = parent.inCell;
        frame.inNav = parent.inNav;
        frame.listFrame = parent.list ? (int)m_frames.size() - 1 : parent.listFrame;
        frame.blockFrame = parent.block ? (int)m_frames.size() - 1 : parent.blockFrame;
    } else {
        frame.computed.fontStyle = frame.computed.fontWeight = frame.computed.monospace = 0;
    }
    std::string name = LowerName(tag.name);
    const ElementRule& rule = RuleFor(name);
    CssStyle declared = StyleOf(tag, name);
    // Browsers hide an element with the hidden attribute (the navigation
    // that book makers leave in the text for the device's menu).
    if (tag.Has("hidden")) declared.display = CSS_DISPLAY_NONE;
    // Notes in a list of notes already stand at the end; others move there.
    bool deferredNote = name != "li" && IsNoteBody(tag) && !m_frames.empty() && !m_walkingNotes;
    // A link back to the reference is dropped, but at the start of a note
    // it may be the note's label ("1" before the text): the scan decides.
    bool backLink = name == "a" && IsBackLink(tag);
    bool pageMarker = IsPageMarker(tag);
    bool skip = rule.kind == KIND_SKIP || declared.display == CSS_DISPLAY_NONE || deferredNote ||
                (backLink && !m_needParagraph) || pageMarker;
    if (declared.display == CSS_DISPLAY_NONE) m_dropped->hidden++;
    bool defer = deferredNote && m_deferred < NOTES_DEFERRED_MAX;
    if (defer) m_deferred++;
    m_frames.push_back(frame);
    std::string id = tag.Text("id");
    if (id.empty() && name == "a") id = tag.Text("name");
    bool target = !id.empty() && m_chapterIds.count(id);
    // A chapter that the contents start at a hidden element (a page
    // marker, a back link) starts with the text after it.
    if (skip && target && !defer) m_builder->MarkChapter();
    if (skip) return defer ? ENTER_DEFER : ENTER_SKIP;
    Frame& top = Top();
    EnterLanguage(&top, tag);
    if (name == "nav") top.inNav = true;
    top.listStyle = ListStyleOf(top, rule.kind, tag, declared);
    bool chapter = target || (!m_chapterHeading.empty() && name == m_chapterHeading);

    bool block = rule.kind == KIND_BLOCK || rule.kind == KIND_HEADING ||
                 rule.kind == KIND_LIST || rule.kind == KIND_ITEM || rule.kind == KIND_TABLE ||
                 rule.kind == KIND_ROW || declared.display == CSS_DISPLAY_BLOCK;
    if (declared.display == CSS_DISPLAY_INLINE && rule.kind == KIND_BLOCK) block = false;
    // Blocks inside a cell (paragraphs, a table in it) stay on the row's line.
    if (block && top.inCell) {
        block = false;
        top.cellBlock = true;
    }
    if (block) EnterBlock(&top, rule, name, tag, declared);
    if (chapter) m_builder->MarkChapter();

    CssStyle features = top.computed;
    if (rule.font == TEXT_FONT_ITALIC) features.fontStyle = 1;
    if (rule.font == TEXT_FONT_BOLD) features.fontWeight = 1;
    if (rule.font == TEXT_FONT_FIXED) features.monospace = 1;
    if (declared.fontStyle >= 0) features.fontStyle = declared.fontStyle;
    if (declared.fontWeight >= 0) features.fontWeight = declared.fontWeight;
    if (declared.monospace >= 0) features.monospace = declared.monospace;
    // Code in a heading takes the heading's size and line, not the fixed
    // font (one small size for every size of text).
    if (m_headings > 0) features.monospace = 0;
    TextFont font = CssFont(top.computed, features);
    top.computed = features;
    if (font != TEXT_FONT_INHERIT) {
        m_builder->PushFont(font);
        top.font = true;
    }
    // A code element shown as a block, or a block whose white space is
    // kept, is preformatted as <pre> is.
    bool pre = rule.pre || (block && (declared.preformatted == 1 || rule.font == TEXT_FONT_FIXED));
    if (pre && !top.inCell && m_headings == 0) {
        m_builder->PushPreformatted();
        top.pre = true;
    }

    switch (rule.kind) {
        case KIND_ITEM:
            if (!top.inCell) EnterItem(&top, tag);
            break;
        case KIND_CELL:
            EnterCell();
            top.inCell = true;
            break;
        case KIND_BREAK:
            if (top.inCell) {
                if (!m_needParagraph) m_builder->AddText(" ", 1);
                return ENTER_SKIP;
            }
            m_builder->LineBreak();
            m_prefix.clear();
            return ENTER_SKIP;
        case KIND_RULE:
            m_builder->Rule();
            m_needParagraph = true;
            return ENTER_SKIP;
        case KIND_PICTURE:
            Picture(tag);
            return ENTER_SKIP;
        case KIND_SVG:
            top.svg = true;
            m_svgDepth++;
            return ENTER_DESCEND;
        case KIND_TABLE:
            m_dropped->tables++;
            break;
        case KIND_RUBY:
        case KIND_RUBY_TEXT:
        case KIND_RUBY_PAREN:
            return EnterRuby(&top, rule.kind);
        default:
            break;
    }
    bool bracketed = m_frames.size() >= 2 && m_frames[m_frames.size() - 2].bracket;
    if (!bracketed && name == "a" && IsNoteReference(tag)) Bracket();
    if (!bracketed && name == "sup") return ENTER_NOTE_MARK;
    if (backLink) return ENTER_NOTE_LABEL;
    // A link to a place in the book ("#ref1", "chapter1.xhtml#ref1").
    const char* href = name == "a" ? tag.Attribute("href") : nullptr;
    if (!bracketed && href && strchr(href, '#') && !strstr(href, "://")) return ENTER_BACK_ARROW;
    return EnterSetApart(&top, name, tag, declared, block);
}

// Ruby: the base text runs on, and its reading (<rt>, <rtc>) is shown only
// in a ruby that gives <rp>, the parentheses a book adds for readers that
// cannot set ruby: then reading and parentheses show as the book wrote
// them, "漢(かん)", each once. Without <rp> the reading is dropped, since
// furigana inline break the sentence they gloss.
EnterResult HtmlWalker::EnterRuby(Frame* frame, ElementKind kind) {
    if (kind == KIND_RUBY) {
        frame->rubyFrame = (int)m_frames.size() - 1;
        frame->rubyFallback = false;
        return ENTER_DESCEND;
    }
    Frame* ruby = frame->rubyFrame >= 0 ? &m_frames[(size_t)frame->rubyFrame] : nullptr;
    if (kind == KIND_RUBY_PAREN) {
        if (ruby) ruby->rubyFallback = true;
        return ENTER_DESCEND;
    }
    return ruby && ruby->rubyFallback ? ENTER_DESCEND : ENTER_SKIP;
}

// Elements that stand apart from the text: an old MOBI's larger <font>,
// or its bold in a centred block, at the start of a block may be a
// heading (ScanHeading decides); an element floated or
// positioned out of the line may be a line number of verse.
EnterResult HtmlWalker::EnterSetApart(Frame* frame, const std::string& name, const Tag& tag,
                                      const CssStyle& declared, bool block) {
    bool blockStart = m_headings == 0 && m_needParagraph && m_prefix.empty() &&
                      !frame->inCell && frame->listFrame < 0;
    if (blockStart && name == "font") {
        frame->headingSize = FontHeadingSize(tag);
        if (frame->headingSize >= 0) return ENTER_HEADING_FONT;
    }
    // <center><b>...</b></center>: an old MOBI's heading at the text's size.
    if (blockStart && name == "b" && frame->align == TEXT_CENTRE) {
        frame->headingSize = 0;
        return ENTER_HEADING_FONT;
    }
    if (declared.setApart == 1 && !block) return ENTER_LINE_NUMBER;
    return ENTER_DESCEND;
}

bool HtmlWalker::DecideMark(EnterResult scan, bool mark) {
    switch (scan) {
        case ENTER_NOTE_MARK:
            if (mark) Bracket();
            return false;
        case ENTER_LINE_NUMBER:
            return mark;
        case ENTER_NOTE_LABEL:
            return !mark;
        case ENTER_BACK_ARROW:
            return mark;
        default:
            return false;
    }
}

// The font's block becomes a heading from the font's start to its end,
// centred at the size the font gives, in bold at the text's size for the
// smallest, as an h3 is; what follows the font in its block is a
// paragraph of its own.
void HtmlWalker::MakeHeading() {
    Frame& top = Top();
    top.block = true;
    top.heading = true;
    top.prose = false;
    top.align = TEXT_CENTRE;
    top.size = top.headingSize;
    m_headings++;
    m_builder->SetHeading(true);
    m_needParagraph = true;
    if (top.headingSize == 0 && !top.font) {
        m_builder->PushFont(TEXT_FONT_BOLD);
        top.font = true;
        top.computed.fontWeight = 1;
    }
}

bool HtmlWalker::EndsLine(const char* name) const {
    switch (RuleFor(LowerName(name)).kind) {
        case KIND_BLOCK:
        case KIND_HEADING:
        case KIND_LIST:
        case KIND_ITEM:
        case KIND_TABLE:
        case KIND_ROW:
        case KIND_BREAK:
        case KIND_RULE:
            return true;
        default:
            return false;
    }
}

void HtmlWalker::Bracket() {
    Emit("[", 1);
    Top().bracket = true;
}

void HtmlWalker::EnterBlock(Frame* frame, const ElementRule& rule, const std::string& name,
                            const Tag& tag, const CssStyle& declared) {
    m_builder->EndParagraph();
    // A note's or an aside's text begins a run of its own, never set in.
    if (name == "aside" || IsNoteBody(tag)) m_builder->BreakRun();
    m_needParagraph = true;
    frame->block = true;
    frame->prose = name == "p" && frame->listFrame < 0;
    if (name == "figcaption") {
        frame->caption = true;
        m_captionDepth++;
    }
    if (rule.kind == KIND_HEADING) {
        frame->align = TEXT_CENTRE;
        frame->size = name == "h1" ? 2 : name == "h2" ? 1 : 0;
        frame->heading = true;
        m_headings++;
        m_builder->SetHeading(true);
    } else if (declared.align != CSS_ALIGN_UNSET) {
        frame->align = (TextAlign)declared.align;
    } else if (name == "center") {
        frame->align = TEXT_CENTRE;
    }
    bool nestedList = rule.kind == KIND_LIST && frame->listFrame >= 0;
    // The page's own margins (on html and body) are no block indent.
    bool page = name == "body" || name == "html";
    bool indent = page ? false
                       : declared.indent >= 0 ? declared.indent == 1 : (rule.indent || nestedList);
    if (indent) {
        m_builder->PushIndent();
        frame->indent = true;
    }
    if (rule.kind == KIND_LIST) EnterList(frame, tag);
    if (rule.kind == KIND_ROW) m_prefix.clear();
}

void HtmlWalker::EnterList(Frame* frame, const Tag& tag) {
    frame->list = true;
    frame->listDepth++;
    const char* start = tag.Attribute("start");
    frame->counter = start ? CounterValue(start) : 1;
}

// The marker an element's list items take: its own list-style-type, else
// its type attribute, else for a list the default of its kind (ol decimal;
// ul disc, circle inside one list, square deeper; none in a <nav>, as EPUB
// asks of the lists of its contents), else its parent's.
int HtmlWalker::ListStyleOf(const Frame& frame, ElementKind kind, const Tag& tag,
                            const CssStyle& declared) const {
    if (declared.listStyle != CSS_LIST_UNSET) return declared.listStyle;
    if (kind != KIND_LIST && kind != KIND_ITEM) return frame.listStyle;
    int typed = ListStyleOfType(tag.Attribute("type"));
    if (typed != CSS_LIST_UNSET) return typed;
    if (kind == KIND_ITEM) return frame.listStyle;
    if (frame.inNav) return CSS_LIST_NONE;
    if (strcasecmp(tag.name, "ol") == 0) return CSS_LIST_DECIMAL;
    static const int BULLETS[] = {CSS_LIST_DISC, CSS_LIST_CIRCLE, CSS_LIST_SQUARE};
    return BULLETS[std::min(frame.listDepth, 2)];
}

// The item's marker in its list style, counted by its list: every item
// counts, whatever its marker, and value sets the count.
void HtmlWalker::EnterItem(Frame* frame, const Tag& tag) {
    int counter = 1;
    if (frame->listFrame >= 0) {
        Frame& list = m_frames[(size_t)frame->listFrame];
        const char* value = tag.Attribute("value");
        if (value) list.counter = CounterValue(value);
        counter = list.counter;
        if (list.counter < INT_MAX) list.counter++;
    }
    m_prefix = ListMarker(frame->listStyle, counter);
    m_prefixItem = !m_prefix.empty();
}

// The language of an element's text, for the break points of its words:
// xml:lang before lang, as XHTML has it.
void HtmlWalker::EnterLanguage(Frame* frame, const Tag& tag) {
    const char* language = tag.Attribute("xml:lang");
    if (!language) language = tag.Attribute("lang");
    if (!language) return;
    m_builder->PushLanguage(language);
    frame->language = true;
}

void HtmlWalker::EnterCell() {
    // Cells of a row share its line, separated by a bar: the row is the
    // innermost block around the cell.
    int at = m_frames.size() >= 2 ? m_frames[m_frames.size() - 2].block
                                        ? (int)m_frames.size() - 2
                                        : m_frames[m_frames.size() - 2].blockFrame
                                  : -1;
    if (at < 0) return;
    Frame& row = m_frames[(size_t)at];
    if (row.cellSeen && m_builder->HasText()) {
        m_prefix = " | ";
        m_prefixItem = false;
    }
    row.cellSeen = true;
}

// A picture the loader gives a number to is a line of its own; the text
// after it in the same block goes on in a paragraph of its own.
bool HtmlWalker::ShowPicture(const std::string& src, const std::string& description) {
    if (!m_options.pictures.load || src.empty()) return false;
    int number = m_options.pictures.load(m_options.pictures.context, m_options.name, src);
    if (number < 0) return false;
    m_builder->Picture(number, description);
    m_needParagraph = true;
    return true;
}

// Inside an <svg> only the pictures of its <image> elements are the book's:
// its drawing and its text are not.
EnterResult HtmlWalker::EnterSvg(const Tag& tag) {
    Frame frame{};
    frame.listFrame = -1;
    frame.blockFrame = -1;
    m_frames.push_back(frame);
    std::string name = LowerName(tag.name);
    if (name != "image" && name != "svg:image") return ENTER_DESCEND;
    std::string href = tag.Text("xlink:href");
    if (href.empty()) href = tag.Text("href");
    if (ShowPicture(href, "")) {
        for (Frame& open : m_frames) open.svgShown = open.svgShown || open.svg;
    }
    return ENTER_SKIP;
}

void HtmlWalker::Picture(const Tag& tag) {
    std::string alt = tag.Text("alt");
    if (ShowPicture(tag.Text("src"), alt)) return;
    m_dropped->pictures++;
    std::string text = PictureLabel(alt);
    if (!text.empty()) Emit(text.data(), text.size());
}

void HtmlWalker::Leave() {
    TextEnd();
    if (m_frames.empty()) return;
    Frame frame = Top();
    m_frames.pop_back();
    if (frame.bracket) Emit("]", 1);
    if (frame.cellBlock && !m_needParagraph) m_builder->AddText(" ", 1);
    if (frame.svg) {
        m_svgDepth--;
        if (!frame.svgShown) m_dropped->pictures++;
    }
    if (frame.caption) m_captionDepth--;
    if (frame.font) m_builder->PopFont();
    if (frame.pre) m_builder->PopPreformatted();
    if (frame.block) {
        m_builder->EndParagraph();
        m_needParagraph = true;
        m_prefix.clear();
    }
    if (frame.indent) m_builder->PopIndent();
    if (frame.language) m_builder->PopLanguage();
    if (frame.heading) {
        m_headings--;
        m_builder->SetHeading(m_headings > 0);
    }
}

bool IsBlank(const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (!strchr(" \t\r\n\f", text[i])) return false;
    }
    return true;
}

// The bytes at the end of text that a following piece may complete: from
// the first lead byte among the last three whose sequence runs past the end.
size_t OpenSequence(const char* text, size_t length) {
    for (size_t at = length > 3 ? length - 3 : 0; at < length; at++) {
        unsigned char lead = (unsigned char)text[at];
        size_t count = (lead & 0xE0) == 0xC0   ? 1
                       : (lead & 0xF0) == 0xE0 ? 2
                       : (lead & 0xF8) == 0xF0 ? 3
                                               : 0;
        if (count > 0 && at + count >= length) return length - at;
    }
    return 0;
}

// A text node is one call of Text, as a whole node would make it, however
// the parser cuts it: a sequence cut at a piece's end waits for the next
// piece, and white space at the node's start is held until the node shows
// whether it has more than white space.
void HtmlWalker::TextPiece(char kind, const char* text, size_t length) {
    if (m_svgDepth > 0) return;
    if (m_inText && kind != m_textKind) TextEnd();  // text and CDATA are nodes apart
    if (!m_inText) {
        m_textKind = kind;
        m_inText = true;
        m_textShown = false;
        m_blank.clear();
    }
    std::string joined;
    if (!m_open.empty()) {
        joined.swap(m_open);
        joined.append(text, length);
        text = joined.data();
        length = joined.size();
    }
    size_t open = OpenSequence(text, length);
    m_open.assign(text + length - open, open);
    if (length > open) Piece(text, length - open);
}

void HtmlWalker::Piece(const char* text, size_t length) {
    if (m_textShown) {
        Emit(text, length);
        return;
    }
    if (IsBlank(text, length)) {
        m_blank.append(text, length);
        return;
    }
    m_textShown = true;
    if (m_blank.empty()) {
        Text(text, length);
        return;
    }
    m_blank.append(text, length);
    Text(m_blank.data(), m_blank.size());
    m_blank.clear();
}

void HtmlWalker::TextEnd() {
    if (!m_inText) return;
    if (!m_open.empty()) {
        std::string open;
        open.swap(m_open);
        Piece(open.data(), open.size());
    }
    m_inText = false;
    if (!m_textShown && !m_blank.empty()) Text(m_blank.data(), m_blank.size());
    m_blank.clear();
}

void HtmlWalker::Text(const char* text, size_t length) {
    if (IsBlank(text, length)) {
        // White space between blocks starts no paragraph; inside one it is
        // a word space.
        if (!m_needParagraph && m_prefix.empty()) m_builder->AddText(text, length);
        return;
    }
    Emit(text, length);
}

void HtmlWalker::Emit(const char* text, size_t length) {
    if (m_needParagraph) {
        const Frame* frame = m_frames.empty() ? nullptr : &Top();
        if (m_captionDepth > 0) {
            m_builder->BeginCaption();
        } else {
            m_builder->BeginParagraph(frame ? frame->align : TEXT_LEFT, frame ? frame->size : 0,
                                      frame && frame->prose);
        }
        m_needParagraph = false;
    }
    if (!m_prefix.empty()) {
        std::string prefix;
        prefix.swap(m_prefix);
        if (m_prefixItem) m_builder->MarkListItem();
        m_prefixItem = false;
        m_builder->AddText(prefix);
    }
    m_builder->AddText(text, length);
}

// The encoding a document declares: a byte-order mark, the XML
// declaration or a <meta> charset near the start; UTF-8 when none, as
// EPUB requires and as most saved pages are.
std::string DeclaredEncoding(const uint8_t* data, size_t size) {
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return "UTF-8";
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) return "UTF-16LE";
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) return "UTF-16BE";
    std::string head((const char*)data, size < 2048 ? size : 2048);
    for (char& c : head) c = AsciiLower(c);
    for (const char* key : {"encoding=", "charset="}) {
        size_t at = head.find(key);
        if (at == std::string::npos) continue;
        at += strlen(key);
        while (at < head.size() && (head[at] == '"' || head[at] == '\'' || head[at] == ' ')) at++;
        size_t end = at;
        while (end < head.size() && (isalnum((unsigned char)head[end]) || strchr("-_.:", head[end])))
            end++;
        if (end > at) return head.substr(at, end - at);
    }
    return "UTF-8";
}

// The text is that of the root element's subtree as the parser's tree
// holds it (content after </html> may join the root as more children).
// Its nodes are marked as the parser adds them: the root, and every node
// whose parent is marked.
char g_walkedMark;

bool IsWalked(const xmlNode* node) { return node && node->_private == &g_walkedMark; }

void MarkIfWalked(xmlNode* node) {
    xmlNode* parent = node->parent;
    bool walked = parent && parent->type == XML_ELEMENT_NODE
                      ? IsWalked(parent)
                      : parent == (xmlNode*)node->doc && xmlDocGetRootElement(node->doc) == node;
    if (walked) node->_private = &g_walkedMark;
}

// ---- the stream

// Between the parser's SAX callbacks and the walk. Events go to the walk
// as they come, except while it has to wait: until the document's head
// has given its style sheets (the html element's style needs them), and
// while a <sup> shows whether it is a note mark (its first nodes). Then
// they wait in m_queue. A note's events are kept in m_notes and walked
// after the document. Only the root element's subtree is walked, and what
// lies inside its head is read for its sheets and title, not kept.
class HtmlStream {
public:
    HtmlStream(const HtmlOptions& options, HtmlWalker* walker, std::string* title)
        : m_options(options), m_walker(walker), m_title(title) {}

    // Each event with the node it made (Start, End) or the node it went
    // into (Characters, Other), as the parser's tree builder placed it.
    void Start(const xmlNode* node, const xmlChar** attributes);
    void End(const xmlNode* node);
    void Characters(const xmlNode* parent, EventKind kind, const char* text, size_t length);
    void Other(const xmlNode* parent);
    // After the parser's last event: every element left open ends, then
    // the notes follow.
    void Finish();

private:
    enum Wait { WAIT_NONE, WAIT_HEAD, WAIT_NOTE_MARK, WAIT_HEADING };
    void Queue(const std::string& event);
    void Pump();
    void Dispatch(const Event& event);
    void StartScan(Wait wait, EnterResult scan);
    void ScanNoteMark();
    void DecideNoteMark(bool mark);
    void ScanHeading();
    void DecideHeading(bool heading);
    void HeadStart(const Tag& tag);
    void HeadEnd();

    const HtmlOptions& m_options;
    HtmlWalker* m_walker;
    std::string* m_title;

    // The document as the parser reports it.
    const xmlNode* m_root = nullptr;
    bool m_headSeen = false;  // the root's first head child
    bool m_headOpen = false;
    int m_inHead = 0;         // open elements inside it
    int m_headChild = 0;     // what the open child of the head is: 0, 's'tyle, 't'itle
    bool m_titleSeen = false;
    std::string m_styleText, m_styleData;
    std::string m_event;     // one event being encoded

    // The walk's side.
    std::string m_queue;
    size_t m_read = 0;
    Wait m_wait = WAIT_HEAD;
    int m_skipDepth = 0;      // inside an element the walk skips
    bool m_recording = false;  // ... that is a note kept in m_notes
    std::string m_notes;
    // The scan of an element's first nodes (a <sup>'s, and the others
    // that EnterResult names), or of a <font> and what follows it.
    EnterResult m_scanFor = ENTER_NOTE_MARK;
    bool m_scanPast = false;  // the heading scan is past the font's end
    size_t m_scanAt = 0;
    int m_scanDepth = 0;
    size_t m_scanNodes = 0;
    char m_scanLast = 0;
    std::string m_scanText;
};

void HtmlStream::Start(const xmlNode* node, const xmlChar** attributes) {
    if (m_headOpen) {
        if (m_inHead++ == 0) {
            m_event.clear();
            AppendStart(&m_event, node->name, attributes);
            size_t at = 0;
            HeadStart(ReadEvent(m_event, &at).tag);
        }
        return;
    }
    if (!IsWalked(node)) return;
    if (!m_root) {
        m_root = node;
        // Chapters at the document's start are asked for once it has a root.
        for (const std::string& id : m_options.chapterIds) {
            if (id.empty()) m_walker->MarkChapter();
        }
    } else if (node->parent == m_root) {
        if (!m_headSeen && strcasecmp((const char*)node->name, "head") == 0) {
            m_headSeen = true;
            m_headOpen = true;
        } else if (m_wait == WAIT_HEAD) {
            m_wait = WAIT_NONE;  // the head is over, or there is none
        }
    }
    m_event.clear();
    AppendStart(&m_event, node->name, attributes);
    Queue(m_event);
}

void HtmlStream::End(const xmlNode* node) {
    if (m_headOpen) {
        if (m_inHead > 0) {
            if (--m_inHead == 0) HeadEnd();
            return;
        }
        m_headOpen = false;
        if (m_wait == WAIT_HEAD) m_wait = WAIT_NONE;
    }
    if (!IsWalked(node)) return;
    // The root takes what follows its end tag as more children (a second
    // <html> after </html>): it is left at the end of the document.
    if (node == m_root) {
        if (m_wait == WAIT_HEAD) m_wait = WAIT_NONE;
        Pump();
        return;
    }
    m_event.assign(1, EVENT_END);
    Queue(m_event);
}

void HtmlStream::Characters(const xmlNode* parent, EventKind kind, const char* text,
                            size_t length) {
    if (m_headOpen) {
        if (m_inHead != 1) return;
        std::string* style = kind == EVENT_TEXT ? &m_styleText : &m_styleData;
        if (m_headChild == 's') style->append(text, length);
        if (m_headChild == 't' && kind == EVENT_TEXT && m_title) m_title->append(text, length);
        return;
    }
    if (!IsWalked(parent)) return;
    m_event.clear();
    AppendText(&m_event, kind, text, length);
    Queue(m_event);
}

void HtmlStream::Other(const xmlNode* parent) {
    if (m_headOpen || !IsWalked(parent)) return;
    m_event.assign(1, EVENT_OTHER);
    Queue(m_event);
}

// The document's own sheets, <style> elements and <link rel=stylesheet>
// among the head's children, are taken in document order; the first
// <title> there is the document's title.
void HtmlStream::HeadStart(const Tag& tag) {
    m_headChild = 0;
    if (strcasecmp(tag.name, "style") == 0) {
        m_headChild = 's';
        m_styleText.clear();
        m_styleData.clear();
    } else if (strcasecmp(tag.name, "title") == 0 && !m_titleSeen) {
        m_titleSeen = true;
        m_headChild = 't';
    } else if (strcasecmp(tag.name, "link") == 0 && m_options.sheets.load) {
        std::string rel = tag.Text("rel");
        for (char& c : rel) c = AsciiLower(c);
        const char* href = tag.Attribute("href");
        if (href && rel.find("stylesheet") != std::string::npos &&
            rel.find("alternate") == std::string::npos) {
            m_walker->AddSheet(m_options.sheets.load(m_options.sheets.context, m_options.name,
                                                     href, m_options.rules));
        }
    }
}

void HtmlStream::HeadEnd() {
    if (m_headChild == 's') m_walker->AddOwnSheet(m_styleText + m_styleData);
    m_headChild = 0;
    std::string().swap(m_styleText);
    std::string().swap(m_styleData);
}

void HtmlStream::Queue(const std::string& event) {
    if (m_wait == WAIT_NONE && m_read == m_queue.size()) {
        // Nothing waits: the event goes to the walk at once.
        size_t at = 0;
        Dispatch(ReadEvent(event, &at));
        Pump();
        return;
    }
    m_queue += event;
    Pump();
}

void HtmlStream::Pump() {
    for (;;) {
        if (m_wait == WAIT_NOTE_MARK) ScanNoteMark();
        if (m_wait == WAIT_HEADING) ScanHeading();
        if (m_wait != WAIT_NONE || m_read == m_queue.size()) break;
        Event event = ReadEvent(m_queue, &m_read);
        Dispatch(event);
    }
    if (m_read == m_queue.size()) {
        m_queue.clear();
        m_read = 0;
        m_scanAt = 0;
    }
}

void HtmlStream::Dispatch(const Event& event) {
    if (m_skipDepth > 0) {
        if (m_recording) {
            if (event.kind == EVENT_START) {
                AppendTag(&m_notes, event.tag);
            } else if (event.kind == EVENT_TEXT || event.kind == EVENT_CDATA) {
                AppendText(&m_notes, event.kind, event.text, event.length);
            } else {
                m_notes += event.kind;
            }
        }
        if (event.kind == EVENT_START) m_skipDepth++;
        if (event.kind == EVENT_END && --m_skipDepth == 0) {
            m_recording = false;
            m_walker->Leave();
        }
        return;
    }
    switch (event.kind) {
        case EVENT_START:
            switch (EnterResult result = m_walker->Enter(event.tag)) {
                case ENTER_DESCEND:
                    break;
                case ENTER_DEFER:
                    m_recording = true;
                    m_notes += EVENT_NOTE;
                    AppendTag(&m_notes, event.tag);
                    m_skipDepth = 1;
                    break;
                case ENTER_SKIP:
                    m_skipDepth = 1;
                    break;
                case ENTER_NOTE_MARK:
                case ENTER_LINE_NUMBER:
                case ENTER_NOTE_LABEL:
                case ENTER_BACK_ARROW:
                    StartScan(WAIT_NOTE_MARK, result);
                    break;
                case ENTER_HEADING_FONT:
                    StartScan(WAIT_HEADING, result);
                    break;
            }
            break;
        case EVENT_END:
            m_walker->Leave();
            break;
        case EVENT_TEXT:
        case EVENT_CDATA:
            m_walker->TextPiece(event.kind, event.text, event.length);
            break;
        case EVENT_OTHER:
            m_walker->TextEnd();
            break;
        case EVENT_NOTE:
            m_walker->BeginNote();
            break;
    }
}

void HtmlStream::StartScan(Wait wait, EnterResult scan) {
    m_wait = wait;
    m_scanFor = scan;
    m_scanPast = false;
    m_scanAt = m_read;
    m_scanDepth = 0;
    m_scanNodes = 0;
    m_scanLast = 0;
    m_scanText.clear();
}

// Whether the text of the element just entered is a mark of the kind the
// scan looks for (a note mark, a line number, a note's label, an arrow).
bool IsMarkText(EnterResult scan, const std::string& text) {
    if (scan == ENTER_LINE_NUMBER) return IsLineNumberText(text);
    if (scan == ENTER_NOTE_LABEL) return IsNoteLabelText(text);
    if (scan == ENTER_BACK_ARROW) return IsBackArrowText(text);
    return IsNoteMarkText(text);
}

// Whether the <sup> just entered is a note mark, from its first
// NOTE_SCAN_NODES nodes in document order: the text they hold is a short
// mark. Decided once their text passes the mark's bound, a further node
// begins or the <sup> ends, so a hostile <sup> holding a whole book costs
// nothing to wait for.
void HtmlStream::ScanNoteMark() {
    while (m_wait == WAIT_NOTE_MARK && m_scanAt < m_queue.size()) {
        size_t at = m_scanAt;
        Event event = ReadEvent(m_queue, &at);
        bool textGoesOn = (event.kind == EVENT_TEXT || event.kind == EVENT_CDATA) &&
                          event.kind == m_scanLast;
        if (event.kind == EVENT_END) {
            if (m_scanDepth == 0 || m_scanNodes == NOTE_SCAN_NODES) {
                DecideNoteMark(IsMarkText(m_scanFor, m_scanText));
                return;
            }
            m_scanDepth--;
        } else if (!textGoesOn) {
            if (m_scanNodes == NOTE_SCAN_NODES) {
                DecideNoteMark(IsMarkText(m_scanFor, m_scanText));
                return;
            }
            m_scanNodes++;
        }
        if (event.kind == EVENT_START) m_scanDepth++;
        if (event.kind == EVENT_TEXT) {
            m_scanText.append(event.text, event.length);
            if (m_scanText.size() > NOTE_MARK_MAX * 4) {
                DecideNoteMark(false);
                return;
            }
        }
        m_scanLast = event.kind;
        m_scanAt = at;
    }
}

void HtmlStream::DecideNoteMark(bool mark) {
    m_wait = WAIT_NONE;
    if (m_walker->DecideMark(m_scanFor, mark)) m_skipDepth = 1;
}

// Whether the <font size> just entered is a heading: its text, at most
// HTML_HEADING_TEXT_MAX bytes, is all the text of its line. After the font's
// end only white space and empty inline elements may come before its
// block ends or something that ends the line (a block, a break) begins.
// Decided within HTML_HEADING_SCAN_NODES nodes, as a <sup> is, so the wait
// costs nothing whatever follows.
void HtmlStream::ScanHeading() {
    while (m_wait == WAIT_HEADING && m_scanAt < m_queue.size()) {
        size_t at = m_scanAt;
        Event event = ReadEvent(m_queue, &at);
        bool text = event.kind == EVENT_TEXT || event.kind == EVENT_CDATA;
        bool blank = text && IsBlank(event.text, event.length);
        if (++m_scanNodes > HTML_HEADING_SCAN_NODES) return DecideHeading(false);
        if (event.kind == EVENT_START) {
            bool endsLine = m_walker->EndsLine(event.tag.name);
            if (m_scanPast && m_scanDepth == 0 && endsLine) return DecideHeading(true);
            // A font around blocks is no heading; a break inside one is a
            // line of it.
            if (!m_scanPast && endsLine && strcasecmp(event.tag.name, "br") != 0)
                return DecideHeading(false);
            m_scanDepth++;
        } else if (event.kind == EVENT_END) {
            if (m_scanDepth == 0 && m_scanPast) return DecideHeading(true);  // the block ends
            if (m_scanDepth == 0) {
                m_scanPast = true;
            } else {
                m_scanDepth--;
            }
        } else if (text && !blank) {
            if (m_scanPast) return DecideHeading(false);
            m_scanText.append(event.text, event.length);
            if (m_scanText.size() > HTML_HEADING_TEXT_MAX) return DecideHeading(false);
        }
        m_scanAt = at;
    }
}

void HtmlStream::DecideHeading(bool heading) {
    m_wait = WAIT_NONE;
    if (heading && !m_scanText.empty()) m_walker->MakeHeading();
}

void HtmlStream::Finish() {
    if (m_headOpen && m_inHead > 0) HeadEnd();
    if (m_wait == WAIT_NOTE_MARK) DecideNoteMark(IsMarkText(m_scanFor, m_scanText));
    if (m_wait == WAIT_HEADING) DecideHeading(false);
    m_wait = WAIT_NONE;
    Pump();
    // A parse that stopped short leaves elements open: they end here, as
    // the tree the parser left would have ended them.
    m_skipDepth = 0;
    m_recording = false;
    m_walker->LeaveAll();
    // Notes are taken out of the flow where they stand and follow the
    // document's text; a note inside one is walked where it stands.
    m_walker->BeginNotes();
    m_queue.swap(m_notes);
    std::string().swap(m_notes);
    m_read = 0;
    Pump();
    if (m_wait == WAIT_NOTE_MARK) DecideNoteMark(IsMarkText(m_scanFor, m_scanText));
    if (m_wait == WAIT_HEADING) DecideHeading(false);
    Pump();
    m_walker->LeaveAll();
}

// ---- the parser

// libxml2's own handlers build the tree as they would for htmlReadMemory,
// so the parser makes every decision it makes there (which white space is
// ignorable, where an element closes); ours see each event as it comes,
// and prune the tree to what those decisions look at: the open elements
// and, under each, its last child (and the last that is not a comment).
// A finished element's content is freed when it ends, so the tree stays as
// small as the nesting however long the document.
xmlSAXHandler MakeTreeHandler() {
    xmlSAXHandler handler;
    xmlSAX2InitHtmlDefaultSAXHandler(&handler);
    return handler;
}

// libxml2's own handlers, made the first time a document is parsed.
const xmlSAXHandler& TreeHandler() {
    static const xmlSAXHandler handler = MakeTreeHandler();
    return handler;
}

// The stream of a parse, or null while the parser has made no document
// (htmlReadMemory would have given none, and the tree nothing to walk).
HtmlStream* StreamOf(void* context) {
    xmlParserCtxtPtr parser = static_cast<xmlParserCtxtPtr>(context);
    return parser->myDoc ? static_cast<HtmlStream*>(parser->_private) : nullptr;
}

void FreeNode(xmlNode* node) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

void Prune(xmlNode* parent) {
    if (!parent || parent->type != XML_ELEMENT_NODE || !parent->last) return;
    xmlNode* keep = parent->last;
    if (keep->type == XML_COMMENT_NODE) {
        while (keep->prev && keep->prev->type == XML_COMMENT_NODE) FreeNode(keep->prev);
        if (keep->prev) keep = keep->prev;
    }
    while (keep->prev) FreeNode(keep->prev);
}

// Nodes at the document's top level other than the root are never walked,
// and the parser looks only at the first (where it puts an element that
// comes when none is open): each of the others goes as soon as it is
// complete (comments, or a second <html> after a doctype and </html>).
void DropTopLevel(xmlNode* node) {
    if (!node || !node->doc || node->parent != (xmlNode*)node->doc) return;
    if (node == node->doc->children || node->type == XML_DTD_NODE || IsWalked(node)) return;
    FreeNode(node);
}

void OnStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
    xmlParserCtxtPtr parser = static_cast<xmlParserCtxtPtr>(context);
    xmlNode* parent = parser->node;
    TreeHandler().startElement(context, name, attributes);
    xmlNode* node = parser->node;
    if (!node || node == parent) return;  // no element made
    MarkIfWalked(node);
    Prune(node->parent);
    if (HtmlStream* stream = StreamOf(context)) stream->Start(node, attributes);
}

void OnEndElement(void* context, const xmlChar* name) {
    xmlParserCtxtPtr parser = static_cast<xmlParserCtxtPtr>(context);
    xmlNode* ended = parser->node;
    TreeHandler().endElement(context, name);
    if (!ended || ended->type != XML_ELEMENT_NODE) return;
    if (HtmlStream* stream = StreamOf(context)) stream->End(ended);
    xmlNode* children = ended->children;
    ended->children = ended->last = nullptr;
    xmlFreeNodeList(children);
    Prune(ended->parent);
    DropTopLevel(ended);
}

// The tree needs a text node's place, not its text: a piece that would
// only lengthen the last child's text is not given to it, so a text node
// holds its first piece (and no text grows past libxml2's bound on a text
// node, which would stop the parse).
bool LengthensLast(xmlNode* parent, xmlElementType type) {
    return parent && parent->last && parent->last->type == type;
}

void OnCharacters(void* context, const xmlChar* text, int length) {
    xmlNode* parent = static_cast<xmlParserCtxtPtr>(context)->node;
    if (!LengthensLast(parent, XML_TEXT_NODE)) TreeHandler().characters(context, text, length);
    Prune(parent);
    HtmlStream* stream = StreamOf(context);
    if (stream && parent && length > 0)
        stream->Characters(parent, EVENT_TEXT, (const char*)text, (size_t)length);
}

void OnCdata(void* context, const xmlChar* text, int length) {
    xmlNode* parent = static_cast<xmlParserCtxtPtr>(context)->node;
    if (!LengthensLast(parent, XML_CDATA_SECTION_NODE))
        TreeHandler().cdataBlock(context, text, length);
    Prune(parent);
    HtmlStream* stream = StreamOf(context);
    if (stream && parent && length > 0)
        stream->Characters(parent, EVENT_CDATA, (const char*)text, (size_t)length);
}

void OnComment(void* context, const xmlChar* text) {
    xmlNode* parent = static_cast<xmlParserCtxtPtr>(context)->node;
    TreeHandler().comment(context, text);
    Prune(parent);
    xmlDocPtr document = static_cast<xmlParserCtxtPtr>(context)->myDoc;
    if (!parent && document) DropTopLevel(document->last);
    if (HtmlStream* stream = StreamOf(context)) stream->Other(parent);
}

void OnInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    xmlNode* parent = static_cast<xmlParserCtxtPtr>(context)->node;
    TreeHandler().processingInstruction(context, target, data);
    Prune(parent);
    xmlDocPtr document = static_cast<xmlParserCtxtPtr>(context)->myDoc;
    if (!parent && document) DropTopLevel(document->last);
    if (HtmlStream* stream = StreamOf(context)) stream->Other(parent);
}

const int HTML_OPTIONS = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET | HTML_PARSE_COMPACT;

// Parses the document through the stream, as htmlReadMemory would with
// this encoding. False when that makes no document.
bool ParseThrough(const uint8_t* data, size_t size, const std::string& encoding,
                  HtmlStream* stream) {
    xmlSAXHandler handler = TreeHandler();
    handler.startElement = OnStartElement;
    handler.endElement = OnEndElement;
    handler.characters = OnCharacters;
    handler.cdataBlock = OnCdata;
    handler.comment = OnComment;
    handler.processingInstruction = OnInstruction;
    xmlParserCtxtPtr parser = xmlCreateMemoryParserCtxt((const char*)data, (int)size);
    if (!parser) return false;
    memcpy(parser->sax, &handler, sizeof(xmlSAXHandlerV1));
    parser->_private = stream;
    htmlCtxtUseOptions(parser, HTML_OPTIONS);
    parser->html = 1;
    xmlCharEncodingHandlerPtr converter = xmlFindCharEncodingHandler(encoding.c_str());
    if (converter) {
        xmlSwitchToEncoding(parser, converter);
        if (parser->input->encoding) xmlFree((xmlChar*)parser->input->encoding);
        parser->input->encoding = xmlStrdup((const xmlChar*)encoding.c_str());
    }
    htmlParseDocument(parser);
    bool made = parser->myDoc != nullptr;
    if (parser->myDoc) xmlFreeDoc(parser->myDoc);
    parser->myDoc = nullptr;
    xmlFreeParserCtxt(parser);
    return made;
}

}  // namespace

size_t CountStartTags(const uint8_t* data, size_t size, const char* name, size_t most) {
    size_t length = strlen(name), count = 0;
    const uint8_t* end = data + size;
    for (const uint8_t* at = data; count < most && at < end; at++) {
        at = static_cast<const uint8_t*>(memchr(at, '<', (size_t)(end - at)));
        if (!at || (size_t)(end - at) <= length + 1) break;
        if (strncasecmp((const char*)at + 1, name, length) != 0) continue;
        uint8_t after = at[1 + length];
        if (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' ||
            after == '\r')
            count++;
    }
    return count;
}

// A book without a table of contents has a chapter at each heading of the
// first level; when it holds one at most (the title of the whole, as in a
// guide whose chapters are its h2), at each of the second.
const char* ChapterHeadingOf(const uint8_t* data, size_t size) {
    return CountStartTags(data, size, "h1", 2) > 1 ? "h1" : "h2";
}

bool ConvertHtml(const uint8_t* data, size_t size, const HtmlOptions& options,
                 TextBuilder* builder, HtmlDropped* dropped, std::string* title,
                 std::string* error) {
    if (size > INT_MAX) {
        *error = "the document is too large";
        return false;
    }
    if (size == 0) {
        *error = "not an HTML document";
        return false;
    }
    HtmlWalker walker(options, builder, dropped);
    walker.SetChapterHeading(options.chapterHeading);
    walker.AddSheet(options.styles);
    if (title) title->clear();
    HtmlStream stream(options, &walker, title);
    if (!ParseThrough(data, size, DeclaredEncoding(data, size), &stream) &&
        !ParseThrough(data, size, "UTF-8", &stream)) {
        *error = "not an HTML document";
        return false;
    }
    stream.Finish();
    builder->EndParagraph();
    return true;
}

void DescribeDropped(const HtmlDropped& dropped, bool truncated, std::vector<std::string>* lines) {
    auto count = [lines](size_t n, const char* one, const char* many) {
        if (n > 0) lines->push_back(std::to_string(n) + " " + (n == 1 ? one : many));
    };
    count(dropped.pictures, "picture", "pictures");
    count(dropped.tables, "table flattened to a line a row", "tables flattened to a line a row");
    count(dropped.hidden, "hidden element", "hidden elements");
    if (truncated) {
        lines->push_back("the text after " + std::to_string(TEXT_MAX) +
                         " bytes (the most a page index addresses)");
    }
}

int HtmlChapterDepth(const std::vector<HtmlTocEntry>& toc) {
    int topDepth = INT_MAX;
    for (const HtmlTocEntry& entry : toc) topDepth = std::min(topDepth, entry.depth);
    size_t top = 0, second = 0;
    for (const HtmlTocEntry& entry : toc) {
        top += entry.depth == topDepth;
        second += entry.depth == topDepth + 1;
    }
    if (toc.empty()) return 0;
    return top == 1 && second > 0 ? topDepth + 1 : topDepth;
}

std::vector<std::pair<std::string, std::string>> HtmlChapterTargets(
    const std::vector<HtmlTocEntry>& toc) {
    int depth = HtmlChapterDepth(toc);
    std::vector<std::pair<std::string, std::string>> targets;
    for (const HtmlTocEntry& entry : toc) {
        if (entry.depth != depth) continue;
        size_t hash = entry.target.find('#');
        targets.emplace_back(entry.target.substr(0, hash),
                             hash == std::string::npos ? "" : entry.target.substr(hash + 1));
    }
    return targets;
}

void DescribeContents(const std::vector<HtmlTocEntry>& toc, std::vector<std::string>* lines) {
    for (const HtmlTocEntry& entry : toc) {
        size_t indent = (size_t)std::max(0, std::min(entry.depth, 16)) * 2;
        lines->push_back(std::string(indent, ' ') + entry.label);
    }
}

namespace {

// The values of the id and name attributes in the markup, as it spells
// them: quoted (id="a", ID='a') or bare (id=a).
std::unordered_set<std::string> AnchorsIn(const std::string& markup) {
    std::unordered_set<std::string> anchors;
    for (size_t at = markup.find('='); at != std::string::npos; at = markup.find('=', at + 1)) {
        size_t name = at;
        while (name > 0 && isalpha((unsigned char)markup[name - 1])) name--;
        size_t length = at - name;
        if (name == 0 || !strchr(" \t\r\n", markup[name - 1]) ||
            !((length == 2 && strncasecmp(&markup[name], "id", 2) == 0) ||
              (length == 4 && strncasecmp(&markup[name], "name", 4) == 0)))
            continue;
        size_t value = at + 1;
        char quote = value < markup.size() ? markup[value] : 0;
        size_t end = quote == '"' || quote == '\''
                         ? markup.find(quote, ++value)
                         : markup.find_first_of(" \t\r\n>", value);
        if (end == std::string::npos) end = markup.size();
        anchors.insert(markup.substr(value, end - value));
        at = end > at ? end - 1 : at;
    }
    return anchors;
}

// A chapter that the contents start at an id its document lacks (the
// anchors of many books' contents went astray) starts at the document's
// start instead, so that every entry still begins its chapter. An id whose
// markup may spell it with a reference ("&") is left to the walk.
std::vector<std::string> FoundOrStart(const std::string& markup, std::vector<std::string> ids) {
    bool fragments = false;
    for (const std::string& id : ids) fragments = fragments || !id.empty();
    if (!fragments) return ids;
    std::unordered_set<std::string> anchors = AnchorsIn(markup);
    for (std::string& id : ids) {
        if (!id.empty() && !anchors.count(id) && id.find('&') == std::string::npos) id.clear();
    }
    return ids;
}

// The contents lines, an entry without a label named by the title of the
// document it leads to, else by the document's file name.
void LabelFromTitles(const std::vector<HtmlTocEntry>& toc,
                     const std::unordered_map<std::string, std::string>& titles,
                     std::vector<std::string>* lines) {
    std::vector<HtmlTocEntry> labelled = toc;
    for (HtmlTocEntry& entry : labelled) {
        auto title = titles.find(entry.target);
        if (!entry.label.empty() || title == titles.end()) continue;
        entry.label = CleanLabel(title->second, TOC_LABEL_FROM_TITLE_MAX);
        if (entry.label.empty()) entry.label = entry.target.substr(entry.target.rfind('/') + 1);
    }
    DescribeContents(labelled, lines);
}

}  // namespace

bool ConvertHtmlDocuments(const HtmlDocumentSource& source, const HtmlBookOptions& book,
                          ImportedBook* out, size_t* failed, std::string* error) {
    CssRuleBudget rules;
    StyleSheet bookSheet(&rules);
    bookSheet.Add(book.css);
    std::unordered_map<std::string, std::vector<std::string>> chapterIds;
    for (const auto& target : HtmlChapterTargets(*book.toc)) {
        chapterIds[target.first].push_back(target.second);
    }
    // Entries without a label that lead to a document's start take its title.
    std::unordered_map<std::string, std::string> titles;
    for (const HtmlTocEntry& entry : *book.toc) {
        if (entry.label.empty() && entry.target.find('#') == std::string::npos)
            titles.emplace(entry.target, std::string());
    }
    TextBuilder builder;
    builder.Reserve(book.markupSize);
    builder.SetHyphenation(book.hyphenation);
    builder.SetLanguage(book.language);
    builder.Cover(book.cover, "");
    HtmlDropped dropped;
    size_t converted = 0;
    std::string lastError;
    const HtmlDocument* next;
    while (!builder.Truncated() && (next = source.next(source.context)) != nullptr) {
        const HtmlDocument& document = *next;
        HtmlOptions options;
        options.styles = &bookSheet;
        options.sheets = book.sheets;
        options.rules = &rules;
        options.name = document.name;
        options.pictures = book.pictures;
        auto ids = chapterIds.find(document.name);
        if (ids != chapterIds.end())
            options.chapterIds = FoundOrStart(document.bytes, ids->second);
        if (book.toc->empty()) {
            options.chapterHeading = book.chapterHeading;
            if (book.chapterAtEachDocument) options.chapterIds.push_back("");
        }
        std::string documentError;
        auto title = titles.find(document.name);
        if (ConvertHtml((const uint8_t*)document.bytes.data(), document.bytes.size(), options,
                        &builder, &dropped, title == titles.end() ? nullptr : &title->second,
                        &documentError)) {
            converted++;
        } else {
            lastError = documentError;
            if (failed) (*failed)++;
        }
        out->parts.push_back(document.name);
    }
    builder.FinishInto(out);
    LabelFromTitles(*book.toc, titles, &out->contents);
    DescribeDropped(dropped, out->truncated, &out->dropped);
    if (out->text.empty()) {
        *error = converted == 0 && !lastError.empty() ? lastError : "the book has no text";
        return false;
    }
    return true;
}

namespace {

struct VectorSource {
    const std::vector<HtmlDocument>* documents;
    size_t next = 0;
};

const HtmlDocument* NextOfVector(void* context) {
    VectorSource* source = static_cast<VectorSource*>(context);
    if (source->next == source->documents->size()) return nullptr;
    return &(*source->documents)[source->next++];
}

}  // namespace

bool ConvertHtmlBook(const std::vector<HtmlDocument>& documents, const std::string& css,
                     const std::vector<HtmlTocEntry>& toc, ImportedBook* book,
                     std::string* error, const HtmlSheetLoader& sheets,
                     Hyphenation* hyphenation, const std::string& language, bool eachDocument,
                     const HtmlPictureLoader& pictures, int cover) {
    VectorSource vector{&documents};
    HtmlDocumentSource source;
    source.next = NextOfVector;
    source.context = &vector;
    HtmlBookOptions options;
    options.css = css;
    options.toc = &toc;
    options.sheets = sheets;
    options.hyphenation = hyphenation;
    options.language = language;
    options.pictures = pictures;
    options.cover = cover;
    size_t h1 = 0;
    for (const HtmlDocument& document : documents) {
        options.markupSize += document.bytes.size();
        const uint8_t* bytes = (const uint8_t*)document.bytes.data();
        if (h1 < 2) h1 += CountStartTags(bytes, document.bytes.size(), "h1", 2);
    }
    options.chapterHeading = h1 > 1 ? "h1" : "h2";
    options.chapterAtEachDocument = eachDocument;
    return ConvertHtmlDocuments(source, options, book, nullptr, error);
}

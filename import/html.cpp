// The HTML converter: libxml2's HTML parser builds the tree, one loop walks
// it with an explicit stack, and each kind of element is one entry of the
// element table plus, for the few that need more, one function.
#include "import/html.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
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
};

const ElementRule INLINE_RULE = {"", KIND_INLINE, TEXT_FONT_INHERIT, false, false};

// Note references carry a mark the viewer shows in brackets: "word[1]".
const size_t NOTE_MARK_MAX = 8;
const size_t NOTE_SCAN_NODES = 16;

const char* Attribute(xmlNode* node, const char* name) {
    for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        if (attribute->name && strcasecmp((const char*)attribute->name, name) == 0 &&
            attribute->children && attribute->children->content) {
            return (const char*)attribute->children->content;
        }
    }
    return nullptr;
}

// Whether the attribute is there at all: an HTML boolean attribute such
// as hidden carries no value.
bool HasAttribute(xmlNode* node, const char* name) {
    for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        if (attribute->name && strcasecmp((const char*)attribute->name, name) == 0) return true;
    }
    return false;
}

std::string AttributeText(xmlNode* node, const char* name) {
    const char* value = Attribute(node, name);
    return value ? value : "";
}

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

bool IsNoteReference(xmlNode* node) {
    std::string type = AttributeText(node, "epub:type") + " " + AttributeText(node, "role") + " " +
                       AttributeText(node, "class");
    return WordIn(type, "noteref") || WordIn(type, "doc-noteref") ||
           WordIn(type, "footnote-ref") || WordIn(type, "footnote-reference");
}

// The link back from a note to its reference ("↩"): nothing to read.
bool IsBackLink(xmlNode* node) {
    std::string type = AttributeText(node, "role") + " " + AttributeText(node, "class") + " " +
                       AttributeText(node, "epub:type");
    return WordIn(type, "doc-backlink") || WordIn(type, "footnote-back") ||
           WordIn(type, "footnote-backref");
}

bool IsNoteBody(xmlNode* node) {
    std::string type = AttributeText(node, "epub:type") + " " + AttributeText(node, "role");
    return WordIn(type, "footnote") || WordIn(type, "endnote") || WordIn(type, "rearnote") ||
           WordIn(type, "doc-footnote") || WordIn(type, "doc-endnote");
}

// A <sup> whose text is a short note mark ("1", "*", "iv", "†"). Looks at
// a few nodes only, so a hostile <sup> holding a whole book costs nothing.
bool IsNoteMark(xmlNode* sup) {
    std::string text;
    size_t nodes = 0;
    xmlNode* node = sup->children;
    while (node && nodes++ < NOTE_SCAN_NODES) {
        if (node->type == XML_TEXT_NODE && node->content) text += (const char*)node->content;
        if (text.size() > NOTE_MARK_MAX * 4) return false;
        if (node->children) {
            node = node->children;
            continue;
        }
        while (node && node != sup && !node->next) node = node->parent;
        if (!node || node == sup) break;
        node = node->next;
    }
    size_t begin = text.find_first_not_of(" \t\r\n"), end = text.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos) return false;
    text = text.substr(begin, end - begin + 1);
    if (text.size() > NOTE_MARK_MAX) return false;
    for (unsigned char c : text) {
        if (c < 0x80 && !isalnum(c) && c != '*') return false;
    }
    return true;
}

// Per element on the walk: what entering it changed, undone on leaving.
struct Frame {
    xmlNode* node;
    CssStyle computed;   // inherited font features, values 0 or 1
    TextAlign align;     // the alignment its paragraphs take
    int size;            // the viewer's font size of its paragraphs
    int listFrame;       // the enclosing list's frame, or -1
    int counter = 0;     // the next number of an ordered list
    bool ordered = false;
    bool block = false;
    bool font = false;
    bool indent = false;
    bool pre = false;
    bool heading = false;
    bool prose = false;  // a paragraph of running text (<p> outside lists)
    bool bracket = false;
    bool cellSeen = false;  // a row that has had a cell
    bool list = false;
};

std::string LowerName(const xmlChar* name) {
    std::string text = name ? (const char*)name : "";
    for (char& c : text) c = AsciiLower(c);
    return text;
}

class HtmlWalker {
public:
    HtmlWalker(const HtmlOptions& options, TextBuilder* builder, HtmlDropped* dropped)
        : m_options(options), m_builder(builder), m_dropped(dropped) {
        for (const ElementRule& rule : ELEMENT_RULES) m_rules.emplace(rule.name, &rule);
        for (const std::string& id : options.chapterIds) m_chapterIds.insert(id);
    }

    // A sheet that a document links twice counts once.
    void AddSheet(const StyleSheet* sheet) {
        if (!sheet || sheet->Empty()) return;
        if (std::find(m_sheets.begin(), m_sheets.end(), sheet) != m_sheets.end()) return;
        m_sheets.push_back(sheet);
    }
    StyleSheet* OwnSheet() { return &m_ownSheet; }

    void Walk(xmlNode* top);
    void WalkDeferred();

private:
    bool Enter(xmlNode* node);
    void Leave();
    const ElementRule& RuleFor(const std::string& name) const;
    CssStyle StyleOf(xmlNode* node, const std::string& name);
    void EnterBlock(Frame* frame, const ElementRule& rule, const std::string& name,
                    const CssStyle& declared);
    void EnterItem(Frame* frame);
    void EnterCell(Frame* frame);
    void Picture(xmlNode* node);
    void Text(const char* text, size_t length);
    void Emit(const char* text, size_t length);
    Frame& Top() { return m_frames.back(); }

    const HtmlOptions& m_options;
    TextBuilder* m_builder;
    HtmlDropped* m_dropped;
    std::unordered_map<std::string, const ElementRule*> m_rules;
    std::unordered_set<std::string> m_chapterIds;
    std::vector<const StyleSheet*> m_sheets;
    StyleSheet m_ownSheet;
    std::unordered_map<std::string, CssStyle> m_styleCache;
    std::vector<Frame> m_frames;
    bool m_walkingNotes = false;
    std::vector<xmlNode*> m_deferred;
    std::string m_prefix;  // a bullet or a cell separator waiting for text
    bool m_needParagraph = true;
};

const ElementRule& HtmlWalker::RuleFor(const std::string& name) const {
    auto found = m_rules.find(name);
    return found == m_rules.end() ? INLINE_RULE : *found->second;
}

// The declared style of an element: the sheets in order, then its style
// attribute. Elements without id or style share results by class.
CssStyle HtmlWalker::StyleOf(xmlNode* node, const std::string& name) {
    std::string id = AttributeText(node, "id");
    std::string classes = AttributeText(node, "class");
    const char* inlineStyle = Attribute(node, "style");
    CssStyle style;
    if (!m_sheets.empty() || !m_ownSheet.Empty()) {
        std::string key = name + '\n' + classes;
        auto cached = id.empty() ? m_styleCache.find(key) : m_styleCache.end();
        if (cached != m_styleCache.end()) {
            style = cached->second;
        } else {
            for (const StyleSheet* sheet : m_sheets) style.Merge(sheet->Match(name, id, classes));
            style.Merge(m_ownSheet.Match(name, id, classes));
            if (id.empty()) m_styleCache.emplace(key, style);
        }
    }
    if (inlineStyle) style.Merge(ParseCssDeclarations(inlineStyle, strlen(inlineStyle)));
    return style;
}

void HtmlWalker::Walk(xmlNode* top) {
    xmlNode* node = top;
    for (;;) {
        bool descend = Enter(node);
        if (descend && node->children) {
            node = node->children;
            continue;
        }
        for (;;) {
            if (node->type == XML_ELEMENT_NODE) Leave();
            if (node == top) return;
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
        }
    }
}

void HtmlWalker::WalkDeferred() {
    // Notes are taken out of the flow where they stand and follow the
    // document's text; a note inside one is walked where it stands.
    std::vector<xmlNode*> notes;
    notes.swap(m_deferred);
    m_walkingNotes = true;
    for (xmlNode* note : notes) {
        m_builder->EndParagraph();
        m_builder->BreakRun();
        m_needParagraph = true;
        m_frames.clear();
        Walk(note);
    }
    m_walkingNotes = false;
}

bool HtmlWalker::Enter(xmlNode* node) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        if (node->content) Text((const char*)node->content, strlen((const char*)node->content));
        return false;
    }
    if (node->type != XML_ELEMENT_NODE) return false;
    Frame frame{};
    frame.node = node;
    frame.listFrame = -1;
    frame.align = TEXT_LEFT;
    if (!m_frames.empty()) {
        const Frame& parent = Top();
        frame.computed = parent.computed;
        frame.align = parent.align;
        frame.size = parent.size;
        frame.prose = parent.prose;
        frame.listFrame = parent.list ? (int)m_frames.size() - 1 : parent.listFrame;
    } else {
        frame.computed.fontStyle = frame.computed.fontWeight = frame.computed.monospace = 0;
    }
    std::string name = LowerName(node->name);
    const ElementRule& rule = RuleFor(name);
    CssStyle declared = StyleOf(node, name);
    // Browsers hide an element with the hidden attribute (the navigation
    // that book makers leave in the text for the device's menu).
    if (HasAttribute(node, "hidden")) declared.display = CSS_DISPLAY_NONE;
    // Notes in a list of notes already stand at the end; others move there.
    bool deferredNote = name != "li" && IsNoteBody(node) && !m_frames.empty() && !m_walkingNotes;
    bool skip = rule.kind == KIND_SKIP || declared.display == CSS_DISPLAY_NONE || deferredNote ||
                (name == "a" && IsBackLink(node));
    if (declared.display == CSS_DISPLAY_NONE) m_dropped->hidden++;
    if (deferredNote && m_deferred.size() < 100000) m_deferred.push_back(node);
    m_frames.push_back(frame);
    if (skip) return false;
    Frame& top = Top();

    std::string id = AttributeText(node, "id");
    if (id.empty() && name == "a") id = AttributeText(node, "name");
    bool chapter = (!id.empty() && m_chapterIds.count(id)) ||
                   (m_options.chaptersAtH1 && name == "h1");

    bool block = rule.kind == KIND_BLOCK || rule.kind == KIND_HEADING ||
                 rule.kind == KIND_LIST || rule.kind == KIND_ITEM || rule.kind == KIND_TABLE ||
                 rule.kind == KIND_ROW || declared.display == CSS_DISPLAY_BLOCK;
    if (declared.display == CSS_DISPLAY_INLINE && rule.kind == KIND_BLOCK) block = false;
    if (block) EnterBlock(&top, rule, name, declared);
    if (chapter) m_builder->MarkChapter();

    CssStyle features = top.computed;
    if (rule.font == TEXT_FONT_ITALIC) features.fontStyle = 1;
    if (rule.font == TEXT_FONT_BOLD) features.fontWeight = 1;
    if (rule.font == TEXT_FONT_FIXED) features.monospace = 1;
    if (declared.fontStyle >= 0) features.fontStyle = declared.fontStyle;
    if (declared.fontWeight >= 0) features.fontWeight = declared.fontWeight;
    if (declared.monospace >= 0) features.monospace = declared.monospace;
    TextFont font = CssFont(top.computed, features);
    top.computed = features;
    if (font != TEXT_FONT_INHERIT) {
        m_builder->PushFont(font);
        top.font = true;
    }
    if (rule.pre) {
        m_builder->PushPreformatted();
        top.pre = true;
    }

    switch (rule.kind) {
        case KIND_ITEM:
            EnterItem(&top);
            break;
        case KIND_CELL:
            EnterCell(&top);
            break;
        case KIND_BREAK:
            m_builder->LineBreak();
            m_prefix.clear();
            return false;
        case KIND_RULE:
            m_builder->Rule();
            m_needParagraph = true;
            return false;
        case KIND_PICTURE:
            Picture(node);
            return false;
        case KIND_SVG:
            m_dropped->pictures++;
            return false;
        case KIND_TABLE:
            m_dropped->tables++;
            break;
        default:
            break;
    }
    bool bracketed = m_frames.size() >= 2 && m_frames[m_frames.size() - 2].bracket;
    if (!bracketed && ((name == "a" && IsNoteReference(node)) || (name == "sup" && IsNoteMark(node)))) {
        Emit("[", 1);
        top.bracket = true;
    }
    return true;
}

void HtmlWalker::EnterBlock(Frame* frame, const ElementRule& rule, const std::string& name,
                            const CssStyle& declared) {
    m_builder->EndParagraph();
    // A note's or an aside's text begins a run of its own, never set in.
    if (name == "aside" || IsNoteBody(frame->node)) m_builder->BreakRun();
    m_needParagraph = true;
    frame->block = true;
    frame->prose = name == "p" && frame->listFrame < 0;
    if (rule.kind == KIND_HEADING) {
        frame->align = TEXT_CENTRE;
        frame->size = name == "h1" ? 2 : name == "h2" ? 1 : 0;
        frame->heading = true;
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
    if (rule.kind == KIND_LIST) {
        frame->list = true;
        frame->ordered = name == "ol";
        const char* start = Attribute(frame->node, "start");
        frame->counter = start ? atoi(start) : 1;
    }
    if (rule.kind == KIND_ROW) m_prefix.clear();
}

void HtmlWalker::EnterItem(Frame* frame) {
    if (frame->listFrame < 0) {
        m_prefix = "\xE2\x80\xA2 ";
        return;
    }
    Frame& list = m_frames[(size_t)frame->listFrame];
    const char* value = Attribute(frame->node, "value");
    if (value) list.counter = atoi(value);
    if (list.ordered) {
        m_prefix = std::to_string(list.counter) + ". ";
        if (list.counter < INT_MAX) list.counter++;
    } else {
        m_prefix = "\xE2\x80\xA2 ";
    }
}

void HtmlWalker::EnterCell(Frame* frame) {
    // Cells of a row share its line, separated by a bar.
    for (size_t i = m_frames.size() - 1; i-- > 0;) {
        Frame& row = m_frames[i];
        if (!row.block) continue;
        if (row.cellSeen && m_builder->HasText()) m_prefix = " | ";
        row.cellSeen = true;
        break;
    }
    (void)frame;
}

void HtmlWalker::Picture(xmlNode* node) {
    m_dropped->pictures++;
    std::string alt = AttributeText(node, "alt");
    size_t begin = alt.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return;
    size_t end = alt.find_last_not_of(" \t\r\n");
    std::string text = "[" + alt.substr(begin, end - begin + 1) + "]";
    Emit(text.data(), text.size());
}

void HtmlWalker::Leave() {
    Frame frame = Top();
    m_frames.pop_back();
    if (frame.bracket) Emit("]", 1);
    if (frame.font) m_builder->PopFont();
    if (frame.pre) m_builder->PopPreformatted();
    if (frame.block) {
        m_builder->EndParagraph();
        m_needParagraph = true;
        m_prefix.clear();
    }
    if (frame.indent) m_builder->PopIndent();
    if (frame.heading) {
        bool inHeading = false;
        for (const Frame& outer : m_frames) inHeading = inHeading || outer.heading;
        m_builder->SetHeading(inHeading);
    }
}

void HtmlWalker::Text(const char* text, size_t length) {
    bool blank = true;
    for (size_t i = 0; i < length && blank; i++) blank = strchr(" \t\r\n\f", text[i]) != nullptr;
    if (blank) {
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
        m_builder->BeginParagraph(frame ? frame->align : TEXT_LEFT, frame ? frame->size : 0,
                                  frame && frame->prose);
        m_needParagraph = false;
    }
    if (!m_prefix.empty()) {
        std::string prefix;
        prefix.swap(m_prefix);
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

xmlNode* FindElement(xmlNode* node, const char* name, int depth) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (strcasecmp((const char*)node->name, name) == 0) return node;
        if (depth > 0) {
            xmlNode* inner = FindElement(node->children, name, depth - 1);
            if (inner) return inner;
        }
    }
    return nullptr;
}

std::string ElementText(xmlNode* node) {
    std::string text;
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_TEXT_NODE && child->content) text += (const char*)child->content;
    }
    return text;
}

// The document's own sheets: <style> elements and <link rel=stylesheet>
// in its head, in document order.
void AddDocumentSheets(xmlNode* head, const HtmlOptions& options, HtmlWalker* walker) {
    for (xmlNode* node = head ? head->children : nullptr; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (strcasecmp((const char*)node->name, "style") == 0) {
            std::string css = ElementText(node);
            for (xmlNode* child = node->children; child; child = child->next) {
                if (child->type == XML_CDATA_SECTION_NODE && child->content)
                    css += (const char*)child->content;
            }
            walker->OwnSheet()->Add(css);
        } else if (strcasecmp((const char*)node->name, "link") == 0 && options.sheets.load) {
            std::string rel = AttributeText(node, "rel");
            for (char& c : rel) c = AsciiLower(c);
            const char* href = Attribute(node, "href");
            if (href && rel.find("stylesheet") != std::string::npos &&
                rel.find("alternate") == std::string::npos) {
                walker->AddSheet(options.sheets.load(options.sheets.context, options.name, href));
            }
        }
    }
}

const int HTML_OPTIONS = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET | HTML_PARSE_COMPACT;

}  // namespace

bool ConvertHtml(const uint8_t* data, size_t size, const HtmlOptions& options,
                 TextBuilder* builder, HtmlDropped* dropped, std::string* title,
                 std::string* error) {
    if (size > INT_MAX) {
        *error = "the document is too large";
        return false;
    }
    std::string encoding = DeclaredEncoding(data, size);
    htmlDocPtr document =
        htmlReadMemory((const char*)data, (int)size, nullptr, encoding.c_str(), HTML_OPTIONS);
    if (!document) {
        document = htmlReadMemory((const char*)data, (int)size, nullptr, "UTF-8", HTML_OPTIONS);
    }
    xmlNode* root = document ? xmlDocGetRootElement(document) : nullptr;
    if (!root) {
        if (document) xmlFreeDoc(document);
        if (size == 0 || !document) {
            *error = "not an HTML document";
            return false;
        }
        return true;  // a document of white space or comments only: no text
    }
    HtmlWalker walker(options, builder, dropped);
    walker.AddSheet(options.styles);
    xmlNode* head = FindElement(root->children, "head", 0);
    if (!head && strcasecmp((const char*)root->name, "head") == 0) head = root;
    AddDocumentSheets(head, options, &walker);
    if (title) *title = ElementText(FindElement(head ? head->children : nullptr, "title", 0));
    for (const std::string& id : options.chapterIds) {
        if (id.empty()) builder->MarkChapter();
    }
    walker.Walk(root);
    walker.WalkDeferred();
    builder->EndParagraph();
    xmlFreeDoc(document);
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

std::vector<std::pair<std::string, std::string>> HtmlChapterTargets(
    const std::vector<HtmlTocEntry>& toc) {
    std::vector<const HtmlTocEntry*> top, second;
    int topDepth = INT_MAX;
    for (const HtmlTocEntry& entry : toc) topDepth = std::min(topDepth, entry.depth);
    for (const HtmlTocEntry& entry : toc) {
        if (entry.depth == topDepth) top.push_back(&entry);
        if (entry.depth == topDepth + 1) second.push_back(&entry);
    }
    std::vector<std::pair<std::string, std::string>> targets;
    for (const HtmlTocEntry* entry : top.size() == 1 && !second.empty() ? second : top) {
        size_t hash = entry->target.find('#');
        targets.emplace_back(entry->target.substr(0, hash),
                             hash == std::string::npos ? "" : entry->target.substr(hash + 1));
    }
    return targets;
}

void DescribeContents(const std::vector<HtmlTocEntry>& toc, std::vector<std::string>* lines) {
    for (const HtmlTocEntry& entry : toc) {
        size_t indent = (size_t)std::max(0, std::min(entry.depth, 16)) * 2;
        lines->push_back(std::string(indent, ' ') + entry.label);
    }
}

bool ConvertHtmlBook(const std::vector<HtmlDocument>& documents, const std::string& css,
                     const std::vector<HtmlTocEntry>& toc, ImportedBook* book,
                     std::string* error, const HtmlSheetLoader& sheets) {
    StyleSheet bookSheet;
    bookSheet.Add(css);
    std::unordered_map<std::string, std::vector<std::string>> chapterIds;
    for (const auto& target : HtmlChapterTargets(toc)) chapterIds[target.first].push_back(target.second);
    DescribeContents(toc, &book->contents);
    TextBuilder builder;
    size_t markup = 0;
    for (const HtmlDocument& document : documents) markup += document.bytes.size();
    builder.Reserve(markup);
    HtmlDropped dropped;
    size_t converted = 0;
    std::string lastError;
    for (const HtmlDocument& document : documents) {
        if (builder.Truncated()) break;
        HtmlOptions options;
        options.styles = &bookSheet;
        options.sheets = sheets;
        options.name = document.name;
        auto ids = chapterIds.find(document.name);
        if (ids != chapterIds.end()) options.chapterIds = ids->second;
        options.chaptersAtH1 = toc.empty();
        std::string documentError;
        if (ConvertHtml((const uint8_t*)document.bytes.data(), document.bytes.size(), options,
                        &builder, &dropped, nullptr, &documentError)) {
            converted++;
        } else {
            lastError = documentError;
        }
        book->parts.push_back(document.name);
    }
    bool truncated = builder.Truncated();
    book->text = builder.Finish();
    book->truncated = truncated;
    DescribeDropped(dropped, truncated, &book->dropped);
    if (book->text.empty()) {
        *error = converted == 0 && !lastError.empty() ? lastError : "the book has no text";
        return false;
    }
    return true;
}

// The FB2 reader. An FB2 document is one XML file:
//
//   <FictionBook>
//     <description> <title-info> <book-title/> <author>first middle last</author> ...
//     <body>            the main text: <title>, <epigraph>, <section>s
//     <body name="notes">  notes, one <section id="n1"> each
//     <binary>          pictures, base64 (skipped)
//
// Sections nest; their titles and paragraphs are walked in document order
// by one loop over an explicit stack (Walk), calling Enter for each node
// and Leave for each element whose children were walked. Enter records in
// the node's frame what Leave has to undo (a paragraph to end, a font or
// an indent to pop), so each element kind is one case of one switch.
#include "fb2_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <cstring>
#include <vector>

#include "book_pack.h"
#include "import.h"
#include "text_builder.h"
#include "zip_archive.h"

namespace {

const size_t SNIFF_BYTES = 4096;

enum Fb2Kind {
    K_OTHER,  // walked through: its text is kept in the enclosing style
    K_SKIP,   // left out with everything inside
    K_PARAGRAPH,
    K_SUBTITLE,
    K_AUTHOR_LINE,
    K_TITLE,
    K_SECTION,
    K_INDENT,
    K_POEM,
    K_STANZA,
    K_EMPTY_LINE,
    K_IMAGE,
    K_ITALIC,
    K_BOLD,
    K_FIXED,
    K_LINK,
    K_TABLE,
    K_ROW,
    K_CELL,
    K_HEADER_CELL,
};

struct KindName {
    const char* name;
    Fb2Kind kind;
};

const KindName KINDS[] = {
    {"p", K_PARAGRAPH},     {"v", K_PARAGRAPH},      {"subtitle", K_SUBTITLE},
    {"text-author", K_AUTHOR_LINE}, {"date", K_AUTHOR_LINE}, {"title", K_TITLE},
    {"section", K_SECTION}, {"epigraph", K_INDENT},  {"cite", K_INDENT},
    {"annotation", K_INDENT}, {"poem", K_POEM},      {"stanza", K_STANZA},
    {"empty-line", K_EMPTY_LINE}, {"image", K_IMAGE}, {"emphasis", K_ITALIC},
    {"strong", K_BOLD},     {"code", K_FIXED},       {"a", K_LINK},
    {"table", K_TABLE},     {"tr", K_ROW},           {"td", K_CELL},
    {"th", K_HEADER_CELL},  {"binary", K_SKIP},      {"description", K_SKIP},
    {"stylesheet", K_SKIP},
};

Fb2Kind KindOf(const xmlNode* node) {
    const char* name = reinterpret_cast<const char*>(node->name);
    for (const KindName& entry : KINDS) {
        if (strcmp(name, entry.name) == 0) return entry.kind;
    }
    return K_OTHER;
}

// What Leave undoes for one element.
enum Undo : unsigned {
    UNDO_PARAGRAPH = 1u << 0,
    UNDO_FONT = 1u << 1,
    UNDO_INDENT = 1u << 2,
    UNDO_SECTION = 1u << 3,
    UNDO_TITLE = 1u << 4,
    UNDO_BRACKET = 1u << 5,
    UNDO_PARAGRAPH_TEXT = 1u << 6,
    UNDO_CELL_FONT = 1u << 7,
};

struct Frame {
    const xmlNode* node;
    unsigned undo = 0;
};

// How the lines of a title look.
struct TitleStyle {
    int size = 0;
    bool bold = false;
};

bool IsElement(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE &&
           strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

const xmlNode* FirstElement(const xmlNode* parent, const char* name) {
    for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (IsElement(child, name)) return child;
    }
    return nullptr;
}

// An attribute by its local name, whatever namespace it is in (FB2 uses
// xlink:href and l:href alike).
std::string Attribute(const xmlNode* node, const char* name) {
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
        if (strcmp(reinterpret_cast<const char*>(attr->name), name) != 0) continue;
        const xmlNode* value = attr->children;
        if (value && (value->type == XML_TEXT_NODE) && value->content) {
            return reinterpret_cast<const char*>(value->content);
        }
    }
    return std::string();
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool AllSpace(const char* text) {
    for (; *text; text++) {
        if (!IsSpace(*text)) return false;
    }
    return true;
}

// The text of a subtree with white space collapsed, at most FB2_LABEL_MAX
// bytes (cut at a character boundary). Entity references are not followed,
// so a nest of entities cannot make it grow.
std::string LabelText(const xmlNode* root) {
    std::string text;
    bool pendingSpace = false;
    std::vector<const xmlNode*> stack;
    const xmlNode* node = root ? root->children : nullptr;
    while ((node || !stack.empty()) && text.size() < FB2_LABEL_MAX) {
        if (!node) {
            node = stack.back()->next;
            stack.pop_back();
            continue;
        }
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
            node->content) {
            for (const char* c = reinterpret_cast<const char*>(node->content); *c; c++) {
                if (IsSpace(*c)) {
                    pendingSpace = !text.empty();
                    continue;
                }
                if (pendingSpace) text += ' ';
                pendingSpace = false;
                text += *c;
            }
        }
        if (IsElement(node, "p") || IsElement(node, "v")) pendingSpace = !text.empty();
        if (node->type == XML_ELEMENT_NODE && node->children) {
            stack.push_back(node);
            node = node->children;
            continue;
        }
        node = node->next;
    }
    if (text.size() > FB2_LABEL_MAX) {
        size_t cut = FB2_LABEL_MAX;
        while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) cut--;
        text.resize(cut);
    }
    return text;
}

std::string AuthorName(const xmlNode* author) {
    std::string name;
    for (const char* part : {"first-name", "middle-name", "last-name"}) {
        std::string piece = LabelText(FirstElement(author, part));
        if (!piece.empty()) name += (name.empty() ? "" : " ") + piece;
    }
    if (name.empty()) name = LabelText(FirstElement(author, "nickname"));
    return name;
}

void ReadDescription(const xmlNode* root, ImportedBook* book) {
    const xmlNode* info = FirstElement(FirstElement(root, "description"), "title-info");
    if (!info) return;
    book->title = LabelText(FirstElement(info, "book-title"));
    for (const xmlNode* child = info->children; child; child = child->next) {
        if (!IsElement(child, "author")) continue;
        std::string name = AuthorName(child);
        if (name.empty()) continue;
        book->author += (book->author.empty() ? "" : ", ") + name;
    }
}

bool IsNotesBody(const xmlNode* body) {
    std::string name = Attribute(body, "name");
    return strcasecmp(name.c_str(), "notes") == 0 || strcasecmp(name.c_str(), "comments") == 0 ||
           strcasecmp(name.c_str(), "footnotes") == 0;
}

// --- The walk over one body ------------------------------------------------

class Fb2Walk {
public:
    Fb2Walk(TextBuilder* out, ImportedBook* book) : m_out(out), m_book(book) {}

    void Body(const xmlNode* body, bool notes);
    size_t Pictures() const { return m_pictures; }
    size_t Tables() const { return m_tables; }

private:
    bool Enter(const xmlNode* node, Frame* frame);
    void Leave(const Frame& frame);
    bool EnterElement(const xmlNode* node, Frame* frame);
    void Text(const xmlNode* node);
    void Paragraph(Frame* frame, TextAlign align, int size, TextFont font);
    void Section(const xmlNode* node, Frame* frame);
    void Title(const xmlNode* node, Frame* frame);
    void Image(const xmlNode* node);
    void NoteLink(const xmlNode* node, Frame* frame);
    void Cell(const xmlNode* node, Frame* frame, bool header);
    int ChapterDepth(const xmlNode* body) const;

    TextBuilder* m_out;
    ImportedBook* m_book;
    bool m_notes = false;
    int m_sectionDepth = 0;
    int m_chapterDepth = 1;
    int m_paragraphDepth = 0;  // open paragraph-like elements
    int m_titleDepth = 0;      // open <title> elements
    TitleStyle m_title;
    size_t m_pictures = 0;
    size_t m_tables = 0;
};

// Chapters start at the top-level sections of a body, or at the sections
// inside its only top-level section when it has just one that has some.
int Fb2Walk::ChapterDepth(const xmlNode* body) const {
    const xmlNode* only = nullptr;
    int sections = 0;
    for (const xmlNode* child = body->children; child; child = child->next) {
        if (IsElement(child, "section")) {
            only = child;
            sections++;
        }
    }
    return sections == 1 && FirstElement(only, "section") ? 2 : 1;
}

void Fb2Walk::Body(const xmlNode* body, bool notes) {
    m_notes = notes;
    m_sectionDepth = 0;
    m_chapterDepth = ChapterDepth(body);
    m_book->parts.push_back(notes ? "body " + Attribute(body, "name") : "body");
    if (notes) {
        m_out->MarkChapter();
        std::string label = LabelText(FirstElement(body, "title"));
        m_book->contents.push_back(label.empty() ? Attribute(body, "name") : label);
    }
    std::vector<Frame> stack;
    const xmlNode* node = body->children;
    for (;;) {
        if (node) {
            Frame frame{node};
            if (Enter(node, &frame) && node->children) {
                stack.push_back(frame);
                node = node->children;
                continue;
            }
            Leave(frame);
            node = node->next;
            continue;
        }
        if (stack.empty()) break;
        Frame frame = stack.back();
        stack.pop_back();
        Leave(frame);
        node = frame.node->next;
    }
}

// True when the node's children are to be walked.
bool Fb2Walk::Enter(const xmlNode* node, Frame* frame) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            return EnterElement(node, frame);
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            Text(node);
            return false;
        default:  // comments, processing instructions, entity references
            return false;
    }
}

void Fb2Walk::Text(const xmlNode* node) {
    const char* text = reinterpret_cast<const char*>(node->content);
    if (!text) return;
    // White space between blocks is layout of the XML, not of the book.
    if (m_paragraphDepth == 0 && AllSpace(text)) return;
    m_out->AddText(text, strlen(text));
}

void Fb2Walk::Paragraph(Frame* frame, TextAlign align, int size, TextFont font) {
    m_out->BeginParagraph(align, size);
    m_paragraphDepth++;
    frame->undo |= UNDO_PARAGRAPH | UNDO_PARAGRAPH_TEXT;
    if (font != TEXT_FONT_INHERIT) {
        m_out->PushFont(font);
        frame->undo |= UNDO_FONT;
    }
}

void Fb2Walk::Section(const xmlNode* node, Frame* frame) {
    m_sectionDepth++;
    frame->undo |= UNDO_SECTION;
    if (!m_notes && m_sectionDepth <= m_chapterDepth) m_out->MarkChapter();
    if (m_notes || m_sectionDepth > FB2_CONTENTS_DEPTH_MAX) return;
    std::string label = LabelText(FirstElement(node, "title"));
    if (!label.empty()) m_book->contents.push_back(std::string(2 * (m_sectionDepth - 1), ' ') + label);
}

// The size of a title follows the depth of what it heads: a body's title
// and a top-level section's in size 2, the next level in size 1, deeper
// ones and those of poems, stanzas and notes in bold at size 0.
void Fb2Walk::Title(const xmlNode* node, Frame* frame) {
    frame->undo |= UNDO_TITLE;
    m_titleDepth++;
    m_out->SetHeading(true);
    m_title = TitleStyle();
    if (IsElement(node, "body")) {
        m_title.size = m_notes ? 1 : 2;
    } else if (IsElement(node, "section") && !m_notes && m_sectionDepth <= 2) {
        m_title.size = m_sectionDepth == 1 ? 2 : 1;
    } else {
        m_title.bold = true;
    }
}

void Fb2Walk::Image(const xmlNode* node) {
    m_pictures++;
    std::string alt = Attribute(node, "alt");
    if (alt.empty()) alt = Attribute(node, "title");
    if (alt.empty()) return;
    bool inLine = m_paragraphDepth > 0;
    if (!inLine) m_out->BeginParagraph(TEXT_CENTRE, 0);
    m_out->AddText("[" + alt + "]");
    if (!inLine) m_out->EndParagraph();
}

// A note reference keeps its mark; a bare "1" becomes "[1]" so that it
// does not run into the word before it.
void Fb2Walk::NoteLink(const xmlNode* node, Frame* frame) {
    std::string mark = LabelText(node);
    if (mark.empty() || strchr("[({*<", mark[0])) return;
    m_out->AddText("[");
    frame->undo |= UNDO_BRACKET;
}

void Fb2Walk::Cell(const xmlNode* node, Frame* frame, bool header) {
    bool first = true;
    for (const xmlNode* before = node->prev; before; before = before->prev) {
        if (before->type == XML_ELEMENT_NODE) first = false;
    }
    if (!first) m_out->AddText(" ");
    if (header) {
        m_out->PushFont(TEXT_FONT_BOLD);
        frame->undo |= UNDO_CELL_FONT;
    }
}

bool Fb2Walk::EnterElement(const xmlNode* node, Frame* frame) {
    switch (KindOf(node)) {
        case K_SKIP:
            return false;
        case K_PARAGRAPH:
            if (m_titleDepth > 0) {
                Paragraph(frame, TEXT_CENTRE, m_title.size, m_title.bold ? TEXT_FONT_BOLD : TEXT_FONT_INHERIT);
            } else {
                Paragraph(frame, TEXT_LEFT, 0, TEXT_FONT_INHERIT);
            }
            return true;
        case K_SUBTITLE:
            Paragraph(frame, TEXT_CENTRE, 0, TEXT_FONT_BOLD);
            return true;
        case K_AUTHOR_LINE:
            Paragraph(frame, TEXT_RIGHT, 0, TEXT_FONT_ITALIC);
            return true;
        case K_TITLE:
            Title(node->parent, frame);
            return true;
        case K_SECTION:
            Section(node, frame);
            return true;
        case K_POEM:
        case K_INDENT:
            m_out->EndParagraph();
            m_out->PushIndent();
            frame->undo |= UNDO_INDENT;
            return true;
        case K_STANZA:
            for (const xmlNode* before = node->prev; before; before = before->prev) {
                if (IsElement(before, "stanza")) {
                    m_out->BlankLine();
                    break;
                }
            }
            return true;
        case K_EMPTY_LINE:
            if (m_titleDepth == 0) m_out->BlankLine();
            return false;
        case K_IMAGE:
            Image(node);
            return false;
        case K_ITALIC:
        case K_BOLD:
        case K_FIXED: {
            Fb2Kind kind = KindOf(node);
            m_out->PushFont(kind == K_ITALIC ? TEXT_FONT_ITALIC : kind == K_BOLD ? TEXT_FONT_BOLD : TEXT_FONT_FIXED);
            frame->undo |= UNDO_FONT;
            return true;
        }
        case K_LINK:
            if (Attribute(node, "type") == "note") NoteLink(node, frame);
            return true;
        case K_TABLE:
            m_tables++;
            return true;
        case K_ROW:
            Paragraph(frame, TEXT_LEFT, 0, TEXT_FONT_INHERIT);
            return true;
        case K_CELL:
        case K_HEADER_CELL:
            Cell(node, frame, KindOf(node) == K_HEADER_CELL);
            return true;
        case K_OTHER:
            return true;
    }
    return true;
}

void Fb2Walk::Leave(const Frame& frame) {
    if (frame.undo & UNDO_BRACKET) m_out->AddText("]");
    if (frame.undo & (UNDO_FONT | UNDO_CELL_FONT)) m_out->PopFont();
    if (frame.undo & UNDO_PARAGRAPH) {
        m_out->EndParagraph();
        m_paragraphDepth--;
    }
    if (frame.undo & UNDO_INDENT) {
        m_out->EndParagraph();
        m_out->PopIndent();
    }
    if (frame.undo & UNDO_TITLE) {
        m_out->EndParagraph();
        m_titleDepth--;
        m_out->SetHeading(m_titleDepth > 0);
    }
    if (frame.undo & UNDO_SECTION) m_sectionDepth--;
}

// --- The document ------------------------------------------------------------

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// "line N: what libxml2 says" for the last fault of the parse.
std::string ParseFault(const xmlParserCtxt* context) {
    const xmlError& fault = context->lastError;
    std::string message = fault.message ? fault.message : "unreadable XML";
    while (!message.empty() && IsSpace(message.back())) message.pop_back();
    return FormatMessage("line %d: %s", fault.line, message.c_str());
}

// The main bodies in document order, then the notes bodies.
void WriteBodies(const xmlNode* root, Fb2Walk* walk) {
    for (bool notes : {false, true}) {
        for (const xmlNode* body = root->children; body; body = body->next) {
            if (IsElement(body, "body") && IsNotesBody(body) == notes) walk->Body(body, notes);
        }
    }
}

void NoteDropped(ImportedBook* book, size_t count, const char* one, const char* many) {
    if (count == 0) return;
    book->dropped.push_back(FormatMessage("%zu %s", count, count == 1 ? one : many));
}

}  // namespace

bool LooksLikeFb2(const uint8_t* data, size_t size) {
    size_t n = size < SNIFF_BYTES ? size : SNIFF_BYTES;
    const char* text = reinterpret_cast<const char*>(data);
    const char* needle = "<FictionBook";
    size_t length = strlen(needle);
    for (size_t i = 0; i + length <= n; i++) {
        if (memcmp(text + i, needle, length) == 0) return true;
    }
    return false;
}

bool ImportFb2(const uint8_t* data, size_t size, ImportedBook* book, std::string* error) {
    *book = ImportedBook();
    if (size > FB2_FILE_MAX) return Fail(error, "FB2 document larger than 256 MB");
    xmlParserCtxt* context = xmlNewParserCtxt();
    if (!context) return Fail(error, "out of memory");
    // No XML_PARSE_NOENT (entities stay references, never expanded), no
    // DTD loading, no network; RECOVER reads past the small faults that
    // FB2 files in the wild carry.
    const int options = XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR |
                        XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    xmlDoc* doc = xmlCtxtReadMemory(context, reinterpret_cast<const char*>(data),
                                    static_cast<int>(size), "book.fb2", nullptr, options);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    bool ok = false;
    if (!root) {
        Fail(error, "not an FB2 document (" + ParseFault(context) + ")");
    } else if (!IsElement(root, "FictionBook")) {
        Fail(error, FormatMessage("not an FB2 document (its root is <%s>)",
                                      reinterpret_cast<const char*>(root->name)));
    } else {
        ReadDescription(root, book);
        TextBuilder builder;
        Fb2Walk walk(&builder, book);
        WriteBodies(root, &walk);
        book->truncated = builder.Truncated();
        bool hasText = builder.HasText();
        book->text = builder.Finish();
        // RECOVER keeps the tree up to the first fatal fault (a cut file,
        // nesting past libxml2's depth limit, an entity loop); what followed
        // is lost, and the book says so.
        if (!context->wellFormed && context->lastError.message) {
            book->dropped.push_back("text at a fault in the XML, " + ParseFault(context));
        }
        NoteDropped(book, walk.Pictures(), "picture", "pictures");
        NoteDropped(book, walk.Tables(), "table (one line a row)", "tables (one line a row)");
        ok = hasText || Fail(error, "no text in the FB2 document");
        if (!ok) *book = ImportedBook();
    }
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    return ok;
}

bool ImportFb2Zip(const uint8_t* data, size_t size, ImportedBook* book, std::string* error) {
    *book = ImportedBook();
    ZipArchive archive;
    if (!archive.OpenData(data, size, error)) return false;
    long chosen = -1;
    size_t files = 0;
    for (size_t i = 0; i < archive.EntryCount() && chosen < 0; i++) {
        const std::string& name = archive.EntryName(i);
        if (name.empty() || name.back() == '/') continue;
        files++;
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".fb2") == 0) chosen = i;
    }
    if (chosen < 0 && files == 1) {
        for (size_t i = 0; i < archive.EntryCount(); i++) {
            const std::string& name = archive.EntryName(i);
            if (!name.empty() && name.back() != '/') chosen = i;
        }
    }
    if (chosen < 0) return Fail(error, "no FB2 document in the ZIP archive");
    std::string document;
    if (!archive.ReadIndex(static_cast<size_t>(chosen), &document, error)) return false;
    return ImportFb2(reinterpret_cast<const uint8_t*>(document.data()), document.size(), book,
                     error);
}

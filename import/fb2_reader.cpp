// The FB2 reader. An FB2 document is one XML file:
//
//   <FictionBook>
//     <description> <title-info> <book-title/> <author>first middle last</author> ...
//     <body>            the main text: <title>, <epigraph>, <section>s
//     <body name="notes">  notes, one <section id="n1"> each
//     <binary id="p1">  pictures, base64: decoded in the first pass, kept
//                       where the text names them (<image l:href="#p1">)
//
// The document is streamed through libxml2's SAX2 parser: no tree is
// built, so a book costs little more memory than its text. Three things
// the text needs are only known further on in the document (how many
// top-level sections a body has, the title of a section for the contents,
// whether a note reference's mark is bare), so a first pass (Fb2Survey)
// collects them with the metadata, and a second (Fb2Walk) writes the text.
// A notes body that comes before a main body makes the walk two passes,
// the main bodies and then the notes.
//
// The walk keeps a stack of frames, one per open element: Enter records in
// the element's frame what Leave has to undo (a paragraph to end, a font
// or an indent to pop), so each element kind is one case of one switch.
// libxml2 ends the parse at 256 levels of nesting, which bounds the stacks.
#include "import/fb2_reader.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "book/book_pack.h"
#include "import/import.h"
#include "import/pictures.h"
#include "import/text_builder.h"
#include "import/zip_archive.h"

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

Fb2Kind KindOf(const char* name) {
    for (const KindName& entry : KINDS) {
        if (strcmp(name, entry.name) == 0) return entry.kind;
    }
    return K_OTHER;
}

// Elements whose content the walk leaves out.
bool WalksInside(Fb2Kind kind) {
    return kind != K_SKIP && kind != K_EMPTY_LINE && kind != K_IMAGE;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool AllSpace(const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (!IsSpace(text[i])) return false;
    }
    return true;
}

// --- Streaming the XML -----------------------------------------------------

// An element's attributes as libxml2's SAX2 parser hands them over: five
// pointers each (local name, prefix, URI, value, value end).
struct Attributes {
    int count = 0;
    const xmlChar** values = nullptr;
};

// Without entity substitution libxml2 leaves character references to "&"
// and the document's own entities as references in an attribute's value.
// The value is the text up to the first entity reference that is not
// predefined (an entity's text is never used); false when it has none.
bool AttributeText(const char* value, const char* end, std::string* text) {
    static const struct {
        const char* name;
        char c;
    } PREDEFINED[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    text->clear();
    const char* at = value;
    while (at < end) {
        const char* semi = *at == '&' ? static_cast<const char*>(memchr(at, ';', end - at))
                                      : nullptr;
        if (!semi) {
            *text += *at++;
            continue;
        }
        std::string name(at + 1, semi);
        at = semi + 1;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x';
            uint32_t c = uint32_t(strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
            if (c > 0 && c <= UTF8_CODE_POINT_MAX) Utf8Append(c, text);
            continue;
        }
        bool predefined = false;
        for (const auto& entity : PREDEFINED) {
            if (name == entity.name) {
                *text += entity.c;
                predefined = true;
            }
        }
        if (!predefined) break;
    }
    return !text->empty();
}

// An attribute by its local name, whatever namespace it is in (FB2 uses
// xlink:href and l:href alike).
std::string Attribute(const Attributes& attributes, const char* name) {
    std::string text;
    for (int i = 0; i < attributes.count; i++) {
        const xmlChar* const* attribute = attributes.values + 5 * i;
        if (strcmp(reinterpret_cast<const char*>(attribute[0]), name) != 0) continue;
        if (AttributeText(reinterpret_cast<const char*>(attribute[3]),
                          reinterpret_cast<const char*>(attribute[4]), &text)) {
            return text;
        }
    }
    return std::string();
}

// What a pass over the document is told. Text comes in pieces: first is
// true for the first piece of a run of text that no element, comment,
// processing instruction or entity reference interrupts.
class Fb2Handler {
public:
    virtual ~Fb2Handler() = default;
    virtual void Start(const char* name, const Attributes& attributes) = 0;
    virtual void End() = 0;
    virtual void Text(const char* text, size_t length, bool first) = 0;
};

// How one parse ended.
struct ParseEnd {
    bool wellFormed = true;
    bool faulted = false;  // libxml2 recorded a message
    std::string fault;     // "line N: what libxml2 says"
};

struct SaxState {
    xmlParserCtxt* context;
    Fb2Handler* handler;
    bool inText;
};

// The handler of a callback, or null for one that comes from the parse of
// an entity's text (libxml2 checks an entity's text with a parser of its
// own that shares the callbacks): entities are never expanded.
SaxState* StateOf(void* context) {
    xmlParserCtxt* parser = static_cast<xmlParserCtxt*>(context);
    SaxState* state = static_cast<SaxState*>(parser->_private);
    return state && state->context == parser ? state : nullptr;
}

void OnStart(void* context, const xmlChar* name, const xmlChar*, const xmlChar*, int,
             const xmlChar**, int count, int, const xmlChar** values) {
    SaxState* state = StateOf(context);
    if (!state) return;
    state->inText = false;
    Attributes attributes;
    attributes.count = count;
    attributes.values = values;
    state->handler->Start(reinterpret_cast<const char*>(name), attributes);
}

void OnEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    SaxState* state = StateOf(context);
    if (!state) return;
    state->inText = false;
    state->handler->End();
}

void OnText(void* context, const xmlChar* text, int length) {
    SaxState* state = StateOf(context);
    if (!state || length <= 0) return;
    state->handler->Text(reinterpret_cast<const char*>(text), size_t(length), !state->inText);
    state->inText = true;
}

// Comments, processing instructions and entity references leave nothing
// but end a run of text.
void OnBreak(void* context) {
    SaxState* state = StateOf(context);
    if (state) state->inText = false;
}
void OnReference(void* context, const xmlChar*) { OnBreak(context); }
void OnComment(void* context, const xmlChar*) { OnBreak(context); }
void OnInstruction(void* context, const xmlChar*, const xmlChar*) { OnBreak(context); }

// "line N: what libxml2 says" for the last fault of the parse.
std::string ParseFault(const xmlParserCtxt* context) {
    const xmlError& fault = context->lastError;
    std::string message = fault.message ? fault.message : "unreadable XML";
    while (!message.empty() && IsSpace(message.back())) message.pop_back();
    // Some messages run over two lines ("... indicate encoding !\nBytes: ...")
    // or quote the document's bytes ("Comment not terminated \n<!--...").
    for (char& c : message) {
        if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
    }
    message = Utf8Replacing(message);
    return FormatMessage("line %d: %s", fault.line, message.c_str());
}

// The document's bytes, as libxml2 reads them.
struct Source {
    const uint8_t* data;
    size_t left;
};

int ReadSource(void* context, char* buffer, int length) {
    Source* source = static_cast<Source*>(context);
    size_t n = length < 0 ? 0 : size_t(length);
    if (n > source->left) n = source->left;
    memcpy(buffer, source->data, n);
    source->data += n;
    source->left -= n;
    return int(n);
}

// One pass over the document. No XML_PARSE_NOENT (entities stay
// references, never expanded), no DTD loading, no network; RECOVER reads
// past the small faults that FB2 files in the wild carry, as a tree parse
// would. libxml2 converts the declared encoding to UTF-8 through iconv.
ParseEnd Parse(const uint8_t* data, size_t size, Fb2Handler* handler) {
    ParseEnd end;
    xmlParserCtxt* context = xmlNewParserCtxt();
    xmlSAXHandler* sax = context ? static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)))
                                 : nullptr;
    if (!sax) {
        if (context) xmlFreeParserCtxt(context);
        end.wellFormed = false;
        end.faulted = true;
        end.fault = "out of memory";
        return end;
    }
    // SAX2's own handlers keep the document type and its entity
    // declarations (so that references are checked, never loaded); the
    // content goes to the handler.
    xmlSAXVersion(sax, 2);
    sax->startElementNs = OnStart;
    sax->endElementNs = OnEnd;
    sax->characters = OnText;
    sax->ignorableWhitespace = OnText;
    sax->cdataBlock = OnText;
    sax->reference = OnReference;
    sax->comment = OnComment;
    sax->processingInstruction = OnInstruction;
    xmlFree(context->sax);
    context->sax = sax;
    context->userData = context;
    SaxState state{context, handler, false};
    context->_private = &state;
    const int options = XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR |
                        XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // libxml2 reads the document through a callback, a window at a time
    // (xmlCtxtReadMemory would copy the whole document first).
    Source source{data, size};
    xmlDoc* doc = xmlCtxtReadIO(context, ReadSource, nullptr, &source, "book.fb2", nullptr, options);
    // The document holds the document type only: no element reaches a tree.
    if (doc) xmlFreeDoc(doc);
    end.wellFormed = context->wellFormed != 0;
    end.faulted = context->lastError.message != nullptr;
    end.fault = ParseFault(context);
    context->_private = nullptr;
    xmlFreeParserCtxt(context);
    return end;
}

// --- The text of a subtree -------------------------------------------------

// The text of a subtree with white space collapsed, at most FB2_LABEL_MAX
// bytes (cut at a character boundary), built as the subtree streams by.
class Label {
public:
    // Called for each run of text inside the subtree.
    void Text(const char* text, size_t length, bool first) {
        if (first) m_taking = m_text.size() < FB2_LABEL_MAX;
        for (size_t i = 0; i < length && m_taking && m_text.size() <= FB2_LABEL_MAX; i++) {
            if (IsSpace(text[i])) {
                m_pendingSpace = !m_text.empty();
                continue;
            }
            if (m_pendingSpace) m_text += ' ';
            m_pendingSpace = false;
            m_text += text[i];
        }
    }
    // Paragraphs and verses inside it are apart by a space.
    void Paragraph() {
        if (m_text.size() < FB2_LABEL_MAX) m_pendingSpace = !m_text.empty();
    }
    std::string Finish() {
        // libxml2 passes the bytes of a document whose declared encoding it
        // does not know through as they are: a label keeps only well-formed
        // UTF-8, each other byte becoming U+FFFD.
        m_text = Utf8Replacing(m_text);
        m_text.resize(Utf8CutLength(m_text, FB2_LABEL_MAX));
        return std::move(m_text);
    }

private:
    std::string m_text;
    bool m_pendingSpace = false;
    bool m_taking = false;
};

bool IsNotesBody(const Attributes& attributes) {
    std::string name = Attribute(attributes, "name");
    return strcasecmp(name.c_str(), "notes") == 0 || strcasecmp(name.c_str(), "comments") == 0 ||
           strcasecmp(name.c_str(), "footnotes") == 0;
}


// --- The first pass: metadata and what the walk needs ahead -----------------

// The children of an annotation that are lines of its text.
bool IsAnnotationLine(const char* name) {
    Fb2Kind kind = KindOf(name);
    return kind == K_PARAGRAPH || kind == K_SUBTITLE || kind == K_AUTHOR_LINE;
}

// What the walk needs to know of one body before it reaches it. Sections
// and note references are numbered in the order the walk meets them.
struct BodyPlan {
    bool notes = false;
    std::string name;
    std::string title;  // the text of its first <title> (notes bodies)
    int chapterDepth = 1;
    std::vector<std::pair<uint32_t, std::string>> sectionTitles;  // sections with a title
    std::vector<uint32_t> bareNotes;  // note references whose mark gets brackets
    // Paragraphs (p and v, counted in the body in document order) whose
    // text is all code: each is a preformatted line of code. Ascending.
    std::vector<uint32_t> codeParagraphs;
};

class Fb2Survey : public Fb2Handler {
public:
    void Start(const char* name, const Attributes& attributes) override;
    void End() override;
    void Text(const char* text, size_t length, bool first) override;

    bool rootSeen = false;
    std::string rootName;
    std::string title;
    std::string author;
    std::vector<std::string> annotation;  // the paragraphs of title-info's annotation
    std::string language;                 // title-info's <lang>
    std::vector<BodyPlan> bodies;
    // The pictures' bytes by their id, and the id the coverpage names.
    std::unordered_map<std::string, std::string> binaries;
    std::string coverId;

private:
    enum Role {
        R_OTHER, R_DESCRIPTION, R_TITLE_INFO, R_AUTHOR, R_ANNOTATION, R_BODY, R_SECTION, R_NOTE,
        R_LABEL, R_BINARY, R_COVERPAGE
    };
    enum Target {
        T_BOOK_TITLE, T_AUTHOR_PART, T_BODY_TITLE, T_SECTION_TITLE, T_ANNOTATION, T_LANGUAGE
    };
    struct Frame {
        Role role = R_OTHER;
        bool skipping = false;       // the walk leaves this element's content out
        bool titled = false;         // body, section: its first <title> was seen
        int sections = 0;            // body: its section children
        bool lastNested = false;     // body: its last section child has a section child
        bool nested = false;         // section: has a section child
        uint32_t number = 0;         // section, paragraph: its number in the body
        bool named[4] = {};          // author: which parts were seen
        bool paragraph = false;      // the outermost open p or v
        bool code = false;           // a <code>
    };
    struct OpenLabel {
        Label label;
        Target target;
        int part;
        uint32_t section;
    };
    struct OpenNote {
        uint32_t number;
        bool decided;
    };

    void StartLabel(Frame* frame, Target target, int part = 0, uint32_t section = 0);
    void EndLabel();
    void StartInBody(const char* name, const Attributes& attributes, Frame* parent, Frame* frame);

    std::vector<Frame> m_stack;
    std::vector<OpenLabel> m_labels;  // the labels being collected, innermost last
    std::vector<OpenNote> m_notes;    // the open note references, innermost last
    std::string m_authorParts[4];
    bool m_descriptionSeen = false;
    bool m_titleInfoSeen = false;
    bool m_bookTitleSeen = false;
    bool m_annotationSeen = false;
    size_t m_annotationSize = 0;
    int m_sectionDepth = 0;
    uint32_t m_sectionCount = 0;  // in the current body
    uint32_t m_noteCount = 0;     // in the current body
    // The open paragraph: its number in the body, and whether it has had
    // text inside <code> and outside it.
    uint32_t m_paragraphCount = 0;
    bool m_inParagraph = false;
    bool m_paragraphCode = false;
    bool m_paragraphPlain = false;
    int m_codeDepth = 0;
    std::string m_binaryId;
    std::string m_binaryText;     // the open <binary>'s base64, at most BINARY_TEXT_MAX
    bool m_binaryCut = false;     // and it had more
    uint64_t m_binaryTotal = 0;   // bytes of the binaries kept
};

// A picture's base64 text: four characters for three bytes, and the line
// ends that FB2 writers put after every 76 or so.
const size_t BINARY_TEXT_MAX = PICTURE_BYTES_MAX / 3 * 4 + PICTURE_BYTES_MAX / 32;

void Fb2Survey::StartLabel(Frame* frame, Target target, int part, uint32_t section) {
    frame->role = R_LABEL;
    m_labels.push_back(OpenLabel{Label(), target, part, section});
}

void Fb2Survey::EndLabel() {
    OpenLabel& open = m_labels.back();
    std::string text = open.label.Finish();
    switch (open.target) {
        case T_BOOK_TITLE:
            title = std::move(text);
            break;
        case T_AUTHOR_PART:
            m_authorParts[open.part] = std::move(text);
            break;
        case T_BODY_TITLE:
            bodies.back().title = std::move(text);
            break;
        case T_LANGUAGE:
            language = std::move(text);
            break;
        case T_SECTION_TITLE:
            if (!text.empty()) bodies.back().sectionTitles.emplace_back(open.section, std::move(text));
            break;
        case T_ANNOTATION:
            // Paragraphs past the bound are left out whole.
            if (text.empty() || m_annotationSize + text.size() > FB2_ANNOTATION_MAX) break;
            m_annotationSize += text.size();
            annotation.push_back(std::move(text));
            break;
    }
    m_labels.pop_back();
}

void Fb2Survey::StartInBody(const char* name, const Attributes& attributes, Frame* parent,
                            Frame* frame) {
    BodyPlan& body = bodies.back();
    Fb2Kind kind = KindOf(name);
    if (kind == K_PARAGRAPH) {
        uint32_t number = m_paragraphCount++;
        if (!m_inParagraph) {
            frame->paragraph = m_inParagraph = true;
            frame->number = number;
            m_paragraphCode = m_paragraphPlain = false;
        }
    } else if (kind == K_FIXED) {
        frame->code = true;
        m_codeDepth++;
    }
    if (kind == K_SECTION) {
        if (parent->role == R_BODY) parent->sections++;
        if (parent->role == R_SECTION) parent->nested = true;
        frame->role = R_SECTION;
        frame->number = m_sectionCount++;
        m_sectionDepth++;
    } else if (kind == K_LINK && Attribute(attributes, "type") == "note") {
        frame->role = R_NOTE;
        m_notes.push_back(OpenNote{m_noteCount++, false});
    } else if (kind == K_TITLE && (parent->role == R_BODY || parent->role == R_SECTION) &&
               !parent->titled) {
        parent->titled = true;
        if (parent->role == R_BODY && body.notes) StartLabel(frame, T_BODY_TITLE);
        if (parent->role == R_SECTION && !body.notes && m_sectionDepth <= FB2_CONTENTS_DEPTH_MAX) {
            StartLabel(frame, T_SECTION_TITLE, 0, parent->number);
        }
    }
    if (!WalksInside(kind)) frame->skipping = true;
}

void Fb2Survey::Start(const char* name, const Attributes& attributes) {
    bool paragraph = strcmp(name, "p") == 0 || strcmp(name, "v") == 0;
    for (OpenLabel& open : m_labels) {
        if (paragraph) open.label.Paragraph();
    }
    Frame frame;
    Frame* parent = m_stack.empty() ? nullptr : &m_stack.back();
    if (parent) frame.skipping = parent->skipping;
    if (!parent) {
        rootSeen = true;
        rootName = name;
    } else if (m_stack.size() == 1) {
        // The root's children: the first description, and the bodies.
        if (strcmp(name, "description") == 0 && !m_descriptionSeen) {
            m_descriptionSeen = true;
            frame.role = R_DESCRIPTION;
        } else if (strcmp(name, "body") == 0) {
            frame.role = R_BODY;
            BodyPlan plan;
            plan.notes = IsNotesBody(attributes);
            plan.name = Utf8Replacing(Attribute(attributes, "name"));
            bodies.push_back(std::move(plan));
            m_sectionDepth = 0;
            m_sectionCount = 0;
            m_noteCount = 0;
            m_paragraphCount = 0;
        } else if (strcmp(name, "binary") == 0) {
            frame.role = R_BINARY;
            m_binaryId = Attribute(attributes, "id");
            m_binaryText.clear();
            m_binaryCut = false;
        }
    } else if (m_stack[1].role == R_BODY) {
        if (!frame.skipping) StartInBody(name, attributes, parent, &frame);
    } else if (parent->role == R_DESCRIPTION && strcmp(name, "title-info") == 0 &&
               !m_titleInfoSeen) {
        m_titleInfoSeen = true;
        frame.role = R_TITLE_INFO;
    } else if (parent->role == R_TITLE_INFO && strcmp(name, "book-title") == 0) {
        if (!m_bookTitleSeen) StartLabel(&frame, T_BOOK_TITLE);
        m_bookTitleSeen = true;
    } else if (parent->role == R_TITLE_INFO && strcmp(name, "annotation") == 0) {
        if (!m_annotationSeen) frame.role = R_ANNOTATION;
        m_annotationSeen = true;
    } else if (parent->role == R_ANNOTATION && m_labels.empty() && IsAnnotationLine(name)) {
        StartLabel(&frame, T_ANNOTATION);
    } else if (parent->role == R_TITLE_INFO && strcmp(name, "lang") == 0) {
        if (language.empty()) StartLabel(&frame, T_LANGUAGE);
    } else if (parent->role == R_TITLE_INFO && strcmp(name, "coverpage") == 0) {
        frame.role = R_COVERPAGE;
    } else if (parent->role == R_COVERPAGE && strcmp(name, "image") == 0 && coverId.empty()) {
        std::string href = Attribute(attributes, "href");
        if (href.size() > 1 && href[0] == '#') coverId = href.substr(1);
    } else if (parent->role == R_TITLE_INFO && strcmp(name, "author") == 0) {
        frame.role = R_AUTHOR;
        for (std::string& part : m_authorParts) part.clear();
    } else if (parent->role == R_AUTHOR) {
        static const char* const PARTS[] = {"first-name", "middle-name", "last-name", "nickname"};
        for (int part = 0; part < 4; part++) {
            if (strcmp(name, PARTS[part]) != 0 || parent->named[part]) continue;
            parent->named[part] = true;
            StartLabel(&frame, T_AUTHOR_PART, part);
        }
    }
    m_stack.push_back(frame);
}

void Fb2Survey::End() {
    if (m_stack.empty()) return;
    Frame frame = m_stack.back();
    m_stack.pop_back();
    if (frame.code) m_codeDepth--;
    if (frame.paragraph) {
        m_inParagraph = false;
        if (m_paragraphCode && !m_paragraphPlain)
            bodies.back().codeParagraphs.push_back(frame.number);
    }
    switch (frame.role) {
        case R_LABEL:
            EndLabel();
            break;
        case R_AUTHOR: {
            std::string name;
            for (int part = 0; part < 3; part++) {
                if (m_authorParts[part].empty()) continue;
                name += (name.empty() ? "" : " ") + m_authorParts[part];
            }
            if (name.empty()) name = m_authorParts[3];
            if (!name.empty()) author += (author.empty() ? "" : ", ") + name;
            break;
        }
        case R_SECTION:
            m_sectionDepth--;
            if (m_stack.size() == 2) m_stack.back().lastNested = frame.nested;
            break;
        case R_NOTE:
            m_notes.pop_back();
            break;
        case R_BINARY: {
            // Only pictures within the book's bounds are kept; the first of
            // two binaries with one id is the one named.
            std::string bytes;
            if (m_binaryCut || m_binaryId.empty() || binaries.count(m_binaryId) ||
                binaries.size() >= (size_t)PICTURES_MAX ||
                !DecodeBase64(m_binaryText.data(), m_binaryText.size(), PICTURE_BYTES_MAX, &bytes) ||
                m_binaryTotal + bytes.size() > PICTURES_TOTAL_MAX) {
                break;
            }
            m_binaryTotal += bytes.size();
            binaries.emplace(m_binaryId, std::move(bytes));
            std::string().swap(m_binaryText);
            break;
        }
        case R_BODY: {
            // Chapters start at the top-level sections of a body, or at the
            // sections inside its only top-level section when it has some.
            BodyPlan& body = bodies.back();
            body.chapterDepth = frame.sections == 1 && frame.lastNested ? 2 : 1;
            std::sort(body.sectionTitles.begin(), body.sectionTitles.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            std::sort(body.bareNotes.begin(), body.bareNotes.end());
            break;
        }
        default:
            break;
    }
}

void Fb2Survey::Text(const char* text, size_t length, bool first) {
    if (!m_stack.empty() && m_stack.back().role == R_BINARY) {
        if (m_binaryText.size() + length > BINARY_TEXT_MAX) {
            m_binaryCut = true;
        } else {
            m_binaryText.append(text, length);
        }
        return;
    }
    for (OpenLabel& open : m_labels) open.label.Text(text, length, first);
    if (m_inParagraph && !AllSpace(text, length)) {
        (m_codeDepth > 0 ? m_paragraphCode : m_paragraphPlain) = true;
    }
    // A note reference keeps its mark; a bare "1" gets brackets so that it
    // does not run into the word before it. The references still waiting
    // for their first character are the innermost ones.
    if (m_notes.empty() || m_notes.back().decided) return;
    size_t at = 0;
    while (at < length && IsSpace(text[at])) at++;
    if (at == length) return;
    bool bare = !strchr("[({*<", text[at]);
    size_t from = m_notes.size();
    while (from > 0 && !m_notes[from - 1].decided) from--;
    for (size_t i = from; i < m_notes.size(); i++) {
        m_notes[i].decided = true;
        if (bare) bodies.back().bareNotes.push_back(m_notes[i].number);
    }
}

// --- The second pass: the walk over the bodies -------------------------------

// How the lines of a title look.
struct TitleStyle {
    int size = 0;
    bool bold = false;
};

// What Leave undoes for one element.
enum Undo : unsigned {
    UNDO_PARAGRAPH = 1u << 0,
    UNDO_FONT = 1u << 1,
    UNDO_INDENT = 1u << 2,
    UNDO_SECTION = 1u << 3,
    UNDO_TITLE = 1u << 4,
    UNDO_BRACKET = 1u << 5,
    UNDO_CELL_FONT = 1u << 6,
    UNDO_PREFORMATTED = 1u << 7,
    UNDO_LANGUAGE = 1u << 8,
};

class Fb2Walk : public Fb2Handler {
public:
    enum Bodies { ALL_BODIES, MAIN_BODIES, NOTES_BODIES };

    Fb2Walk(TextBuilder* out, ImportedBook* book, const std::vector<BodyPlan>* plans,
            const std::vector<std::string>* annotation)
        : m_out(out), m_book(book), m_plans(plans), m_annotation(annotation) {}

    // The bodies the next pass writes.
    void Only(Bodies bodies) {
        m_which = bodies;
        m_bodyIndex = 0;
        m_stack.clear();
    }
    void Start(const char* name, const Attributes& attributes) override;
    void End() override;
    void Text(const char* text, size_t length, bool first) override;

    size_t Pictures() const { return m_pictures; }
    size_t Tables() const { return m_tables; }
    // Where the pictures the text names come from, and where they are kept.
    void SetPictures(std::unordered_map<std::string, std::string>* binaries, PictureStore* store) {
        m_binaries = binaries;
        m_store = store;
    }
    int PictureNumber(const std::string& href);

private:
    struct Frame {
        Fb2Kind kind = K_OTHER;
        unsigned undo = 0;
        bool walked = false;  // its content is walked
        bool entered = false; // Enter ran for it (Leave runs at its end)
        bool body = false;    // named "body"
        int elements = 0;     // element children so far
        bool stanza = false;  // a stanza child so far
    };

    void Body(const BodyPlan& plan);
    bool Enter(const char* name, const Attributes& attributes, Frame* parent, Frame* frame);
    void Leave(const Frame& frame);
    void Paragraph(Frame* frame, TextAlign align, int size, TextFont font, bool prose = false);
    void Section(Frame* frame);
    void Title(const Frame& parent, Frame* frame);
    void Image(const Attributes& attributes);
    void Annotation();

    bool CodeParagraph(Frame* frame);

    TextBuilder* m_out;
    ImportedBook* m_book;
    const std::vector<BodyPlan>* m_plans;
    const std::vector<std::string>* m_annotation;
    bool m_annotationShown = false;
    const BodyPlan* m_plan = nullptr;
    Bodies m_which = ALL_BODIES;
    size_t m_bodyIndex = 0;
    std::vector<Frame> m_stack;
    bool m_notes = false;
    int m_sectionDepth = 0;
    int m_chapterDepth = 1;
    uint32_t m_sectionCount = 0;
    uint32_t m_noteCount = 0;
    int m_paragraphDepth = 0;  // open paragraph-like elements
    uint32_t m_paragraphCount = 0;  // p and v elements so far in the body
    int m_codeDepth = 0;       // open <code> elements
    int m_cellDepth = 0;       // open table cells
    bool m_codeParagraph = false;  // the open paragraph is a line of code
    bool m_cellText = false;   // the open cell has had a paragraph
    int m_titleDepth = 0;      // open <title> elements
    TitleStyle m_title;
    bool m_blankText = false;     // the run of text so far is white space outside paragraphs
    bool m_pendingSpace = false;  // and it had some
    size_t m_pictures = 0;
    size_t m_tables = 0;
    std::unordered_map<std::string, std::string>* m_binaries = nullptr;
    PictureStore* m_store = nullptr;
};

void Fb2Walk::Body(const BodyPlan& plan) {
    m_plan = &plan;
    m_notes = plan.notes;
    m_sectionDepth = 0;
    m_chapterDepth = plan.chapterDepth;
    m_sectionCount = 0;
    m_noteCount = 0;
    m_paragraphCount = 0;
    m_book->parts.push_back(plan.notes ? "body " + plan.name : "body");
    if (plan.notes) {
        m_out->MarkChapter();
        m_book->contents.push_back(plan.title.empty() ? plan.name : plan.title);
    }
}

void Fb2Walk::Start(const char* name, const Attributes& attributes) {
    Frame frame;
    frame.body = strcmp(name, "body") == 0;
    if (m_stack.size() == 1) {
        // The root's children: the bodies of this pass are walked.
        if (frame.body && m_bodyIndex < m_plans->size()) {
            const BodyPlan& plan = (*m_plans)[m_bodyIndex++];
            frame.walked = m_which == ALL_BODIES || (m_which == NOTES_BODIES) == plan.notes;
            if (frame.walked) Body(plan);
        }
    } else if (!m_stack.empty() && m_stack.back().walked) {
        frame.entered = true;
        frame.walked = Enter(name, attributes, &m_stack.back(), &frame);
    }
    m_stack.push_back(frame);
}

void Fb2Walk::End() {
    if (m_stack.empty()) return;
    Frame frame = m_stack.back();
    m_stack.pop_back();
    if (frame.entered) Leave(frame);
    // The title page is the first main body's title: the annotation follows it.
    if (frame.kind == K_TITLE && !m_stack.empty() && m_stack.back().body && !m_notes) Annotation();
}

// The book's annotation, once, where its title page ends: set in by the
// block indent, as an annotation inside the text is.
void Fb2Walk::Annotation() {
    if (m_annotationShown) return;
    m_annotationShown = true;
    if (m_annotation->empty()) return;
    m_out->EndParagraph();
    m_out->PushIndent();
    for (const std::string& paragraph : *m_annotation) {
        m_out->BeginParagraph(TEXT_LEFT, 0, true);
        m_out->AddText(paragraph);
        m_out->EndParagraph();
    }
    m_out->PopIndent();
    m_out->BreakRun();
}

void Fb2Walk::Text(const char* text, size_t length, bool first) {
    if (m_stack.empty() || !m_stack.back().walked) return;
    // A line of code is the text of its <code>: white space around it that
    // holds a line end is layout of the XML.
    if (m_codeParagraph && m_codeDepth == 0 && memchr(text, '\n', length)) return;
    // White space between blocks is layout of the XML, not of the book.
    if (first) {
        m_blankText = m_paragraphDepth == 0;
        m_pendingSpace = false;
    }
    if (m_blankText) {
        if (AllSpace(text, length)) {
            m_pendingSpace = true;
            return;
        }
        m_blankText = false;
        if (m_pendingSpace) m_out->AddText(" ", 1);
    }
    m_out->AddText(text, length);
}

void Fb2Walk::Paragraph(Frame* frame, TextAlign align, int size, TextFont font, bool prose) {
    m_out->BeginParagraph(align, size, prose);
    m_paragraphDepth++;
    frame->undo |= UNDO_PARAGRAPH;
    if (font != TEXT_FONT_INHERIT) {
        m_out->PushFont(font);
        frame->undo |= UNDO_FONT;
    }
}

void Fb2Walk::Section(Frame* frame) {
    uint32_t number = m_sectionCount++;
    m_sectionDepth++;
    frame->undo |= UNDO_SECTION;
    if (!m_notes && m_sectionDepth <= m_chapterDepth) m_out->MarkChapter();
    if (m_notes || m_sectionDepth > FB2_CONTENTS_DEPTH_MAX) return;
    const auto& titles = m_plan->sectionTitles;
    auto found = std::lower_bound(titles.begin(), titles.end(), number,
                                  [](const auto& entry, uint32_t n) { return entry.first < n; });
    if (found == titles.end() || found->first != number) return;
    m_book->contents.push_back(std::string(2 * (m_sectionDepth - 1), ' ') + found->second);
}

// The size of a title follows the depth of what it heads: a body's title
// and a top-level section's in size 2, the next level in size 1, deeper
// ones and those of poems, stanzas and notes in bold at size 0.
void Fb2Walk::Title(const Frame& parent, Frame* frame) {
    frame->undo |= UNDO_TITLE;
    m_titleDepth++;
    m_out->SetHeading(true);
    m_title = TitleStyle();
    if (parent.body) {
        m_title.size = m_notes ? 1 : 2;
    } else if (parent.kind == K_SECTION && !m_notes && m_sectionDepth <= 2) {
        m_title.size = m_sectionDepth == 1 ? 2 : 1;
    } else {
        m_title.bold = true;
    }
}

// A picture is named by the id of its binary: "#p1".
int Fb2Walk::PictureNumber(const std::string& href) {
    if (!m_store || href.size() < 2 || href[0] != '#') return -1;
    std::string id = href.substr(1);
    std::string bytes;
    auto found = m_binaries->find(id);
    if (found != m_binaries->end()) bytes.swap(found->second);
    return m_store->Add(id, std::move(bytes));
}

// A picture that is kept is a line of its own, its title (when it has
// one) its caption below it.
void Fb2Walk::Image(const Attributes& attributes) {
    std::string alt = Attribute(attributes, "alt");
    std::string title = Attribute(attributes, "title");
    int number = PictureNumber(Attribute(attributes, "href"));
    if (number >= 0) {
        m_out->Picture(number, alt.empty() ? title : alt);
        if (!title.empty()) {
            m_out->BeginCaption();
            m_out->AddText(title);
            m_out->EndParagraph();
        }
        return;
    }
    m_pictures++;
    if (alt.empty()) alt = title;
    std::string label = PictureLabel(alt);
    if (label.empty()) return;
    bool inLine = m_paragraphDepth > 0;
    if (!inLine) m_out->BeginParagraph(TEXT_CENTRE, 0);
    m_out->AddText(label);
    if (!inLine) m_out->EndParagraph();
}

// Counts the paragraph; when its text is all code (the survey says so),
// opens it as a preformatted line in the fixed font, its spaces kept, and
// says true. A paragraph in a title or a cell is never one.
bool Fb2Walk::CodeParagraph(Frame* frame) {
    uint32_t number = m_paragraphCount++;
    const std::vector<uint32_t>& code = m_plan->codeParagraphs;
    if (m_codeParagraph || m_titleDepth > 0 || m_cellDepth > 0 ||
        !std::binary_search(code.begin(), code.end(), number))
        return false;
    Paragraph(frame, TEXT_LEFT, 0, TEXT_FONT_INHERIT);
    m_out->PushPreformatted();
    frame->undo |= UNDO_PREFORMATTED;
    m_codeParagraph = true;
    return true;
}

// True when the element's content is to be walked.
bool Fb2Walk::Enter(const char* name, const Attributes& attributes, Frame* parent,
                    Frame* frame) {
    bool firstElement = parent->elements++ == 0;
    Fb2Kind kind = KindOf(name);
    frame->kind = kind;
    // A main body without a title: the annotation opens it.
    if (parent->body && firstElement && kind != K_TITLE && !m_notes) Annotation();
    std::string language = Attribute(attributes, "lang");  // xml:lang
    if (!language.empty() && kind != K_SKIP) {
        m_out->PushLanguage(language);
        frame->undo |= UNDO_LANGUAGE;
    }
    switch (kind) {
        case K_SKIP:
            return false;
        case K_PARAGRAPH:
            if (CodeParagraph(frame)) return true;
            // Paragraphs in a cell stay on the row's line.
            if (m_cellDepth > 0) {
                if (m_cellText) m_out->AddText(" ");
                m_cellText = true;
                return true;
            }
            if (m_titleDepth > 0) {
                Paragraph(frame, TEXT_CENTRE, m_title.size, m_title.bold ? TEXT_FONT_BOLD : TEXT_FONT_INHERIT);
            } else {
                // Verse lines (<v>) are lines of a poem, never set in.
                Paragraph(frame, TEXT_LEFT, 0, TEXT_FONT_INHERIT, strcmp(name, "p") == 0);
            }
            return true;
        case K_SUBTITLE:
            Paragraph(frame, TEXT_CENTRE, 0, TEXT_FONT_BOLD);
            m_out->SetHeadingParagraph();
            return true;
        case K_AUTHOR_LINE:
            Paragraph(frame, TEXT_RIGHT, 0, TEXT_FONT_ITALIC);
            return true;
        case K_TITLE:
            Title(*parent, frame);
            return true;
        case K_SECTION:
            Section(frame);
            return true;
        case K_POEM:
        case K_INDENT:
            m_out->EndParagraph();
            m_out->PushIndent();
            frame->undo |= UNDO_INDENT;
            return true;
        case K_STANZA:
            if (parent->stanza) m_out->BlankLine();
            parent->stanza = true;
            return true;
        case K_EMPTY_LINE:
            if (m_titleDepth == 0) m_out->BlankLine();
            return false;
        case K_IMAGE:
            Image(attributes);
            return false;
        case K_ITALIC:
        case K_BOLD:
        case K_FIXED:
            if (kind == K_FIXED) m_codeDepth++;
            m_out->PushFont(kind == K_ITALIC ? TEXT_FONT_ITALIC : kind == K_BOLD ? TEXT_FONT_BOLD : TEXT_FONT_FIXED);
            frame->undo |= UNDO_FONT;
            return true;
        case K_LINK:
            if (Attribute(attributes, "type") == "note") {
                uint32_t number = m_noteCount++;
                if (std::binary_search(m_plan->bareNotes.begin(), m_plan->bareNotes.end(), number)) {
                    m_out->AddText("[");
                    frame->undo |= UNDO_BRACKET;
                }
            }
            return true;
        case K_TABLE:
            m_tables++;
            return true;
        case K_ROW:
            Paragraph(frame, TEXT_LEFT, 0, TEXT_FONT_INHERIT);
            return true;
        case K_CELL:
        case K_HEADER_CELL:
            // Cells of a row share its line, separated by a bar.
            if (!firstElement) m_out->AddText(" | ");
            m_cellDepth++;
            m_cellText = false;
            if (kind == K_HEADER_CELL) {
                m_out->PushFont(TEXT_FONT_BOLD);
                frame->undo |= UNDO_CELL_FONT;
            }
            return true;
        case K_OTHER:
            return true;
    }
    return true;
}

void Fb2Walk::Leave(const Frame& frame) {
    if (frame.kind == K_FIXED) m_codeDepth--;
    if (frame.kind == K_CELL || frame.kind == K_HEADER_CELL) m_cellDepth--;
    if (frame.undo & UNDO_LANGUAGE) m_out->PopLanguage();
    if (frame.undo & UNDO_BRACKET) m_out->AddText("]");
    if (frame.undo & (UNDO_FONT | UNDO_CELL_FONT)) m_out->PopFont();
    if (frame.undo & UNDO_PARAGRAPH) {
        m_out->EndParagraph();
        m_paragraphDepth--;
    }
    if (frame.undo & UNDO_PREFORMATTED) {
        m_out->PopPreformatted();
        m_codeParagraph = false;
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

bool ImportFb2(const uint8_t* data, size_t size, ImportedBook* book, std::string* error,
               Hyphenation* hyphenation) {
    *book = ImportedBook();
    if (size > FB2_FILE_MAX) return Fail(error, "FB2 document larger than 256 MB");
    Fb2Survey survey;
    ParseEnd end = Parse(data, size, &survey);
    if (!survey.rootSeen) return Fail(error, "not an FB2 document (" + end.fault + ")");
    if (survey.rootName != "FictionBook") {
        return Fail(error, FormatMessage("not an FB2 document (its root is <%s>)",
                                         survey.rootName.c_str()));
    }
    book->title = std::move(survey.title);
    book->author = std::move(survey.author);
    std::string annotation;
    for (const std::string& paragraph : survey.annotation)
        annotation += (annotation.empty() ? "" : " ") + paragraph;
    book->annotation = annotation;
    book->language = CleanLabel(survey.language, FB2_LABEL_MAX);
    TextBuilder builder;
    builder.SetHyphenation(hyphenation);
    builder.SetLanguage(book->language);
    Fb2Walk walk(&builder, book, &survey.bodies, &survey.annotation);
    PictureStore store(&book->pictures);
    walk.SetPictures(&survey.binaries, &store);
    if (!survey.coverId.empty()) {
        int cover = walk.PictureNumber("#" + survey.coverId);
        store.SetCover(cover);
        builder.Cover(cover, "");
    }
    // The main bodies in document order, then the notes bodies: one pass
    // when no notes body comes before a main body.
    bool notesFirst = false;
    bool notesSeen = false;
    for (const BodyPlan& plan : survey.bodies) {
        notesFirst = notesFirst || (notesSeen && !plan.notes);
        notesSeen = notesSeen || plan.notes;
    }
    if (notesFirst) {
        walk.Only(Fb2Walk::MAIN_BODIES);
        Parse(data, size, &walk);
        walk.Only(Fb2Walk::NOTES_BODIES);
    }
    Parse(data, size, &walk);
    bool hasText = builder.HasText();
    builder.FinishInto(book);
    // RECOVER reads on to the first fatal fault (a cut file, nesting past
    // libxml2's depth limit, an entity loop); what followed is lost, and
    // the book says so.
    if (!end.wellFormed && end.faulted) {
        book->dropped.push_back("text at a fault in the XML, " + end.fault);
    }
    NoteDropped(book, walk.Pictures(), "picture", "pictures");
    NoteDropped(book, walk.Tables(), "table (one line a row)", "tables (one line a row)");
    if (!hasText) {
        *book = ImportedBook();
        return Fail(error, "no text in the FB2 document");
    }
    return true;
}

bool ImportFb2Zip(const uint8_t* data, size_t size, ImportedBook* book, std::string* error,
                  Hyphenation* hyphenation) {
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
                     error, hyphenation);
}

// MOBI and KF8 books through libmobi. libmobi loads the Palm database,
// decodes the text records (PalmDoc or Huffman/CDIC) and rebuilds the
// markup: for an old MOBI one HTML document whose filepos links it has
// turned into "#0000001234" links with anchors of that id; for KF8 the
// parts put together from skeletons and fragments, the CSS flows, and links
// of the form "part00002.html#id". Its NCX document (written from the
// book's NCX index) names those same targets, so the table of contents is
// read from it.
//
// Palm database header, as far as it is read here before libmobi is asked:
//   0..31   database name, NUL-padded
//   60..63  type "BOOK", 64..67 creator "MOBI"
//   76..77  number of records (big-endian)
//   78..    record list, 8 bytes each: offset (4), attributes (1), id (3)
#include "import/mobi_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <mobi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "base/utf8.h"
#include "book/book_pack.h"
#include "import/html.h"
#include "import/import.h"
#include "import/mobi_huff.h"
#include "import/pictures.h"

namespace {

const size_t PDB_TYPE_OFFSET = 60;
const size_t PDB_HEADER_SIZE = 78;
const size_t FULL_NAME_MAX = 1024;

// Owns what libmobi hands out; released in reverse order of creation. The
// records whose bytes were lent from the caller's (LendTextRecords) are
// given back first, so that libmobi frees only its own.
struct MobiHandles {
    MOBIData* data = nullptr;
    MOBIRawml* rawml = nullptr;
    std::vector<MOBIPdbRecord*> lent;
    ~MobiHandles() {
        if (rawml) mobi_free_rawml(rawml);
        for (MOBIPdbRecord* record : lent) record->data = nullptr;
        if (data) mobi_free(data);
    }
};

// libmobi reads from a FILE; the bytes are already in memory.
MOBI_RET LoadFromMemory(MOBIData* m, const uint8_t* data, size_t size) {
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return MOBI_MALLOC_FAILED;
    MOBI_RET ret = mobi_load_file(m, file);
    fclose(file);
    return ret;
}

// Metadata strings are copied from the file as they are: a sequence that
// is not UTF-8 becomes U+FFFD, and control characters a blank.
// A language tag is a few short subtags; a longer EXTH string is cut.
const size_t LANGUAGE_TAG_MAX = 64;

std::string CleanUtf8(const std::string& text) {
    std::string clean = Utf8Replacing(text);
    for (char& c : clean) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return clean;
}

std::string TakeString(char* s) {
    std::string result = s ? CleanUtf8(s) : "";
    free(s);
    return result;
}

std::string ExthString(const MOBIData* m, const MOBIExthHeader* record) {
    if (!record || !record->data || record->size == 0) return std::string();
    return TakeString(mobi_decode_exthstring(m, static_cast<const unsigned char*>(record->data),
                                             record->size));
}

std::string ReadTitle(const MOBIData* m) {
    std::string title = ExthString(m, mobi_get_exthrecord_by_tag(m, EXTH_UPDATEDTITLE));
    if (!title.empty()) return title;
    char fullName[FULL_NAME_MAX + 1] = {0};
    if (m->mh && mobi_get_fullname(m, fullName, FULL_NAME_MAX) == MOBI_SUCCESS && fullName[0]) {
        return CleanUtf8(fullName);
    }
    return m->ph ? CleanUtf8(std::string(m->ph->name, strnlen(m->ph->name, sizeof m->ph->name)))
                 : "";
}

std::string ReadAuthors(const MOBIData* m) {
    std::string authors;
    std::vector<std::string> seen;  // whole names: "Ann" is not "Anne Smith"
    MOBIExthHeader* start = nullptr;
    while (MOBIExthHeader* record = mobi_next_exthrecord_by_tag(m, EXTH_AUTHOR, &start)) {
        std::string name = ExthString(m, record);
        if (!name.empty() && std::find(seen.begin(), seen.end(), name) == seen.end()) {
            seen.push_back(name);
            authors += (authors.empty() ? "" : ", ") + name;
        }
        if (!start) break;
    }
    return authors;
}

std::string PartName(const char* pattern, size_t uid) {
    char name[32];
    snprintf(name, sizeof name, pattern, uid);
    return name;
}

bool IsPicture(MOBIFiletype type) {
    return type == T_JPG || type == T_GIF || type == T_PNG || type == T_BMP || type == T_SVG;
}

const char* DamageReason(MOBI_RET ret) {
    switch (ret) {
        case MOBI_MALLOC_FAILED: return "out of memory";
        case MOBI_FILE_UNSUPPORTED: return "unsupported kind of MOBI";
        case MOBI_BUFFER_END: return "cut short";
        default: return "damaged records";
    }
}

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

uint32_t BigEndian(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++) value = (value << 8) | p[i];
    return value;
}

// libmobi sizes each record as the distance to the next record's offset
// (the last one to the end of the file) and allocates that much before it
// reads: an offset out of order would make it ask for gigabytes. So the
// record list is checked here first: it must fit the file, and the
// offsets must rise and stay inside the file.
bool CheckRecordList(const uint8_t* data, size_t size, std::string* error) {
    uint32_t count = BigEndian(data + 76, 2);
    size_t listEnd = PDB_HEADER_SIZE + 8 * size_t(count);
    if (count == 0 || listEnd > size) return Fail(error, "damaged MOBI book (record list)");
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t offset = BigEndian(data + PDB_HEADER_SIZE + 8 * i, 4);
        if (offset < listEnd || offset > size || offset < previous) {
            return Fail(error, FormatMessage("damaged MOBI book (record %u at offset %u)", i,
                                             offset));
        }
        previous = offset;
    }
    return true;
}

// libmobi sizes an index's entry table by the count its INDX header
// claims (bytes 36..39 of the index's first record, the entries of a data
// record at 24..27) before reading any entry: a count of hundreds of
// millions makes it ask for gigabytes. Every entry takes bytes of the
// file, so no count can pass the file's size (a data record's, its own).
bool CheckIndexes(const uint8_t* data, size_t size, std::string* error) {
    const size_t INDX_HEADER_MIN = 40;
    uint32_t count = BigEndian(data + 76, 2);
    for (uint32_t i = 0; i < count; i++) {
        size_t offset = BigEndian(data + PDB_HEADER_SIZE + 8 * i, 4);
        size_t end = i + 1 < count ? BigEndian(data + PDB_HEADER_SIZE + 8 * (i + 1), 4) : size;
        if (end - offset < INDX_HEADER_MIN || memcmp(data + offset, "INDX", 4) != 0) continue;
        uint32_t entries = BigEndian(data + offset + 24, 4);
        uint32_t total = BigEndian(data + offset + 36, 4);
        if (entries > end - offset || total > size) {
            return Fail(error, FormatMessage("damaged MOBI book (index in record %u counts %u "
                                             "entries)", i, entries > end - offset ? entries : total));
        }
    }
    return true;
}

// --- The NCX document -----------------------------------------------------

bool IsElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

const xmlNode* FirstChild(const xmlNode* parent, const char* name) {
    for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (IsElement(child, name)) return child;
    }
    return nullptr;
}

std::string NodeText(const xmlNode* node) {
    if (!node) return std::string();
    xmlChar* text = xmlNodeGetContent(node);
    std::string result = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return result;
}

// Collapses white space runs to one blank and trims the ends.
std::string CollapseSpace(const std::string& text) {
    std::string result;
    bool pendingSpace = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            pendingSpace = !result.empty();
            continue;
        }
        if (pendingSpace) result += ' ';
        pendingSpace = false;
        result += c;
    }
    return result;
}

// navPoints nest as deep as the table of contents; the walk keeps its own
// stack of siblings so that no depth of nesting can exhaust the call stack.
void ReadNavPoints(const xmlNode* navMap, std::vector<HtmlTocEntry>* toc) {
    std::vector<const xmlNode*> stack;
    const xmlNode* node = navMap->children;
    while ((node || !stack.empty()) && toc->size() < MOBI_TOC_ENTRIES_MAX) {
        if (!node) {
            node = stack.back()->next;
            stack.pop_back();
            continue;
        }
        if (!IsElement(node, "navPoint")) {
            node = node->next;
            continue;
        }
        HtmlTocEntry entry;
        entry.label = CollapseSpace(NodeText(FirstChild(FirstChild(node, "navLabel"), "text")));
        const xmlNode* content = FirstChild(node, "content");
        xmlChar* src = content ? xmlGetProp(content, BAD_CAST "src") : nullptr;
        entry.target = src ? reinterpret_cast<const char*>(src) : "";
        xmlFree(src);
        int depth = static_cast<int>(stack.size());
        entry.depth = depth < MOBI_TOC_DEPTH_MAX ? depth : MOBI_TOC_DEPTH_MAX;
        if (!entry.target.empty()) toc->push_back(entry);
        stack.push_back(node);
        node = node->children;
    }
}

// libmobi writes the NCX itself; it is still parsed as untrusted XML (no
// network, no entity substitution, no external DTD).
void ReadToc(const MOBIPart* ncx, std::vector<HtmlTocEntry>* toc) {
    xmlDoc* doc = xmlReadMemory(reinterpret_cast<const char*>(ncx->data),
                                static_cast<int>(ncx->size), "toc.ncx", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return;
    const xmlNode* navMap = FirstChild(xmlDocGetRootElement(doc), "navMap");
    if (navMap) ReadNavPoints(navMap, toc);
    xmlFreeDoc(doc);
}

// libmobi holds a copy of every record of the file, the book's text
// records too, while the caller holds the file itself; the text records
// are all that libmobi's decoder reads of them, and only reads. So once
// libmobi has loaded the book, its copies of the text records go and the
// records point into the caller's bytes, which outlive the handles: the
// book's compressed text is held once instead of twice while libmobi
// decodes it into its markup.
//
// Those copies are small blocks that libmobi read one after another, and
// the records after the text (indexes, pictures) were read behind them:
// freed, they leave a hole as large as the compressed text in the middle
// of the heap, which the allocator keeps resident and cannot give the
// 5 MB blocks of the decode. Its pages go back to the system at once
// (malloc_trim releases the free pages inside the heap, not only at its
// top): for an old MOBI that hole stood at the peak, under libmobi's
// three copies of the decoded text.
void LendTextRecords(const uint8_t* data, size_t size, size_t textRecords,
                     MobiHandles* handles) {
    MOBIData* m = handles->data;
    MOBIPdbRecord* record = mobi_get_record_by_seqnumber(m, 1 + mobi_get_kf8offset(m));
    for (size_t i = 0; i < textRecords && record; i++, record = record->next) {
        if (record->offset > size || size - record->offset < record->size || !record->data) {
            continue;
        }
        free(record->data);
        record->data = const_cast<uint8_t*>(data + record->offset);
        handles->lent.push_back(record);
    }
    malloc_trim(0);
}

// --- The book -------------------------------------------------------------

bool CheckHeader(const MOBIData* m, std::string* error) {
    if (mobi_is_encrypted(m)) return Fail(error, "protected by DRM");
    if (mobi_is_replica(m)) return Fail(error, "a print replica (a PDF inside), not text");
    if (!m->rh || !m->mh) return Fail(error, "damaged MOBI book (no MOBI header)");
    if (mobi_get_text_maxsize(m) > MOBI_TEXT_MAX) {
        return Fail(error, "damaged MOBI book (text larger than 64 MB)");
    }
    return true;
}

// --- An old MOBI in chapters ----------------------------------------------

// An old MOBI is one document of the whole book, and the HTML converter
// holds the tree of the document it converts, several times the markup.
// The document is cut at the page breaks that stand between top-level
// blocks, where no element but html and body is open (a chapter's end in
// the books that converters write): each piece converts to the same lines
// as before, and the tree is one chapter's. A page break inside any other
// open element is left where it is.
struct Piece {
    size_t start;
    std::string name;
};

bool IsNameChar(char c) {
    return isalnum(uint8_t(c)) || c == ':' || c == '-' || c == '_';
}

bool IsVoidElement(const std::string& name) {
    static const char* const VOID[] = {"br", "hr", "img", "meta", "link", "input", "area",
                                       "base", "col", "embed", "param", "source", "wbr",
                                       "basefont", "frame", "isindex", "mbp:pagebreak"};
    for (const char* element : VOID) {
        if (name == element) return true;
    }
    return false;
}

// Elements whose start ends an open <p>, as in an HTML parser.
bool ClosesParagraph(const std::string& name) {
    static const char* const BLOCKS[] = {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6",
                                         "blockquote", "ul", "ol", "dl", "table", "pre",
                                         "hr", "center", "address", "form"};
    for (const char* element : BLOCKS) {
        if (name == element) return true;
    }
    return false;
}

std::vector<size_t> TopLevelPageBreaks(std::string_view markup) {
    const size_t OPEN_MAX = 256;  // deeper nesting is not followed: no break splits it
    std::vector<size_t> breaks;
    std::vector<std::string> open;
    size_t overflow = 0;
    size_t n = markup.size();
    const char* s = markup.data();
    for (size_t at = markup.find('<'); at != std::string_view::npos && at + 1 < n;
         at = markup.find('<', at + 1)) {
        if (markup.compare(at, 4, "<!--") == 0) {
            size_t end = markup.find("-->", at + 4);
            if (end == std::string_view::npos) break;
            at = end + 2;
            continue;
        }
        bool closing = s[at + 1] == '/';
        size_t nameStart = at + (closing ? 2 : 1);
        size_t nameEnd = nameStart;
        while (nameEnd < n && IsNameChar(s[nameEnd])) nameEnd++;
        if (nameEnd == nameStart) continue;  // "<!DOCTYPE", "<?xml", a stray "<"
        std::string name(s + nameStart, nameEnd - nameStart);
        for (char& c : name) c = char(tolower(uint8_t(c)));
        // The tag's end, past quoted attribute values.
        size_t end = nameEnd;
        char quote = 0;
        while (end < n && (quote || s[end] != '>')) {
            if (quote && s[end] == quote) {
                quote = 0;
            } else if (!quote && (s[end] == '"' || s[end] == '\'')) {
                quote = s[end];
            }
            end++;
        }
        if (end >= n) break;
        if (closing) {
            if (overflow > 0) {
                overflow--;
            } else {
                for (size_t i = open.size(); i-- > 0;) {
                    if (open[i] != name) continue;
                    open.resize(i);
                    break;
                }
            }
        } else if (name == "mbp:pagebreak") {
            bool topLevel = overflow == 0;
            for (const std::string& element : open) {
                topLevel = topLevel && (element == "html" || element == "body");
            }
            if (topLevel) breaks.push_back(at);
        } else if (name == "script" || name == "style") {
            size_t close = markup.find("</", end);
            // The closing tag's name is compared only where the markup holds it.
            while (close != std::string_view::npos &&
                   (close + 2 + name.size() > markup.size() ||
                    strncasecmp(s + close + 2, name.c_str(), name.size()) != 0)) {
                close = markup.find("</", close + 2);
            }
            if (close == std::string_view::npos) break;
            end = close - 1;
        } else if (!IsVoidElement(name) && s[end - 1] != '/') {
            if (ClosesParagraph(name) && !open.empty() && open.back() == "p") open.pop_back();
            if (open.size() < OPEN_MAX) {
                open.push_back(name);
            } else {
                overflow++;
            }
        }
        at = end;
    }
    return breaks;
}

// Where each id (or name) that the table of contents points at stands.
void LocateAnchors(std::string_view markup, std::unordered_map<std::string, size_t>* anchors) {
    for (const char* attribute : {"id=", "name="}) {
        size_t length = strlen(attribute);
        for (size_t at = markup.find(attribute); at != std::string_view::npos;
             at = markup.find(attribute, at + length)) {
            if (at == 0 || !isspace(uint8_t(markup[at - 1]))) continue;
            size_t value = at + length;
            if (value >= markup.size() || (markup[value] != '"' && markup[value] != '\'')) continue;
            size_t end = markup.find(markup[value], value + 1);
            if (end == std::string_view::npos) break;
            auto found = anchors->find(std::string(markup.substr(value + 1, end - value - 1)));
            if (found != anchors->end() && found->second == std::string_view::npos) found->second = at;
        }
    }
}

// An old MOBI's markup is UTF-8 once libmobi has rebuilt it, but it says
// nothing about its encoding, and an HTML parser would take it for
// Latin-1; the declaration goes into its head (or before it all). The
// document is made at its final size, one copy of the markup.
std::string DeclaredUtf8(std::string_view markup) {
    static const char META[] =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>";
    const size_t HEAD_SCAN = 4096;  // where converters put the head
    size_t scan = std::min(markup.size(), HEAD_SCAN);
    size_t at = 0;
    for (size_t i = 0; i + 6 <= scan; i++) {
        if (strncasecmp(markup.data() + i, "<head>", 6) == 0) {
            at = i + 6;
            break;
        }
    }
    std::string document;
    document.reserve(markup.size() + sizeof META - 1);
    document.append(markup.substr(0, at)).append(META).append(markup.substr(at));
    return document;
}

// The old MOBI's document as pieces, with the table of contents pointing
// into them.
void SplitAtPageBreaks(const std::string& name, std::string_view markup,
                       std::vector<HtmlDocument>* pieces, std::vector<HtmlTocEntry>* toc) {
    std::vector<size_t> breaks = TopLevelPageBreaks(markup);
    std::vector<size_t> starts{0};
    for (size_t at : breaks) {
        if (at > starts.back()) starts.push_back(at);
    }
    size_t first = pieces->size();
    std::string stem = name.substr(0, name.rfind('.'));
    for (size_t i = 0; i < starts.size(); i++) {
        size_t end = i + 1 < starts.size() ? starts[i + 1] : markup.size();
        pieces->push_back({i == 0 ? name : stem + FormatMessage("-%05zu.html", i),
                           DeclaredUtf8(markup.substr(starts[i], end - starts[i]))});
    }
    if (starts.size() == 1) return;
    std::unordered_map<std::string, size_t> anchors;
    for (const HtmlTocEntry& entry : *toc) {
        size_t hash = entry.target.find('#');
        if (hash != std::string::npos && entry.target.compare(0, hash, name) == 0) {
            anchors.emplace(entry.target.substr(hash + 1), std::string::npos);
        }
    }
    LocateAnchors(markup, &anchors);
    for (HtmlTocEntry& entry : *toc) {
        size_t hash = entry.target.find('#');
        if (hash == std::string::npos || entry.target.compare(0, hash, name) != 0) continue;
        auto found = anchors.find(entry.target.substr(hash + 1));
        if (found == anchors.end() || found->second == std::string::npos) continue;
        size_t piece = size_t(std::upper_bound(starts.begin(), starts.end(), found->second) -
                              starts.begin()) - 1;
        entry.target = (*pieces)[first + piece].name + entry.target.substr(hash);
    }
}

// The flows are the decoded text that libmobi rebuilt the markup parts
// from (and, in KF8, the style sheets); once the parts are there and the
// sheets copied, nothing reads the flows again, and the markup is copied
// without them (a book's text less at the peak). They are libmobi's own
// allocations, released as mobi_free_rawml would; flows that a part shares
// bytes with stay.
void ReleaseFlows(MOBIRawml* rawml) {
    for (const MOBIPart* flow = rawml->flow; flow; flow = flow->next) {
        for (const MOBIPart* part = rawml->markup; part; part = part->next) {
            bool apart = part->data + part->size <= flow->data || flow->data + flow->size <= part->data;
            if (!apart) return;
        }
    }
    while (MOBIPart* flow = rawml->flow) {
        rawml->flow = flow->next;
        free(flow->data);
        free(flow);
    }
}

// A markup part's bytes once they are copied: libmobi's own allocation,
// released as mobi_free_rawml would (which then finds nothing to free), so
// that the book is held once more at most while its parts are copied. Only
// once the flows are gone: before, a part may lie inside one.
void ReleasePart(const MOBIRawml* rawml, MOBIPart* part) {
    if (rawml->flow) return;
    free(part->data);
    part->data = nullptr;
    part->size = 0;
}

// The style sheets, then (the flows released) the table of contents, its
// tree released before the markup is copied; an old MOBI's document in
// pieces when asked.
void CollectParts(MOBIRawml* rawml, MobiContents* contents, bool pieces) {
    for (const MOBIPart* flow = rawml->flow; flow; flow = flow->next) {
        if (flow->type != T_CSS || !flow->data) continue;
        contents->css.append(reinterpret_cast<const char*>(flow->data), flow->size).append("\n");
    }
    ReleaseFlows(rawml);
    for (const MOBIPart* resource = rawml->resources; resource; resource = resource->next) {
        if (IsPicture(resource->type)) contents->pictures++;
        // Kept within the book's bounds of pictures: what would be refused
        // is not copied.
        if (IsPicture(resource->type) && resource->data && resource->size > 0 &&
            resource->size <= PICTURE_BYTES_MAX && contents->pictureBytes.size() < (size_t)PICTURES_MAX) {
            contents->pictureBytes[resource->uid].assign((const char*)resource->data, resource->size);
        }
        if (resource->type == T_NCX && resource->data && contents->toc.empty()) {
            ReadToc(resource, &contents->toc);
        }
    }
    for (MOBIPart* part = rawml->markup; part; part = part->next) {
        if (part->type != T_HTML || !part->data) continue;
        std::string name = PartName("part%05zu.html", part->uid);
        std::string_view markup(reinterpret_cast<const char*>(part->data), part->size);
        contents->parts.push_back(name);
        if (contents->kf8) {
            contents->documents.push_back({name, std::string(markup)});
        } else if (pieces) {
            SplitAtPageBreaks(name, markup, &contents->documents, &contents->toc);
        } else {
            contents->documents.push_back({name, DeclaredUtf8(markup)});
        }
        ReleasePart(rawml, part);
    }
}

}  // namespace

bool LooksLikeMobi(const uint8_t* data, size_t size) {
    return size >= PDB_HEADER_SIZE && memcmp(data + PDB_TYPE_OFFSET, "BOOKMOBI", 8) == 0;
}

namespace {

bool ReadMobiParts(const uint8_t* data, size_t size, MobiContents* contents, bool pieces,
                   std::string* error) {
    *contents = MobiContents();
    if (!LooksLikeMobi(data, size)) return Fail(error, "not a MOBI book");
    if (size > MOBI_FILE_MAX) return Fail(error, "MOBI book larger than 128 MB");
    if (!CheckRecordList(data, size, error) || !CheckIndexes(data, size, error)) return false;
    MobiHandles handles;
    handles.data = mobi_init();
    if (!handles.data) return Fail(error, "out of memory");
    MOBI_RET ret = LoadFromMemory(handles.data, data, size);
    if (ret != MOBI_SUCCESS) return Fail(error, std::string("damaged MOBI book (") +
                                                    DamageReason(ret) + ")");
    if (!CheckHeader(handles.data, error)) return false;
    MobiHuffCheck huff;
    if (!CheckHuffText(handles.data, &huff, error)) return false;
    // The decode stops where the text passes the header's length.
    handles.data->rh->text_record_count = uint16_t(huff.textRecords);
    LendTextRecords(data, size, huff.textRecords, &handles);
    handles.rawml = mobi_init_rawml(handles.data);
    if (!handles.rawml) return Fail(error, "out of memory");
    ret = mobi_parse_rawml(handles.rawml, handles.data);
    if (ret == MOBI_FILE_ENCRYPTED) return Fail(error, "protected by DRM");
    if (ret != MOBI_SUCCESS) return Fail(error, std::string("damaged MOBI book (") +
                                                    DamageReason(ret) + ")");
    contents->kf8 = mobi_is_rawml_kf8(handles.rawml);
    contents->title = ReadTitle(handles.data);
    contents->author = ReadAuthors(handles.data);
    // libmobi reads EXTH 524 (language), else the header's locale.
    std::string language = TakeString(mobi_meta_get_language(handles.data));
    contents->language = language.substr(0, LANGUAGE_TAG_MAX);
    MOBIExthHeader* cover = mobi_get_exthrecord_by_tag(handles.data, EXTH_COVEROFFSET);
    if (cover && cover->data && cover->size >= 1 && cover->size <= 4)
        contents->cover = (long)mobi_decode_exthvalue((const unsigned char*)cover->data, cover->size);
    CollectParts(handles.rawml, contents, pieces);
    if (contents->documents.empty()) return Fail(error, "damaged MOBI book (no text)");
    return true;
}

}  // namespace

bool ReadMobi(const uint8_t* data, size_t size, MobiContents* contents, std::string* error) {
    return ReadMobiParts(data, size, contents, false, error);
}

namespace {

// The markup names a picture "resource00001.jpg": its resource number.
long ResourceNumber(const std::string& src) {
    size_t slash = src.rfind('/');
    std::string name = slash == std::string::npos ? src : src.substr(slash + 1);
    if (name.compare(0, 8, "resource") != 0) return -1;
    size_t end = 8;
    while (end < name.size() && end < 16 && isdigit((unsigned char)name[end])) end++;
    if (end == 8 || (end < name.size() && name[end] != '.')) return -1;
    return strtol(name.c_str() + 8, nullptr, 10);
}

struct MobiPictures {
    MobiContents* contents;
    PictureStore* store;
};

int NumberOfResource(MobiPictures* pictures, long resource) {
    if (resource < 0) return -1;
    std::string key = "resource" + std::to_string(resource);
    auto found = pictures->contents->pictureBytes.find((size_t)resource);
    std::string bytes;
    if (found != pictures->contents->pictureBytes.end()) bytes.swap(found->second);
    return pictures->store->Add(key, std::move(bytes));
}

int LoadMobiPicture(void* context, const std::string&, const std::string& src) {
    return NumberOfResource(static_cast<MobiPictures*>(context), ResourceNumber(src));
}

}  // namespace

bool ImportMobi(const uint8_t* data, size_t size, ImportedBook* book, std::string* error,
                Hyphenation* hyphenation) {
    *book = ImportedBook();
    MobiContents contents;
    if (!ReadMobiParts(data, size, &contents, true, error)) return false;
    PictureStore store(&book->pictures);
    MobiPictures pictures{&contents, &store};
    HtmlPictureLoader loader;
    loader.load = LoadMobiPicture;
    loader.context = &pictures;
    int cover = NumberOfResource(&pictures, contents.cover);
    store.SetCover(cover);
    // An old MOBI without contents has its chapters where its converter
    // broke the pages between them.
    bool pieces = !contents.kf8 && contents.documents.size() > contents.parts.size();
    if (!ConvertHtmlBook(contents.documents, contents.css, contents.toc, book, error,
                         HtmlSheetLoader(), hyphenation, contents.language, pieces, loader,
                         cover)) {
        *book = ImportedBook();
        return false;
    }
    book->parts = std::move(contents.parts);  // the book's own parts, not the pieces of a cut
    book->title = std::move(contents.title);
    book->author = std::move(contents.author);
    book->language = std::move(contents.language);
    return true;
}

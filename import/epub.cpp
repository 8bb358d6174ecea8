// The EPUB reader: container, package, table of contents, spine.
#include "import/epub.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "import/html.h"
#include "import/pictures.h"
#include "import/zip_archive.h"

namespace {

const int XML_OPTIONS = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                        XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
const int HTML_OPTIONS = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET | HTML_PARSE_COMPACT;

// An XML document owned for one scope.
struct XmlDocument {
    xmlDocPtr doc = nullptr;
    ~XmlDocument() {
        if (doc) xmlFreeDoc(doc);
    }
    xmlNode* Root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

// A parse that gives no root keeps no document, so the same holder can
// take the next try (the XML parser, then the HTML parser).
bool KeepIfRooted(xmlDocPtr parsed, XmlDocument* document) {
    if (document->doc) xmlFreeDoc(document->doc);
    document->doc = parsed;
    if (document->Root()) return true;
    if (parsed) xmlFreeDoc(parsed);
    document->doc = nullptr;
    return false;
}

bool ParseXml(const std::string& bytes, XmlDocument* document) {
    if (bytes.size() > INT_MAX) return false;
    return KeepIfRooted(
        xmlReadMemory(bytes.data(), (int)bytes.size(), nullptr, nullptr, XML_OPTIONS), document);
}

bool ParseHtml(const std::string& bytes, XmlDocument* document) {
    if (bytes.size() > INT_MAX) return false;
    return KeepIfRooted(
        htmlReadMemory(bytes.data(), (int)bytes.size(), nullptr, "UTF-8", HTML_OPTIONS), document);
}

// The element's name without its prefix, so the HTML parser's "dc:title"
// and the XML parser's "title" compare alike.
const char* LocalName(const xmlNode* node) {
    const char* name = (const char*)node->name;
    const char* colon = strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool IsElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && strcasecmp(LocalName(node), name) == 0;
}

const char* Attribute(const xmlNode* node, const char* name) {
    for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        const char* attributeName = (const char*)attribute->name;
        const char* colon = strrchr(attributeName, ':');
        if (colon) attributeName = colon + 1;
        if (strcasecmp(attributeName, name) == 0 && attribute->children &&
            attribute->children->content) {
            return (const char*)attribute->children->content;
        }
    }
    return nullptr;
}

std::string AttributeText(const xmlNode* node, const char* name) {
    const char* value = Attribute(node, name);
    return value ? value : "";
}

// The next node of a walk over the subtree of top in document order.
xmlNode* NextInTree(xmlNode* node, xmlNode* top, bool descend) {
    if (descend && node->children && node->type == XML_ELEMENT_NODE) return node->children;
    while (node && node != top) {
        if (node->next) return node->next;
        node = node->parent;
    }
    return nullptr;
}

// The text inside an element, white space collapsed, at most
// EPUB_METADATA_MAX bytes. Entity references are not followed: a document
// cannot make this text grow beyond its own bytes.
std::string TextOf(xmlNode* top) {
    std::string text;
    for (xmlNode* node = top->children; node; node = NextInTree(node, top, true)) {
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content)
            text += (const char*)node->content;
        if (text.size() > EPUB_METADATA_MAX) break;
    }
    std::string collapsed;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !collapsed.empty();
            continue;
        }
        if (space) collapsed += ' ';
        space = false;
        collapsed += c;
    }
    if (collapsed.size() > EPUB_METADATA_MAX) collapsed.resize(EPUB_METADATA_MAX);
    return collapsed;
}

xmlNode* FindFirst(xmlNode* top, const char* name) {
    for (xmlNode* node = top; node; node = NextInTree(node, top, true)) {
        if (IsElement(node, name)) return node;
    }
    return nullptr;
}

xmlNode* Child(xmlNode* parent, const char* name) {
    for (xmlNode* node = parent ? parent->children : nullptr; node; node = node->next) {
        if (IsElement(node, name)) return node;
    }
    return nullptr;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// An href resolved against the directory of the file that holds it, into
// an archive name: fragment cut off (into *fragment), %XX decoded, "." and
// ".." applied. False for an href that leaves the archive (a scheme, or
// ".." above the root). For example "../Text/ch%201.xhtml#p3" in
// "OEBPS/nav/toc.xhtml" is "OEBPS/Text/ch 1.xhtml" with fragment "p3".
bool ResolveHref(const std::string& base, const std::string& href, std::string* name,
                 std::string* fragment) {
    std::string path = href, cut;
    size_t hash = path.find('#');
    if (hash != std::string::npos) {
        cut = path.substr(hash + 1);
        path.resize(hash);
    }
    if (fragment) *fragment = cut;
    if (path.find(':') != std::string::npos && path.find('/') > path.find(':')) return false;
    std::string decoded;
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] == '%' && i + 2 < path.size() + 0 && HexValue(path[i + 1]) >= 0 &&
            HexValue(path[i + 2]) >= 0) {
            decoded += (char)(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    std::string full = decoded.empty() ? base : (decoded[0] == '/' ? decoded.substr(1)
                                                                     : DirectoryOf(base) + decoded);
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= full.size()) {
        size_t slash = full.find('/', at);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    name->clear();
    for (size_t i = 0; i < parts.size(); i++) *name += (i ? "/" : "") + parts[i];
    return !name->empty();
}

bool IsFontObfuscation(const std::string& algorithm) {
    return algorithm == "http://www.idpf.org/2008/embedding" ||
           algorithm == "http://ns.adobe.com/pdf/enc#RC";
}

// DRM shows in META-INF: encryption.xml entries for anything but
// obfuscated fonts, or the licence files of the DRM schemes.
bool HasDrm(ZipArchive* archive) {
    for (const char* licence : {"META-INF/rights.xml", "META-INF/sinf.xml", "META-INF/license.lcpl"}) {
        if (archive->Find(licence) >= 0) return true;
    }
    std::string bytes, error;
    if (archive->Find("META-INF/encryption.xml") < 0) return false;
    if (!archive->Read("META-INF/encryption.xml", &bytes, &error)) return true;
    XmlDocument document;
    if (!ParseXml(bytes, &document)) return true;
    xmlNode* root = document.Root();
    for (xmlNode* node = root; node; node = NextInTree(node, root, true)) {
        if (!IsElement(node, "EncryptedData")) continue;
        xmlNode* method = FindFirst(node, "EncryptionMethod");
        if (!method || !IsFontObfuscation(AttributeText(method, "Algorithm"))) return true;
    }
    return false;
}

struct ManifestItem {
    std::string name;  // archive name
    std::string mediaType;
    std::string properties;
};

struct Package {
    std::string path;
    std::string title;
    std::string language;  // the first dc:language
    std::vector<std::string> authors;
    std::unordered_map<std::string, ManifestItem> manifest;
    // Manifest ids of the spine's items in reading order: the linear ones,
    // then from linearCount on those marked linear="no".
    std::vector<std::string> spine;
    size_t linearCount = 0;
    std::string ncxId;
    std::string navName;
    std::string coverName;  // archive name of the cover picture, or empty
};

bool ReadPackage(ZipArchive* archive, Package* package, std::string* error) {
    std::string bytes;
    if (!archive->Read("META-INF/container.xml", &bytes, error)) {
        *error = "not an EPUB book (no META-INF/container.xml)";
        return false;
    }
    XmlDocument container;
    if (!ParseXml(bytes, &container)) {
        *error = "damaged EPUB book (container.xml is not XML)";
        return false;
    }
    xmlNode* rootfile = FindFirst(container.Root(), "rootfile");
    std::string fullPath = rootfile ? AttributeText(rootfile, "full-path") : "";
    if (fullPath.empty() || !ResolveHref("", fullPath, &package->path, nullptr)) {
        *error = "damaged EPUB book (container.xml names no package file)";
        return false;
    }
    if (!archive->Read(package->path, &bytes, error)) {
        *error = "damaged EPUB book (no package file " + package->path + ")";
        return false;
    }
    XmlDocument opf;
    if (!ParseXml(bytes, &opf) && !ParseHtml(bytes, &opf)) {
        *error = "damaged EPUB book (the package file is not XML)";
        return false;
    }
    xmlNode* root = opf.Root();
    xmlNode* metadata = FindFirst(root, "metadata");
    std::vector<std::string> creators, otherCreators;
    for (xmlNode* node = metadata; node; node = NextInTree(node, metadata, true)) {
        if (IsElement(node, "title") && package->title.empty()) package->title = TextOf(node);
        if (IsElement(node, "language") && package->language.empty())
            package->language = TextOf(node).substr(0, EPUB_METADATA_MAX);
        if (IsElement(node, "creator")) {
            std::string role = AttributeText(node, "role");
            std::string name = TextOf(node);
            if (name.empty()) continue;
            (role.empty() || role == "aut" ? creators : otherCreators).push_back(name);
        }
    }
    package->authors = creators.empty() ? otherCreators : creators;
    // EPUB 2 names its cover in <meta name="cover" content="manifest id">.
    std::string coverId;
    for (xmlNode* node = metadata; node && coverId.empty(); node = NextInTree(node, metadata, true)) {
        if (IsElement(node, "meta") && AttributeText(node, "name") == "cover")
            coverId = AttributeText(node, "content");
    }
    xmlNode* manifest = FindFirst(root, "manifest");
    for (xmlNode* node = manifest ? manifest->children : nullptr; node; node = node->next) {
        if (!IsElement(node, "item")) continue;
        ManifestItem item;
        std::string id = AttributeText(node, "id");
        if (id.empty() || !ResolveHref(package->path, AttributeText(node, "href"), &item.name, nullptr))
            continue;
        item.mediaType = AttributeText(node, "media-type");
        item.properties = AttributeText(node, "properties");
        if (package->navName.empty() && (" " + item.properties + " ").find(" nav ") != std::string::npos)
            package->navName = item.name;
        // EPUB 3 marks it with properties="cover-image", which comes first.
        if ((" " + item.properties + " ").find(" cover-image ") != std::string::npos)
            package->coverName = item.name;
        package->manifest.emplace(id, item);
    }
    auto cover = package->manifest.find(coverId);
    if (package->coverName.empty() && cover != package->manifest.end())
        package->coverName = cover->second.name;
    xmlNode* spine = FindFirst(root, "spine");
    if (spine) package->ncxId = AttributeText(spine, "toc");
    std::vector<std::string> nonLinear;
    for (xmlNode* node = spine ? spine->children : nullptr; node; node = node->next) {
        if (!IsElement(node, "itemref")) continue;
        if (package->spine.size() + nonLinear.size() >= EPUB_SPINE_MAX) break;
        bool linear = AttributeText(node, "linear") != "no";
        (linear ? package->spine : nonLinear).push_back(AttributeText(node, "idref"));
    }
    package->linearCount = package->spine.size();
    package->spine.insert(package->spine.end(), nonLinear.begin(), nonLinear.end());
    if (package->spine.empty()) {
        *error = "damaged EPUB book (the spine is empty)";
        return false;
    }
    return true;
}

void AddTocEntry(const std::string& base, const std::string& label, const std::string& href,
                 int depth, std::vector<HtmlTocEntry>* toc) {
    if (toc->size() >= EPUB_TOC_MAX) return;
    std::string name, fragment;
    if (!ResolveHref(base, href, &name, &fragment)) return;
    HtmlTocEntry entry;
    entry.label = label;
    entry.depth = depth < EPUB_TOC_DEPTH_MAX ? depth : EPUB_TOC_DEPTH_MAX;
    entry.target = fragment.empty() ? name : name + "#" + fragment;
    toc->push_back(entry);
}

// The depth of node below top, counted in elements called name.
int DepthIn(xmlNode* node, xmlNode* top, const char* name) {
    int depth = 0;
    for (xmlNode* up = node->parent; up && up != top; up = up->parent) {
        if (IsElement(up, name)) depth++;
        if (depth > EPUB_TOC_DEPTH_MAX) break;
    }
    return depth;
}

// EPUB 3: the <nav epub:type="toc"> of the navigation document, its
// nested lists of links.
void ReadNav(ZipArchive* archive, const std::string& name, std::vector<HtmlTocEntry>* toc) {
    std::string bytes, error;
    if (!archive->Read(name, &bytes, &error)) return;
    XmlDocument document;
    if (!ParseHtml(bytes, &document)) return;
    xmlNode* root = document.Root();
    xmlNode* nav = nullptr;
    for (xmlNode* node = root; node && !nav; node = NextInTree(node, root, true)) {
        if (IsElement(node, "nav") && AttributeText(node, "type").find("toc") != std::string::npos)
            nav = node;
    }
    if (!nav) return;
    for (xmlNode* node = nav; node; node = NextInTree(node, nav, true)) {
        if (!IsElement(node, "a") || !Attribute(node, "href")) continue;
        AddTocEntry(name, TextOf(node), AttributeText(node, "href"), DepthIn(node, nav, "ol") - 1, toc);
    }
}

// EPUB 2: the navMap of the NCX, nested navPoints.
void ReadNcx(ZipArchive* archive, const std::string& name, std::vector<HtmlTocEntry>* toc) {
    std::string bytes, error;
    if (!archive->Read(name, &bytes, &error)) return;
    XmlDocument document;
    if (!ParseXml(bytes, &document) && !ParseHtml(bytes, &document)) return;
    xmlNode* navMap = FindFirst(document.Root(), "navMap");
    for (xmlNode* node = navMap; node; node = NextInTree(node, navMap, true)) {
        if (!IsElement(node, "navPoint")) continue;
        xmlNode* label = FindFirst(Child(node, "navLabel"), "text");
        xmlNode* content = Child(node, "content");
        if (!content) continue;
        AddTocEntry(name, label ? TextOf(label) : "", AttributeText(content, "src"),
                    DepthIn(node, navMap, "navPoint"), toc);
    }
}

// The linked style sheets of the documents, read and parsed once each and
// kept for the book: with the rules of all of them counted against one
// budget, together they hold no more than one sheet may.
struct SheetCache {
    ZipArchive* archive;
    std::unordered_map<std::string, std::unique_ptr<StyleSheet>> sheets;
};

const StyleSheet* LoadSheet(void* context, const std::string& document, const std::string& href,
                            CssRuleBudget* rules) {
    SheetCache* cache = static_cast<SheetCache*>(context);
    std::string name;
    if (!ResolveHref(document, href, &name, nullptr)) return nullptr;
    auto found = cache->sheets.find(name);
    if (found != cache->sheets.end()) return found->second.get();
    std::unique_ptr<StyleSheet> sheet(new StyleSheet(rules));
    std::string css, error;
    if (cache->archive->Read(name, &css, &error)) sheet->Add(css);
    const StyleSheet* result = sheet.get();
    cache->sheets.emplace(name, std::move(sheet));
    return result;
}

bool IsDocumentType(const std::string& mediaType, const std::string& name) {
    if (mediaType == "application/xhtml+xml" || mediaType == "text/html") return true;
    if (!mediaType.empty()) return false;
    size_t dot = name.rfind('.');
    std::string ending = dot == std::string::npos ? "" : name.substr(dot);
    return strcasecmp(ending.c_str(), ".xhtml") == 0 || strcasecmp(ending.c_str(), ".html") == 0 ||
           strcasecmp(ending.c_str(), ".htm") == 0;
}

// The documents that only the non-linear part of the spine names, in its
// order: those a reader reaches only by a link, which a viewer without
// links shows after the linear ones (pictures and other items aside).
std::vector<std::string> NonLinearDocuments(const Package& package) {
    std::unordered_set<std::string> linear;
    std::vector<std::string> documents;
    for (size_t i = 0; i < package.spine.size(); i++) {
        auto item = package.manifest.find(package.spine[i]);
        // The navigation document is the contents, which the viewer shows.
        if (item == package.manifest.end() || item->second.name == package.navName) continue;
        if (i < package.linearCount) {
            linear.insert(item->second.name);
        } else if (IsDocumentType(item->second.mediaType, item->second.name) &&
                   linear.insert(item->second.name).second) {
            documents.push_back(item->second.name);
        }
    }
    return documents;
}

// The contents follow the text: each non-linear document is a chapter
// after the linear ones, with an entry at the chapter level that leads to
// its start (the first entry of the contents that leads into it, else one
// with no label, which the conversion labels with the document's title),
// and any further entries into it below that one. For example, contents
// "Guide", "  Start", "  Translation" (into the non-linear tr.xhtml),
// "  End" become "Guide", "  Start", "  End", "  Translation".
void PlaceNonLinear(const std::vector<std::string>& documents, std::vector<HtmlTocEntry>* toc) {
    if (documents.empty() || toc->empty()) return;
    std::unordered_map<std::string, std::vector<HtmlTocEntry>> into;
    for (const std::string& name : documents) into[name];
    std::vector<HtmlTocEntry> linear;
    for (const HtmlTocEntry& entry : *toc) {
        auto found = into.find(entry.target.substr(0, entry.target.find('#')));
        (found == into.end() ? linear : found->second).push_back(entry);
    }
    int depth = linear.empty() ? 0 : HtmlChapterDepth(linear);
    toc->swap(linear);
    for (const std::string& name : documents) {
        std::vector<HtmlTocEntry>& entries = into[name];
        HtmlTocEntry chapter;
        if (!entries.empty()) chapter.label = entries[0].label;
        chapter.depth = depth;
        chapter.target = name;
        toc->push_back(chapter);
        for (size_t i = 1; i < entries.size() && toc->size() < EPUB_TOC_MAX; i++) {
            entries[i].depth = std::min(depth + 1, EPUB_TOC_DEPTH_MAX);
            toc->push_back(entries[i]);
        }
    }
}

// The spine's documents in order, each read from the archive when the
// conversion asks for it: a document named twice is read once, where it
// first appears; what cannot be read is counted.
struct SpineSource {
    ZipArchive* archive = nullptr;
    const Package* package = nullptr;
    size_t at = 0;
    std::unordered_set<std::string> seen;
    HtmlDocument document;
    size_t missing = 0, notText = 0;
    std::string firstError;
};

const HtmlDocument* NextInSpine(void* context) {
    SpineSource* spine = static_cast<SpineSource*>(context);
    const Package& package = *spine->package;
    while (spine->at < package.spine.size()) {
        bool linear = spine->at < package.linearCount;
        auto item = package.manifest.find(package.spine[spine->at++]);
        if (item == package.manifest.end()) {
            spine->missing++;
            continue;
        }
        const std::string& name = item->second.name;
        if (!linear && name == package.navName) continue;  // shown as the contents
        if (!spine->seen.insert(name).second) continue;
        if (!IsDocumentType(item->second.mediaType, name)) {
            spine->notText++;
            continue;
        }
        std::string readError;
        if (!spine->archive->Read(name, &spine->document.bytes, &readError)) {
            if (readError.find("too large") != std::string::npos && spine->firstError.empty())
                spine->firstError = readError;
            spine->missing++;
            continue;
        }
        spine->document.name = name;
        return &spine->document;
    }
    std::string().swap(spine->document.bytes);
    return nullptr;
}

// The book's pictures, read from the archive when a document first names
// them: a name that leaves the archive or an entry that declares more than
// a picture may hold is never read.
struct PictureSource {
    ZipArchive* archive;
    PictureStore* store;
};

// A picture is kept as the archive stores it, deflated or not: converting
// the book copies its bytes and never inflates them.
int PictureNumber(PictureSource* source, const std::string& name) {
    int known = source->store->Known(name);
    if (known != -2) return known;
    std::string bytes;
    bool deflated = false;
    uint64_t size = 0;
    if (!source->archive->ReadStored(name, PICTURE_BYTES_MAX, &bytes, &deflated, &size))
        bytes.clear();
    if (deflated) return source->store->AddDeflated(name, std::move(bytes), size);
    return source->store->Add(name, std::move(bytes));
}

int LoadPicture(void* context, const std::string& document, const std::string& src) {
    PictureSource* source = static_cast<PictureSource*>(context);
    std::string name;
    if (!ResolveHref(document, src, &name, nullptr)) return -1;
    return PictureNumber(source, name);
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); i++) text += (i ? separator : "") + items[i];
    return text;
}

}  // namespace

bool LooksLikeEpub(const uint8_t* data, size_t size) {
    static const char MIMETYPE[] = "mimetype";
    static const char EPUB_TYPE[] = "application/epub+zip";
    if (size < 30 + 8 + 20 || memcmp(data, "PK\x03\x04", 4) != 0) return false;
    size_t nameLength = data[26] | (size_t)data[27] << 8;
    size_t extraLength = data[28] | (size_t)data[29] << 8;
    if (nameLength != 8 || memcmp(data + 30, MIMETYPE, 8) != 0) return false;
    size_t body = 30 + nameLength + extraLength;
    return body + 20 <= size && memcmp(data + body, EPUB_TYPE, 20) == 0;
}

bool ImportEpub(ZipArchive* archive, ImportedBook* book, std::string* error,
                Hyphenation* hyphenation) {
    if (HasDrm(archive)) {
        *error = "protected by DRM";
        return false;
    }
    Package package;
    if (!ReadPackage(archive, &package, error)) return false;
    book->title = package.title;
    book->author = Join(package.authors, ", ");

    std::vector<HtmlTocEntry> toc;
    if (!package.navName.empty()) ReadNav(archive, package.navName, &toc);
    auto ncx = package.manifest.find(package.ncxId);
    if (toc.empty() && ncx != package.manifest.end()) ReadNcx(archive, ncx->second.name, &toc);
    PlaceNonLinear(NonLinearDocuments(package), &toc);

    SheetCache cache{archive, {}};
    HtmlBookOptions options;
    options.toc = &toc;
    options.hyphenation = hyphenation;
    options.language = package.language;
    book->language = package.language;
    options.sheets.load = LoadSheet;
    options.sheets.context = &cache;
    PictureStore store(&book->pictures);
    PictureSource pictures{archive, &store};
    options.pictures.load = LoadPicture;
    options.pictures.context = &pictures;
    if (!package.coverName.empty()) {
        options.cover = PictureNumber(&pictures, package.coverName);
        store.SetCover(options.cover);
    }
    // The text of a book is about as long as its documents' markup, rarely
    // longer: room for that at once spares the copies of a growing text.
    uint64_t markup = 0;
    std::unordered_set<std::string> sized;
    for (const std::string& id : package.spine) {
        auto item = package.manifest.find(id);
        if (item == package.manifest.end() || !sized.insert(item->second.name).second) continue;
        markup += archive->DeclaredSize(item->second.name);
        if (markup > TEXT_MAX) break;
    }
    options.markupSize = markup > TEXT_MAX ? TEXT_MAX : (size_t)markup;
    SpineSource spine;
    spine.archive = archive;
    spine.package = &package;
    HtmlDocumentSource source;
    source.next = NextInSpine;
    source.context = &spine;
    std::string convertError;
    bool converted = ConvertHtmlDocuments(source, options, book, &spine.missing, &convertError);
    auto count = [book](size_t n, const char* one, const char* many) {
        if (n > 0) book->dropped.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
    };
    count(spine.missing, "spine document missing or unreadable",
          "spine documents missing or unreadable");
    count(spine.notText, "spine item that is not a document", "spine items that are not documents");
    if (!converted) {
        *error = spine.firstError.empty() ? "the book has no text" : spine.firstError;
        return false;
    }
    return true;
}

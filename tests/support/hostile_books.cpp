// The hostile books' generators: markup by repetition, archives by libzip
// in memory.
#include "hostile_books.h"

#include <zip.h>

namespace {

const char CONTAINER[] =
    "<?xml version='1.0'?><container version='1.0' "
    "xmlns='urn:oasis:names:tc:opendocument:xmlns:container'><rootfiles>"
    "<rootfile full-path='OPS/book.opf' media-type='application/oebps-package+xml'/>"
    "</rootfiles></container>";

std::string Repeat(const std::string& piece, size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

}  // namespace

std::string HostileZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = out ? zip_open_from_source(out, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) return "";
    zip_source_keep(out);
    for (size_t i = 0; i < entries.size(); i++) {
        const std::string& bytes = entries[i].second;
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const char* name = entries[i].first.c_str();
        zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
        if (index >= 0 && i == 0)
            zip_set_file_compression(archive, (zip_uint64_t)index, ZIP_CM_STORE, 0);
    }
    std::string zipped;
    if (zip_close(archive) == 0 && zip_source_open(out) == 0) {
        char buffer[65536];
        zip_int64_t got;
        while ((got = zip_source_read(out, buffer, sizeof buffer)) > 0)
            zipped.append(buffer, (size_t)got);
        zip_source_close(out);
    }
    zip_source_free(out);
    return zipped;
}

std::string HostileEpub(const std::vector<std::string>& documents,
                        const std::vector<std::pair<std::string, std::string>>& extra) {
    std::string manifest, spine;
    std::vector<std::pair<std::string, std::string>> entries{
        {"mimetype", "application/epub+zip"}, {"META-INF/container.xml", CONTAINER}};
    for (size_t i = 0; i < documents.size(); i++) {
        std::string id = "c" + std::to_string(i);
        manifest += "<item id='" + id + "' href='" + id +
                    ".xhtml' media-type='application/xhtml+xml'/>";
        spine += "<itemref idref='" + id + "'/>";
    }
    for (size_t i = 0; i < extra.size(); i++) {
        manifest += "<item id='x" + std::to_string(i) + "' href='" + extra[i].first +
                    "' media-type='text/css'/>";
    }
    entries.emplace_back("OPS/book.opf",
                         "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' "
                         "version='3.0'><metadata xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                         "<dc:title>Hostile</dc:title></metadata><manifest>" +
                             manifest + "</manifest><spine>" + spine + "</spine></package>");
    for (size_t i = 0; i < documents.size(); i++) {
        entries.emplace_back("OPS/c" + std::to_string(i) + ".xhtml", documents[i]);
    }
    for (const auto& entry : extra) entries.emplace_back("OPS/" + entry.first, entry.second);
    return HostileZip(entries);
}

std::string HugeWordHtml(size_t bytes, bool pre) {
    const char* tag = pre ? "pre" : "p";
    return std::string("<html><body><") + tag + ">" + std::string(bytes, 'w') + "</" + tag +
           "></body></html>";
}

std::string UnclosedParagraphsHtml(size_t bytes) {
    return "<html><body>" + Repeat("<p>word word word word word word word ", bytes);
}

std::string AfterTheRootHtml(size_t bytes) {
    return "<!DOCTYPE html><html><body><p>a</p></body></html>" + Repeat("x</html><!---->", bytes);
}

std::string UniversalRulesHtml(size_t rules, size_t elements) {
    std::string html = "<html><head><style>";
    html += Repeat("*{font-style:normal}", rules * 20);
    html += "</style></head><body>";
    for (size_t i = 0; i < elements; i++) html += "<p id='e" + std::to_string(i) + "'>w</p>";
    return html + "</body></html>";
}

std::string LinkedSheetsEpub(size_t sheets, size_t selectorsEach) {
    std::string links, rule = Repeat("p,", selectorsEach * 2) + "p{font-style:italic}";
    std::vector<std::pair<std::string, std::string>> extra;
    for (size_t i = 0; i < sheets; i++) {
        std::string name = "s" + std::to_string(i) + ".css";
        links += "<link rel='stylesheet' href='" + name + "'/>";
        extra.emplace_back(name, rule);
    }
    return HostileEpub({"<html><head>" + links + "</head><body><p>styled</p></body></html>"},
                       extra);
}

std::string RootlessEpub(bool rootlessPackage) {
    const std::string rootless = "<?xml version='1.0'?>\n<!-- nothing here -->\n";
    std::string package =
        "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='2.0'>"
        "<metadata/><manifest><item id='c' href='c.xhtml' media-type='application/xhtml+xml'/>"
        "<item id='ncx' href='toc.ncx' media-type='application/x-dtbncx+xml'/></manifest>"
        "<spine toc='ncx'><itemref idref='c'/></spine></package>";
    return HostileZip({{"mimetype", "application/epub+zip"},
                       {"META-INF/container.xml", CONTAINER},
                       {"OPS/book.opf", rootlessPackage ? rootless : package},
                       {"OPS/toc.ncx", rootless},
                       {"OPS/c.xhtml", "<html><body><p>text</p></body></html>"}});
}

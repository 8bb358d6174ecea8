// quillo-hostile-books DIR: writes the hostile books that
// bench/hostile-bench.sh converts, and prints one line per book: its file
// name, the bytes of its largest document, the bytes of markup (documents
// and style sheets) its conversion reads, and the book whose rate bounds its
// time ("-" for the ordinary book).
#include <cstdio>
#include <string>

#include "hostile_books.h"

namespace {

bool Write(const std::string& dir, const std::string& name, const std::string& bytes,
           size_t largest, size_t markup, const char* reference = "-") {
    std::string path = dir + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = fclose(file) == 0 && ok;
    if (ok) printf("%s %zu %zu %s\n", name.c_str(), largest, markup, reference);
    return ok;
}

bool WriteEpub(const std::string& dir, const std::string& name, const std::string& document) {
    return Write(dir, name, HostileEpub({document}), document.size(), document.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: quillo-hostile-books DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    const size_t MB = 1 << 20;
    std::string plain;
    for (size_t i = 0; plain.size() < 10 * MB; i++) {
        plain += "<p>The keeper climbed the <em>ninety-one</em> steps at dusk, as he had every "
                 "evening for " + std::to_string(i) + " years, and lit the lamp.</p>\n";
    }
    plain = "<!DOCTYPE html><html><head><title>Plain</title></head><body>" + plain +
            "</body></html>";
    std::string sheets = LinkedSheetsEpub(1000, 20000);
    // The same elements without the rules: what matching may at most double.
    std::string ids = UniversalRulesHtml(0, 50000);
    std::string rules = UniversalRulesHtml(20000, 50000);
    std::string after = AfterTheRootHtml(30 * MB);
    bool ok = Write(dir, "plain-10mb.html", plain, plain.size(), plain.size()) &&
              WriteEpub(dir, "word-400kb.epub", HugeWordHtml(400 * 1000, false)) &&
              WriteEpub(dir, "word-10mb.epub", HugeWordHtml(10 * MB, false)) &&
              WriteEpub(dir, "word-10mb-pre.epub", HugeWordHtml(10 * MB, true)) &&
              WriteEpub(dir, "word-20mb.epub", HugeWordHtml(20 * MB, false)) &&
              WriteEpub(dir, "word-20mb-pre.epub", HugeWordHtml(20 * MB, true)) &&
              WriteEpub(dir, "unclosed-60mb.epub", UnclosedParagraphsHtml(60 * MB)) &&
              Write(dir, "sheets-1000.epub", sheets, 40 * 1000, 1000 * 40 * 1000) &&
              Write(dir, "ids-50000.html", ids, ids.size(), ids.size()) &&
              Write(dir, "universal-ids.html", rules, rules.size(), ids.size(), "ids-50000.html") &&
              Write(dir, "after-the-root-30mb.html", after, after.size(), after.size());
    return ok ? 0 : 1;
}

// HTML and XHTML documents and the style sheets they carry: the fuzzed
// bytes are converted as a document, and again with their first half as
// the book's style sheet. Each conversion either gives sound viewer text
// (valid UTF-8, no stray control bytes, every font switch closed on its
// line, lines and text within the viewer's bounds) or fails with one line
// and no text. The document is converted a third time with break points
// in a language its first byte picks, and then holds them only inside words.
// The document is also converted as an HTML book in a folder
// of its own that holds a picture, p.png, and a folder sub/ beside it, so
// that its img elements reach files: only p.png is ever kept.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_import_check.h"
#include "fuzz_support.h"
#include "import/html.h"
#include "import/hyphenation.h"
#include "import/import.h"

// libhyphen's dictionary loader loses a few small strings of the French
// and the Russian dictionaries however the caller frees them (the test
// suite's fuzz/lsan.supp says the same): only allocations made in
// libhyphen are spared.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhyphen.so\n"; }
namespace {

// A 2 x 2 PNG.
const char PICTURE[] =
    "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00\x00"
    "\x00\xFD\xD4\x9A\x73\x00\x00\x00\x10IDAT\x78\x9C\x63\xF8\xCF\xC0\x00\x44\x0C\x10\x0A"
    "\x00\x1F\xEE\x03\xFD\x8B\x5F\x14\xD4\x00\x00\x00\x00IEND\xAE\x42\x60\x82";

std::string g_folder;

void RemoveFolder() {
    for (const char* name : {"/book.html", "/p.png"}) remove((g_folder + name).c_str());
    rmdir((g_folder + "/sub").c_str());
    rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillo-fuzz-html-XXXXXX";
    if (!mkdtemp(&pattern[0])) FuzzFail("cannot make a folder for the HTML book");
    g_folder = pattern;
    atexit(RemoveFolder);
    std::string picture = g_folder + "/p.png";
    if (!WriteScratch(picture.c_str(), (const uint8_t*)PICTURE, sizeof PICTURE - 1) ||
        mkdir((g_folder + "/sub").c_str(), 0755) != 0)
        FuzzFail("cannot fill %s", g_folder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImportedBook book;
    std::string error;
    bool ok = ImportBookData(data, size, IMPORT_HTML, &book, &error);
    CheckImportResult(ok, book, error);
    std::string bytes((const char*)data, size);
    std::vector<HtmlDocument> documents{{"a.html", bytes.substr(size / 2)}};
    ImportedBook styled;
    ok = ConvertHtmlBook(documents, bytes.substr(0, size / 2), {{"x", 0, "a.html#c"}}, &styled,
                         &error);
    CheckImportResult(ok, styled, error);
    // Loaded once for the whole run, as a conversion loads them once.
    static Hyphenation hyphenation;
    static const char* const LANGUAGES[] = {"en", "fr", "ru", "el"};
    const char* language = LANGUAGES[size > 0 ? data[0] % 4 : 0];
    ImportedBook broken;
    ok = ConvertHtmlBook({{"a.html", bytes}}, "", {}, &broken, &error, HtmlSheetLoader(),
                         &hyphenation, language);
    CheckImportResult(ok, broken, error, true);

    std::string path = g_folder + "/book.html";
    if (!WriteScratch(path.c_str(), data, size)) FuzzFail("cannot write %s", path.c_str());
    ImportedBook local;
    ok = ImportBookFile(path.c_str(), IMPORT_HTML, &local, &error);
    CheckImportResult(ok, local, error);
    FUZZ_CHECK(local.pictures.pictures.size() <= 1, "%zu pictures from one file",
               local.pictures.pictures.size());
    return 0;
}

// HTML and XHTML documents and the style sheets they carry: the fuzzed
// bytes are converted as a document, and again with their first half as
// the book's style sheet. Each conversion either gives sound viewer text
// (valid UTF-8, no stray control bytes, every font switch closed on its
// line, lines and text within the viewer's bounds) or fails with one line
// and no text. The document is converted a third time with break points
// in a language its first byte picks, and then holds them only inside words.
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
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
    return 0;
}

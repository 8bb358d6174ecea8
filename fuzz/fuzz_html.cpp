// HTML and XHTML documents and the style sheets they carry in <style>
// elements and style attributes: the fuzzed bytes are converted as a
// document. The conversion either gives sound viewer text
// (valid UTF-8, no stray control bytes, every font switch closed on its
// line, lines and text within the viewer's bounds) or fails with one line
// and no text.
#include <string>

#include "fuzz_import_check.h"
#include "fuzz_support.h"
#include "import.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImportedBook book;
    std::string error;
    bool ok = ImportBookData(data, size, IMPORT_HTML, &book, &error);
    CheckImportResult(ok, book, error);
    return 0;
}

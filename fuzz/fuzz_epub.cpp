// EPUB books: the fuzzed bytes are opened as a ZIP archive and read as an
// EPUB (container, package, navigation, spine, linked sheets). The
// conversion either gives sound viewer text with a title and author in
// UTF-8 or fails with one line and no text; the archive's bounds hold.
#include <string>

#include "fuzz_import_check.h"
#include "fuzz_support.h"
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
    bool ok = ImportBookData(data, size, IMPORT_EPUB, &book, &error);
    CheckImportResult(ok, book, error);
    // Again with break points by the book's dc:language and lang attributes.
    ImportedBook broken;
    ok = ImportBookData(data, size, IMPORT_EPUB, ImportOptions(), &broken, &error);
    CheckImportResult(ok, broken, error, true);
    return 0;
}

// FB2 documents, plain and zipped: the fuzzed bytes are converted as an FB2
// document and as a ZIP archive holding one. Each conversion either gives
// sound viewer text (fuzz_import_check.h) with a title, an author and an
// annotation in UTF-8, or fails with one line and no text.
#include <string>

#include "import/fb2_reader.h"
#include "fuzz_import_check.h"
#include "fuzz_support.h"
#include "import/import.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImportedBook book;
    std::string error;
    bool ok = ImportFb2(data, size, &book, &error);
    CheckImportResult(ok, book, error);
    // Its paragraphs within the bound, one space between each two.
    FUZZ_CHECK(book.annotation.size() <= 2 * FB2_ANNOTATION_MAX, "an annotation of %zu bytes",
               book.annotation.size());
    ImportedBook zipped;
    ok = ImportFb2Zip(data, size, &zipped, &error);
    CheckImportResult(ok, zipped, error);
    return 0;
}

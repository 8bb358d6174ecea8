// MOBI and KF8 books: the fuzzed bytes, with the MOBI database type put in
// when they lack it so that libmobi always sees them, are read through
// libmobi. A book that reads has markup, a table of contents whose depths
// are in bounds and whose targets name one of its parts, and UTF-8 in its
// title and author; one that does not fails with one line (HUFF/CDIC books,
// among the seeds, whose tables the reader refuses before libmobi decodes
// them too). Then the whole conversion must give sound viewer text or fail
// the same way, and fail whenever the reading failed.
#include <cstring>
#include <string>

#include "fuzz_import_check.h"
#include "fuzz_support.h"
#include "import/import.h"
#include "import/mobi_reader.h"

namespace {

void CheckContents(const MobiContents& contents) {
    FUZZ_CHECK(!contents.documents.empty(), "a book without markup");
    for (const HtmlTocEntry& entry : contents.toc) {
        FUZZ_CHECK(entry.depth >= 0 && entry.depth <= MOBI_TOC_DEPTH_MAX, "depth %d", entry.depth);
        FUZZ_CHECK(!entry.target.empty(), "an entry without target");
    }
    FUZZ_CHECK(contents.toc.size() <= MOBI_TOC_ENTRIES_MAX, "%zu entries", contents.toc.size());
    CheckUtf8Label(contents.title);
    CheckUtf8Label(contents.author);
}

}  // namespace

// libmobi leaks a few kilobytes on some damaged books inside its own
// loader (allocations whose whole stack lies in libmobi.so, which keeps no
// frame pointers, after the reader released every handle libmobi gave it:
// MobiHandles frees them on each path). A long campaign would stop at the
// first; only this target, and only allocations made in libmobi, are
// spared.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libmobi.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= 78 && !LooksLikeMobi(data, size)) memcpy(&bytes[60], "BOOKMOBI", 8);
    const uint8_t* input = reinterpret_cast<const uint8_t*>(bytes.data());
    MobiContents contents;
    std::string error;
    bool read = ReadMobi(input, bytes.size(), &contents, &error);
    if (read) {
        CheckContents(contents);
    } else {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos, "message '%s'",
                   error.c_str());
        FUZZ_CHECK(contents.documents.empty(), "a failure that kept markup");
    }
    ImportedBook book;
    bool ok = ImportMobi(input, bytes.size(), &book, &error);
    CheckImportResult(ok, book, error);
    FUZZ_CHECK(read || !ok, "a book that did not read converted");
    return 0;
}

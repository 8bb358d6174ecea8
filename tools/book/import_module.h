// The converter of books of other formats (EPUB, FB2, HTML, MOBI), built as
// a module that the book tool loads only when a command meets such a book.
// Its libraries (libxml2 with ICU, libzip with libcrypto, libmobi) cost
// more to load than the tool's own work on a PalmDoc or container book, so
// the tool itself links none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/conversion_budget.h"
#include "import/import.h"

// The import layer's entry points, as import/import.h and
// import/conversion_budget.h declare them.
struct ImportModule {
    ImportFormat (*formatForContent)(const uint8_t* data, size_t size);
    ImportFormat (*formatForName)(const char* name);
    bool (*bookData)(const uint8_t* data, size_t size, ImportFormat format,
                     const ImportOptions& options, ImportedBook* book, std::string* error);
    ConversionBudget (*currentBudget)();
    bool (*applyBudget)(const ConversionBudget& budget, std::string* error);
    bool (*budgetNearlySpent)();
    bool (*bookDataFrom)(const char* path, const uint8_t* data, size_t size, ImportFormat format,
                         const ImportOptions& options, ImportedBook* book, std::string* error);
};

// The one symbol the module exports: its table, never null.
extern "C" const ImportModule* QuilloBookImportModule();
#define QUILLO_IMPORT_MODULE_ENTRY "QuilloBookImportModule"

// The module's file name, looked for beside the tool (the build directory)
// and in ../lib/quillo from it (an installed tool).
#define QUILLO_IMPORT_MODULE_NAME "quillo-book-import.so"

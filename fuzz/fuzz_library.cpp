// Library files: the fuzzed bytes are offered to ParseLibraryFile. A taken
// file must be exactly the bytes its records are written as, within the
// bounds of the format; a refused one must name its fault and leave the
// records untouched. The same bytes are read as a page index, whose
// progress and page holding a position must lie within its pages.
#include <set>
#include <string>

#include "fuzz_support.h"
#include "layout/library_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    LibraryFile file;
    file.sort = SORT_AUTHOR;
    file.records.push_back(LibraryRecord{"untouched", 7, "", ""});
    const char* reason = nullptr;
    if (ParseLibraryFile(bytes, &file, &reason)) {
        if (FormatLibraryFile(file) != bytes) __builtin_trap();
        if (file.records.size() > LIBRARY_RECORDS_MAX) __builtin_trap();
        std::set<std::string> names;
        for (const LibraryRecord& record : file.records) {
            if (record.name.empty() || record.name.size() > LIBRARY_NAME_MAX) __builtin_trap();
            if (record.title.size() > LIBRARY_LABEL_MAX || record.opened < 0) __builtin_trap();
            if (!names.insert(record.name).second) __builtin_trap();
        }
    } else if (!reason || file.sort != SORT_AUTHOR || file.records.size() != 1 ||
               file.records[0].name != "untouched") {
        __builtin_trap();
    }
    int32_t page = 0, pages = 0;
    if (ReadIndexProgress(bytes, &page, &pages) && (pages < 1 || page < 1 || page > pages))
        __builtin_trap();
    // The page holding a position taken from the bytes lies within the
    // index's pages, and a taken index has a header too.
    int32_t position =
        size >= 4
            ? static_cast<int32_t>(data[size - 1] | data[size - 2] << 8 | data[size - 3] << 16)
            : 0;
    int32_t holding = 0, count = 0;
    if (IndexPageHolding(bytes, position, &holding, &count)) {
        if (count < 1 || holding < 1 || holding > count) __builtin_trap();
        if (!ReadIndexProgress(bytes, &page, &pages) || pages != count) __builtin_trap();
    }
    return 0;
}

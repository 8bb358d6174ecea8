// Bookmark files: the fuzzed bytes are offered to ParseBookmarks. A taken
// file must hold at most BOOKMARK_MAX ascending positions inside its text
// and be exactly the bytes its list is written as; a refused one must name
// its fault and leave the list untouched.
#include <string>

#include "fuzz_support.h"
#include "layout/bookmark_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    BookmarkList list;
    list.textLength = -7;
    list.positions.push_back(-7);
    const char* reason = nullptr;
    bool ok = ParseBookmarks(bytes, &list, &reason);
    if (ok) {
        if (list.positions.size() > static_cast<size_t>(BOOKMARK_MAX)) __builtin_trap();
        for (size_t i = 0; i < list.positions.size(); i++) {
            int32_t position = list.positions[i];
            if (position < 0 || position > list.textLength) __builtin_trap();
            if (i > 0 && position <= list.positions[i - 1]) __builtin_trap();
        }
        if (FormatBookmarks(list) != bytes) __builtin_trap();
    } else if (!reason || list.textLength != -7 || list.positions.size() != 1) {
        __builtin_trap();
    }
    return 0;
}

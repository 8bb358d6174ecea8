// Place files: the fuzzed bytes are offered to ParseReadingPlace. A taken
// file must hold a position inside its text and be exactly the bytes its
// place is written as; a refused one must name its fault and leave the
// place untouched.
#include <string>

#include "fuzz_support.h"
#include "layout/reading_place.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const ReadingPlace untouched = {-7, -7};
    ReadingPlace place = untouched;
    const char* reason = nullptr;
    bool ok = ParseReadingPlace(bytes, &place, &reason);
    if (ok) {
        if (place.position < 0 || place.position > place.textLength) __builtin_trap();
        if (FormatReadingPlace(place) != bytes) __builtin_trap();
    } else if (!reason || place.position != untouched.position) {
        __builtin_trap();
    }
    return 0;
}

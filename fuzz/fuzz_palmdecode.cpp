// One PalmDoc record: the fuzzed bytes as compressed data, and as text.
// DecodePalmDoc must stay inside its output (a slot, and a tiny buffer whose
// output must be a prefix of the slot's), agree with the checked reader of
// the book tools on every record that reader accepts, and the compressor's
// output for any text must decode to exactly that text.
#include <string.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_pack.h"
#include "fuzz_support.h"

namespace {

const int SMALL_OUTPUT = 37;

void CheckDecode(const uint8_t* data, int size) {
    std::vector<char> slot(PALM_SLOT_SIZE);
    int n = DecodePalmDoc(data, size, slot.data(), PALM_SLOT_SIZE);
    FUZZ_CHECK(n >= 0 && n < PALM_SLOT_SIZE, "decoded %d bytes into a slot", n);
    FUZZ_CHECK(slot[n] == 0, "no NUL after the decoded bytes");

    std::vector<char> small(SMALL_OUTPUT);
    int m = DecodePalmDoc(data, size, small.data(), SMALL_OUTPUT);
    FUZZ_CHECK(m >= 0 && m < SMALL_OUTPUT && small[m] == 0, "decoded %d bytes into %d", m,
               SMALL_OUTPUT);
    FUZZ_CHECK(m <= n && memcmp(small.data(), slot.data(), m) == 0,
               "the short output is not a prefix of the long one");

    int decoded = 0;
    std::string fault;
    if (CheckPalmDocRecord(data, size, PALM_SLOT_SIZE - 1, &decoded, &fault)) {
        FUZZ_CHECK(decoded == n, "the checker finds %d bytes, the decoder %d", decoded, n);
    }
}

void CheckRoundTrip(const uint8_t* text, int size) {
    if (size > PALMDOC_RECORD_TEXT) size = PALMDOC_RECORD_TEXT;
    std::vector<uint8_t> packed(PalmDocBound(size) + 1);
    int stored = CompressPalmDoc(text, size, packed.data());
    FUZZ_CHECK(stored >= 0 && stored <= PalmDocBound(size), "compressed %d bytes into %d", size,
               stored);
    int decoded = 0;
    std::string fault;
    FUZZ_CHECK(CheckPalmDocRecord(packed.data(), stored, PALM_SLOT_SIZE - 1, &decoded, &fault),
               "the checker refuses the compressor's output: %s", fault.c_str());
    std::vector<char> out(PALM_SLOT_SIZE);
    int n = DecodePalmDoc(packed.data(), stored, out.data(), PALM_SLOT_SIZE);
    FUZZ_CHECK(n == size && memcmp(out.data(), text, size) == 0,
               "%d bytes compressed and decoded give %d other bytes", size, n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int length = size > 65536 ? 65536 : static_cast<int>(size);
    CheckDecode(data, length);
    CheckRoundTrip(data, length);
    return 0;
}

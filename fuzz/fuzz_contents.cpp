// The table of contents chunk: the fuzzed bytes are a TOC chunk's data.
// DecodeContents either refuses them, with a fault and no entries, or takes
// entries inside every bound that encode back to exactly the same bytes.
// The same data is then put in a container book after its TEXT chunk, and
// ReadBookContents must find what DecodeContents found, the book staying
// Ok either way. Last, the bytes are a converted text whose first lines are
// its labels: ContentsFromLabels gives one entry a label, inside the text.
#include <algorithm>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_contents.h"
#include "book/book_pack.h"
#include "fuzz_support.h"

namespace {

const int32_t FUZZ_TEXT_LENGTH = 4096;  // positions up to this are inside the text

void CheckDecoded(const std::string& data, bool taken, const BookContents& contents,
                  const std::string& fault) {
    if (!taken) {
        FUZZ_CHECK(contents.entries.empty(), "a refused chunk kept %zu entries",
                   contents.entries.size());
        FUZZ_CHECK(!fault.empty(), "a refused chunk without a fault");
        return;
    }
    FUZZ_CHECK(contents.entries.size() <= (size_t)CONTENTS_ENTRIES_MAX, "too many entries");
    for (const ContentsEntry& entry : contents.entries) {
        FUZZ_CHECK(entry.level >= 0 && entry.level <= CONTENTS_LEVEL_MAX, "level %d", entry.level);
        FUZZ_CHECK(entry.position >= 0 && entry.position <= FUZZ_TEXT_LENGTH, "position %d",
                   entry.position);
        FUZZ_CHECK(entry.label.size() <= (size_t)CONTENTS_LABEL_MAX &&
                       FindInvalidUtf8(entry.label) < 0 &&
                       entry.label.find('\n') == std::string::npos,
                   "a label out of bounds");
    }
    FUZZ_CHECK(EncodeContents(contents) == data, "a taken chunk does not encode back the same");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    BookContents contents;
    std::string fault;
    bool taken = DecodeContents(bytes, FUZZ_TEXT_LENGTH, &contents, &fault);
    CheckDecoded(bytes, taken, contents, fault);

    // WriteContainerBook writes only contents it made itself, so the book
    // is put together here: BOOK { MAGI, TEXT, TOC (the fuzzed data) }.
    auto chunk = [](const char* tag, const std::string& body) {
        std::string out(tag, 4);
        for (int i = 0; i < 4; ++i)
            out.push_back((char)(body.size() >> (8 * i)));
        return out + body;
    };
    std::string magic = {'\x0C', '\xB0', '\x0E', '\xDA'};
    std::string book =
        chunk("BOOK", chunk("MAGI", magic) + chunk("TEXT", std::string(FUZZ_TEXT_LENGTH, 'a')) +
                          chunk("TOC ", bytes));
    const char* path = ScratchPath("-contents.qbk");
    if (!WriteScratch(path, (const uint8_t*)book.data(), book.size())) FuzzFail("cannot write");
    BookContents read;
    std::string readFault;
    ContentsFound found = ReadBookContents(path, &read, &readFault);
    FUZZ_CHECK(found == (taken ? CONTENTS_READ : CONTENTS_DAMAGED), "found %d, decoded %d",
               (int)found, (int)taken);
    FUZZ_CHECK(EncodeContents(read) == EncodeContents(contents), "the file reads otherwise");
    Book opened(path);
    FUZZ_CHECK(opened.Ok(), "a book with contents is not Ok");

    // The same bytes as a converted text whose lines are also its labels:
    // every entry leads inside the text and encodes to a chunk that reads.
    std::vector<std::string> labels;
    for (size_t at = 0; at < bytes.size() && labels.size() < 64;) {
        size_t end = std::min(bytes.find('\n', at), bytes.size());
        labels.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    BookContents made = ContentsFromLabels(labels, bytes);
    FUZZ_CHECK(made.entries.size() == labels.size(), "%zu entries of %zu labels",
               made.entries.size(), labels.size());
    for (const ContentsEntry& entry : made.entries) {
        FUZZ_CHECK(entry.position >= 0 && (size_t)entry.position <= bytes.size(),
                   "an entry leads to %d", entry.position);
        FUZZ_CHECK(entry.level >= 0 && entry.level <= CONTENTS_LEVEL_MAX, "level %d", entry.level);
    }
    BookContents again;
    FUZZ_CHECK(DecodeContents(EncodeContents(made), (int32_t)bytes.size(), &again, &fault),
               "made contents do not read back: %s", fault.c_str());
    return 0;
}

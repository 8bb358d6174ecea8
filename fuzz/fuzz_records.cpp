// The records a conversion child sends the viewer: the fuzzed bytes, cut
// into reads of sizes taken from the input itself, go through the reader
// as the pipe's bytes would. The share done stays within 0 to 100 %; a
// stream that finishes holds exactly the result record of what it gives
// back (its pictures' record, as PicturesRecord writes it, first), after
// whole progress records and at most one author record and one contents
// record.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "import/conversion_record.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConversionRecordReader reader;
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t at = 0;
    bool taken = true;
    while (at < size && taken) {
        size_t step = 1 + (uint8_t)bytes[at] % 64;
        if (step > size - at) step = size - at;
        taken = reader.Take(bytes + at, step);
        FUZZ_CHECK(reader.Percent() >= 0 && reader.Percent() <= 100, "%d %%", reader.Percent());
        at += step;
    }
    bool ok = false;
    ImportedBook book;
    std::string error;
    if (!taken || !reader.Finish(&ok, &book, &error)) return 0;
    FUZZ_CHECK(book.author.size() <= CONVERSION_AUTHOR_MAX, "an author of %zu bytes",
               book.author.size());
    std::string result = ResultRecordStart(ok, book, error);
    if (ok) result = PicturesRecord(book) + result + book.title + book.text;
    FUZZ_CHECK(result.size() <= size, "a result of %zu bytes from %zu", result.size(), size);
    size_t start = size - result.size();
    FUZZ_CHECK(memcmp(bytes + start, result.data(), result.size()) == 0,
               "the result is not the stream's last record");
    size_t extras = AuthorRecord(book).size() + ContentsRecord(book).size();
    FUZZ_CHECK(start >= extras && (start - extras) % CONVERSION_PROGRESS_RECORD_SIZE == 0,
               "progress records, an author and contents are %zu bytes", start);
    return 0;
}

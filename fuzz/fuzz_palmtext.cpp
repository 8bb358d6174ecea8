// PalmDoc databases: the fuzzed bytes are a .pdb file read through
// PalmText. Reading every line must end, return lines of 1 to 4,095 bytes
// with a line feed only as their last byte, and keep Tell equal to the bytes
// returned so far, never past Length. Then random seeks into the text read
// must give back exactly the bytes of the first pass from there, positions
// outside it must read nothing, and Suspend/Resume must not lose the place.
// The book tool's checked reader (quillo-book info) goes over the same
// bytes; when it finds no fault, the stream must read the whole text length.
#include <string.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_pack.h"
#include "fuzz_support.h"

namespace {

const int SEEKS = 12;
const int PIECE = 4095;  // the longest line through the stream's own buffer

// The line that a read from pos should return, by the first pass.
size_t ExpectedLineLength(const std::string& text, size_t pos, size_t room) {
    size_t feed = text.find('\n', pos);
    size_t length = (feed == std::string::npos ? text.size() : feed + 1) - pos;
    return length < room ? length : room;
}

std::string ReadAll(PalmText* stream) {
    std::string text;
    bool mustEnd = false;
    for (;;) {
        int before = stream->Tell();
        FUZZ_CHECK(before == static_cast<int>(text.size()), "Tell %d after %zu bytes", before,
                   text.size());
        char* line = stream->ReadLine(nullptr, -1);
        if (!line) break;
        FUZZ_CHECK(!mustEnd, "a line after a short line without line feed");
        FUZZ_CHECK(line == stream->m_lineBuffer, "the line is not in the stream's buffer");
        int n = stream->Tell() - before;
        FUZZ_CHECK(n >= 1 && n <= PIECE, "a line of %d bytes", n);
        FUZZ_CHECK(line[n] == 0, "the line is not terminated after its %d bytes", n);
        const void* feed = memchr(line, '\n', n);
        FUZZ_CHECK(!feed || feed == line + n - 1, "a line feed inside the line");
        mustEnd = !feed && n < PIECE;
        text.append(line, n);
        FUZZ_CHECK(stream->Tell() <= stream->Length(), "Tell %d past Length %d", stream->Tell(),
                   stream->Length());
    }
    return text;
}

void CheckReadAt(PalmText* stream, const std::string& text, size_t pos, bool suspend) {
    stream->Seek(static_cast<int>(pos));
    FUZZ_CHECK(stream->Tell() == static_cast<int>(pos), "Seek(%zu) left Tell at %d", pos,
               stream->Tell());
    if (suspend) {
        stream->Suspend();
        stream->Resume();
    }
    char* line = stream->ReadLine(nullptr, -1);
    FUZZ_CHECK(line, "nothing read at %zu of %zu", pos, text.size());
    size_t n = static_cast<size_t>(stream->Tell()) - pos;
    size_t expected = ExpectedLineLength(text, pos, PIECE);
    FUZZ_CHECK(n == expected, "the line at %zu has %zu bytes, expected %zu", pos, n, expected);
    FUZZ_CHECK(memcmp(line, text.data() + pos, n) == 0, "the line at %zu differs", pos);

    // A caller's small buffer holds max - 1 bytes of the same text.
    char small[8];
    stream->Seek(static_cast<int>(pos));
    char* piece = stream->ReadLine(small, sizeof small);
    FUZZ_CHECK(piece == small, "no piece read at %zu", pos);
    size_t pieceLength = static_cast<size_t>(stream->Tell()) - pos;
    FUZZ_CHECK(pieceLength == ExpectedLineLength(text, pos, sizeof small - 1),
               "a piece of %zu bytes at %zu", pieceLength, pos);
    FUZZ_CHECK(memcmp(small, text.data() + pos, pieceLength) == 0, "the piece at %zu differs", pos);
}

void CheckNothingAt(PalmText* stream, int pos) {
    stream->Seek(pos);
    FUZZ_CHECK(!stream->ReadLine(nullptr, -1), "a line read after Seek(%d)", pos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = ScratchPath("-book.pdb");
    if (!WriteScratch(path, data, size)) FuzzFail("cannot write %s", path);
    PalmText* stream = new PalmText(path);
    FUZZ_CHECK(stream->Length() >= 0, "negative Length %d", stream->Length());
    FUZZ_CHECK(stream->Tell() == 0, "a fresh stream at %d", stream->Tell());
    std::string text = ReadAll(stream);

    if (!text.empty()) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < size; i++)
            h = (h ^ data[i]) * 16777619u;
        for (int i = 0; i < SEEKS; i++) {
            size_t pos = i == 0 ? 0 : i == 1 ? text.size() - 1 : (h + 7919u * i) % text.size();
            CheckReadAt(stream, text, pos, i % 4 == 3);
        }
    }
    CheckNothingAt(stream, static_cast<int>(text.size()));
    CheckNothingAt(stream, stream->Length());
    CheckNothingAt(stream, -1);
    CheckNothingAt(stream, INT32_MAX);

    Inspection inspection;
    InspectPalmDoc(std::string(reinterpret_cast<const char*>(data), size), &inspection);
    FUZZ_CHECK(!inspection.faults.empty() || static_cast<int>(text.size()) == stream->Length(),
               "a database without faults reads %zu of its %d bytes", text.size(),
               stream->Length());
    delete stream;
    return 0;
}

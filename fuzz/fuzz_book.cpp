// Container books: the fuzzed bytes are a book file. Two readers go over
// it. A ChunkFile walks every chunk it can enter, depth first: an entered
// chunk lies inside the file, a failed search changes nothing, at most 31
// chunks are open, Leave returns to the chunk's end, and a block read gives
// the file's own bytes. Then a Book is built; its title is terminated inside
// its buffer, and when it is Ok its stream's lines are exactly the bytes of
// the TEXT chunk, from the start and from random seeks, across a Suspend.
// The book tool's checked reader (quillo-book info) goes over the same
// bytes; a book in which it finds no fault must be Ok with the TEXT chunk it
// names. The picture table, when one reads, lies inside the file.
#include <string.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_pack.h"
#include "book/book_pictures.h"
#include "fuzz_support.h"

namespace {

const int ENTER_BUDGET = 400;  // a walk over nested zero-length chunks multiplies
const int SEEKS = 8;

struct ChunkState {
    int32_t* top;
    int chunkStart, chunkLength;
    char tag[5];
    long position;
};

ChunkState StateOf(ChunkFile* file) {
    ChunkState s;
    s.top = file->m_top;
    s.chunkStart = file->m_chunkStart;
    s.chunkLength = file->m_chunkLength;
    memcpy(s.tag, file->m_tag, sizeof s.tag);
    s.position = file->m_file ? ftell(file->m_file) : -1;
    return s;
}

void Walk(ChunkFile* file, const uint8_t* data, size_t size, int depth, int* budget) {
    while ((*budget)-- > 0) {
        FUZZ_CHECK(file->EnsureOpen(), "the chunk file does not open");
        ChunkState before = StateOf(file);
        if (!file->Enter(nullptr)) {
            ChunkState after = StateOf(file);
            FUZZ_CHECK(after.top == before.top && after.chunkStart == before.chunkStart &&
                           after.chunkLength == before.chunkLength &&
                           memcmp(after.tag, before.tag, 5) == 0 &&
                           after.position == before.position,
                       "a failed search changed the chunk file");
            return;
        }
        FUZZ_CHECK(file->m_top == before.top + 1, "Enter did not push one level");
        FUZZ_CHECK(file->m_top - file->m_levels <= CHUNK_LEVELS - 1, "%d chunks open",
                   static_cast<int>(file->m_top - file->m_levels));
        int start = file->m_chunkStart, length = file->m_chunkLength;
        FUZZ_CHECK(start >= CHUNK_HEADER_SIZE && length >= 0 &&
                       static_cast<size_t>(start) + length <= size,
                   "chunk at %d of length %d in a file of %zu bytes", start, length, size);
        FUZZ_CHECK(file->m_tag[4] == 0 && memcmp(file->m_tag, data + start - 8, 4) == 0,
                   "the tag is not the header's");
        FUZZ_CHECK(file->Tell() == 0, "Tell %d right after Enter", file->Tell());

        std::vector<uint8_t> block(length + 1);
        int got = file->ReadBlock(block.data(), length);
        FUZZ_CHECK(got == length && memcmp(block.data(), data + start, length) == 0,
                   "ReadBlock gave %d of the chunk's %d bytes", got, length);
        file->Seek(length + 5);
        FUZZ_CHECK(file->Tell() == length, "Seek past the end left Tell at %d", file->Tell());
        file->Seek(0);

        Walk(file, data, size, depth + 1, budget);
        file->Leave();
        FUZZ_CHECK(file->m_top == before.top, "Leave did not pop the chunk entered");
        FUZZ_CHECK(ftell(file->m_file) == static_cast<long>(start) + length,
                   "Leave did not go to the chunk's end");
    }
}

void WalkChunks(const char* path, const uint8_t* data, size_t size) {
    ChunkFile file(path);
    int budget = ENTER_BUDGET;
    Walk(&file, data, size, 0, &budget);
    // Leave with nothing open is harmless.
    file.Close();
    file.Leave();
    FUZZ_CHECK(file.m_top == file.m_levels, "Leave with nothing open changed the stack");
    file.Close();
}

size_t ExpectedLineLength(const std::string& text, size_t pos, size_t room) {
    size_t feed = text.find('\n', pos);
    size_t length = (feed == std::string::npos ? text.size() : feed + 1) - pos;
    return length < room ? length : room;
}

void ReadStream(ITextStream* stream, const std::string& text, uint32_t seed) {
    const size_t room = LINE_BUFFER_SIZE - 1;
    std::string read;
    for (int guard = 0;; guard++) {
        FUZZ_CHECK(guard <= static_cast<int>(text.size()), "reading does not end");
        int before = stream->Tell();
        FUZZ_CHECK(before == static_cast<int>(read.size()), "Tell %d after %zu bytes", before,
                   read.size());
        if (guard == 1) {
            stream->Suspend();
            stream->Resume();
        }
        char* line = stream->ReadLine(nullptr, -1);
        if (!line) break;
        size_t n = static_cast<size_t>(stream->Tell() - before);
        FUZZ_CHECK(n == ExpectedLineLength(text, read.size(), room), "a line of %zu bytes at %d", n,
                   before);
        FUZZ_CHECK(line[n] == 0 && memcmp(line, text.data() + read.size(), n) == 0,
                   "the line at %d is not the chunk's text", before);
        read.append(line, n);
    }
    FUZZ_CHECK(read == text, "read %zu of the TEXT chunk's %zu bytes", read.size(), text.size());
    for (int i = 0; i < SEEKS && !text.empty(); i++) {
        size_t pos = (seed + 104729u * i) % text.size();
        stream->Seek(static_cast<int>(pos));
        char* line = stream->ReadLine(nullptr, -1);
        size_t n = static_cast<size_t>(stream->Tell()) - pos;
        FUZZ_CHECK(line && n == ExpectedLineLength(text, pos, room) &&
                       memcmp(line, text.data() + pos, n) == 0,
                   "the line at %zu after a seek differs", pos);
    }
    stream->Seek(static_cast<int>(text.size()) + 100);
    FUZZ_CHECK(stream->Tell() == static_cast<int>(text.size()), "Seek past the end: Tell %d",
               stream->Tell());
    FUZZ_CHECK(!stream->ReadLine(nullptr, -1), "a line past the end of the text");
}

// The text length the checked reader reports for a sound book, or -1.
long InspectedTextLength(const uint8_t* data, size_t size) {
    Inspection inspection;
    InspectContainer(std::string(reinterpret_cast<const char*>(data), size), &inspection);
    if (!inspection.faults.empty()) return -1;
    for (const std::string& line : inspection.lines) {
        long length;
        if (sscanf(line.c_str(), "text length: %ld", &length) == 1) return length;
    }
    FuzzFail("the checked reader finds no fault and no text");
}

// A picture table that reads places every picture inside the file, a
// picture's stored bytes read from it are the file's bytes there, and a
// deflated one inflates to the size its entry gives or not at all.
void ReadPictures(const char* path, const uint8_t* data, size_t size) {
    PictureTable table;
    std::string fault;
    PicturesFound found = ReadPictureTable(path, &table, &fault);
    FUZZ_CHECK(found == PICTURES_READ || table.entries.empty(), "a refused table kept entries");
    FUZZ_CHECK(found != PICTURES_DAMAGED || !fault.empty(), "a damaged table without a fault");
    // Each read opens the file: the first few pictures are enough.
    for (size_t i = 0; i < table.entries.size() && i < 16; i++) {
        const PictureEntry& entry = table.entries[i];
        FUZZ_CHECK(entry.offset >= 0 && (uint64_t)entry.offset + entry.length <= size,
                   "a picture at %lld of %u bytes in a file of %zu", (long long)entry.offset,
                   entry.length, size);
        PictureEntry stored = entry;
        stored.deflated = false;
        std::string bytes;
        FUZZ_CHECK(ReadPictureBytes(path, stored, &bytes) && bytes.size() == entry.length &&
                       memcmp(bytes.data(), data + entry.offset, entry.length) == 0,
                   "the picture at %lld is not the file's bytes", (long long)entry.offset);
        // A deflated one inflates to its size exactly, or not at all.
        if (entry.deflated && ReadPictureBytes(path, entry, &bytes)) {
            FUZZ_CHECK(bytes.size() == entry.size, "a picture of %zu bytes inflated, %u kept",
                       bytes.size(), entry.size);
        }
    }
}

void ReadBook(const char* path, const uint8_t* data, size_t size) {
    long inspected = InspectedTextLength(data, size);
    Book* book = new Book(path);
    if (inspected >= 0) {
        FUZZ_CHECK(book->Ok() && book->m_textCount == 1 && book->m_textLen[0] == inspected,
                   "the checked reader finds a sound book with %ld bytes of text; the viewer "
                   "reads it as %s with %d TEXT chunks of %d bytes",
                   inspected, book->Ok() ? "Ok" : "not Ok", book->m_textCount, book->m_textLen[0]);
    }
    FUZZ_CHECK(memchr(book->m_title, 0, BOOK_TITLE_MAX), "the title is not terminated");
    // The cache's check of a stored copy: a whole container is one the
    // viewer opens, and one whose first bytes show a container.
    if (ContainerIsWhole(path)) {
        FUZZ_CHECK(book->Ok(), "a whole container is not Ok");
        FUZZ_CHECK(BookKindForContent(data, size) == KIND_CONTAINER,
                   "a whole container does not show its kind");
    }
    if (book->Ok()) {
        FUZZ_CHECK(book->m_kind == KIND_CONTAINER && book->m_chunks, "an Ok book without chunks");
        ITextStream* stream = book->OpenStream();
        FUZZ_CHECK(stream, "no stream");
        std::string text;
        if (book->m_textCount > 0) {
            int start = book->m_chunks->m_chunkStart, length = book->m_textLen[0];
            FUZZ_CHECK(start >= 0 && length >= 0 && static_cast<size_t>(start) + length <= size,
                       "TEXT at %d of length %d", start, length);
            FUZZ_CHECK(memcmp(data + start - 8, "TEXT", 4) == 0, "the current chunk is not TEXT");
            text.assign(reinterpret_cast<const char*>(data) + start, length);
        }
        FUZZ_CHECK(stream->Length() == static_cast<int>(text.size()), "Length %d of %zu bytes",
                   stream->Length(), text.size());
        uint32_t seed = 2166136261u;
        for (size_t i = 0; i < size; i++)
            seed = (seed ^ data[i]) * 16777619u;
        ReadStream(stream, text, seed);
        delete stream;
    }
    delete book;
    ReadPictures(path, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = ScratchPath("-book.qbk");
    if (!WriteScratch(path, data, size)) FuzzFail("cannot write %s", path);
    WalkChunks(path, data, size);
    ReadBook(path, data, size);
    return 0;
}

// One text through every kind of stream: plain file, PalmDoc compressed,
// PalmDoc stored and container book. All must give the same lines at the
// same positions, read straight through or after seeks anywhere.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "book/book.h"
#include "book_fixtures.h"
#include "book/book_pack.h"
#include "test_support.h"

using bookfix::Line;

namespace {

// Random bytes with lines of every length from 0 to a few thousand bytes,
// CR, NUL, control and high bytes included.
std::string RandomText(std::mt19937& rng, int size, int maxLine) {
    static const std::string common = "etaoin shrdlu ETAOIN\r\t.,";
    std::string text;
    while ((int)text.size() < size) {
        int length = (int)(rng() % (unsigned)maxLine);
        for (int i = 0; i < length; ++i) {
            unsigned pick = rng() % 100;
            if (pick < 85)
                text += common[rng() % common.size()];
            else
                text += (char)(rng() % 256);
        }
        if (rng() % 10) text += '\n';
    }
    return text;
}

// The same records compressed by the book tools' encoder.
std::string ToolsPalmBook(const std::string& text, int recordSize) {
    std::vector<std::string> records;
    for (size_t at = 0; at < text.size(); at += recordSize) {
        std::string piece = text.substr(at, recordSize);
        std::vector<uint8_t> out(PalmDocBound((int)piece.size()) + 1);
        int n = CompressPalmDoc((const uint8_t*)piece.data(), (int)piece.size(), out.data());
        records.emplace_back((const char*)out.data(), n);
    }
    return bookfix::PalmDatabase(records, 2, (uint32_t)text.size(), recordSize);
}

struct Streams {
    TempDir dir;
    std::vector<std::string> paths;  // a Book keeps its caller's path string
    std::vector<std::string> names;
    std::vector<std::unique_ptr<ITextStream>> streams;
    Book* container = nullptr;

    Streams(const std::string& text, int recordSize) {
        paths.reserve(5);
        testing::internal::CaptureStderr();
        Add("plain", "book.txt", text);
        Add("PalmDoc compressed", "packed.pdb",
            bookfix::PalmBook(text, bookfix::PALM_ENCODED, recordSize));
        Add("PalmDoc stored", "stored.pdb",
            bookfix::PalmBook(text, bookfix::PALM_STORED, recordSize));
        Add("PalmDoc from the book tools", "tools.pdb", ToolsPalmBook(text, recordSize));
        Add("container", "book.qb",
            bookfix::ContainerBook(text, "Random") + bookfix::Chunk("JUNK", "x\n"));
        testing::internal::GetCapturedStderr();
    }
    ~Streams() {
        streams.clear();
        delete container;
    }
    void Add(const char* name, const char* file, const std::string& bytes) {
        std::string path = dir.File(file);
        EXPECT_TRUE(WriteFile(path, bytes));
        paths.push_back(path);
        Book* book = new Book(paths.back().c_str());
        EXPECT_TRUE(book->Ok()) << name;
        streams.emplace_back(book->OpenStream());
        names.push_back(name);
        if (book->m_kind == KIND_CONTAINER)
            container = book;
        else
            delete book;
    }
};

std::vector<Line> ReadLines(ITextStream* stream, char* buf, int max) {
    std::vector<Line> lines;
    for (int guard = 0; guard < 1000000; ++guard) {
        int pos = stream->Tell();
        char* line = stream->ReadLine(buf, max);
        if (!line) break;
        int count = stream->Tell() - pos;
        if (count < 0 || count >= max) count = (int)strlen(line);
        lines.push_back({pos, std::string(line, count)});
    }
    return lines;
}

bool SameLines(const std::vector<Line>& a, const std::vector<Line>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].pos != b[i].pos || a[i].bytes != b[i].bytes) return false;
    return true;
}

TEST(AllStreams, SameLinesAndPositions) {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 12; ++round) {
        int recordSize = (int[]){64, 333, 1024, 4096}[round % 4];
        int maxLine = round % 3 == 0 ? 6000 : 200;
        std::string text = RandomText(rng, 1000 + (int)(rng() % 15000), maxLine);
        SCOPED_TRACE("round " + std::to_string(round) + ", record size " +
                     std::to_string(recordSize));
        Streams all(text, recordSize);
        testing::internal::CaptureStderr();

        // Straight through with a buffer every kind fills alike.
        int capacity = round % 3 == 0 ? 2 + (int)(rng() % 4095) : PALM_LINE_BUFFER_SIZE;
        std::vector<char> buf(capacity);
        std::vector<Line> expected;
        for (size_t k = 0; k < all.streams.size(); ++k) {
            ITextStream* stream = all.streams[k].get();
            ASSERT_NE(stream, nullptr) << all.names[k];
            EXPECT_EQ(stream->Length(), (int)text.size()) << all.names[k];
            std::vector<Line> lines = ReadLines(stream, buf.data(), capacity);
            if (k == 0) {
                expected = lines;
                EXPECT_TRUE(bookfix::Joined(lines) == text);
            } else {
                EXPECT_TRUE(SameLines(lines, expected)) << all.names[k];
            }
        }

        // Seeks to random positions, some of them outside the text.
        for (int i = 0; i < 100; ++i) {
            int pos = (int)(rng() % (text.size() + 10));
            std::vector<std::string> got;
            std::vector<int> tells;
            for (auto& stream : all.streams) {
                stream->Seek(pos);
                int tell = stream->Tell();
                char* line = stream->ReadLine(buf.data(), capacity);
                int count = stream->Tell() - tell;
                if (line && (count < 0 || count >= capacity)) count = (int)strlen(line);
                got.push_back(line ? std::string(line, count) : "<end>");
                tells.push_back(stream->Tell());
            }
            for (size_t k = 1; k < got.size(); ++k) {
                ASSERT_EQ(got[k], got[0]) << all.names[k] << " at " << pos;
                if (pos < (int)text.size()) {
                    ASSERT_EQ(tells[k], tells[0]) << all.names[k];
                }
            }
        }
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace

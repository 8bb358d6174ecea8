// PalmDoc streams: the decoder's byte classes, the record trace, the
// three-record cache, seeking over learned sizes, lines across records and
// malformed databases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "book_fixtures.h"
#include "test_support.h"

using bookfix::Joined;
using bookfix::PalmBook;
using bookfix::PalmDatabase;
using bookfix::ReadAll;

namespace {

std::string Decode(const std::string& in, int destMax = PALM_SLOT_SIZE) {
    std::vector<char> out(destMax > 0 ? destMax : 1, '#');
    int n = DecodePalmDoc((const uint8_t*)in.data(), (int)in.size(), out.data(), destMax);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, destMax > 0 ? destMax : 1);
    if (destMax > 0) {
        EXPECT_EQ(out[n], '\0');
    }
    return std::string(out.data(), n);
}

TEST(DecodePalmDoc, ByteClasses) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\x61\x80\x0A", "aaaaaa"},
        {"\xC1", " A"},
        {"\x03\x80\x81\x82", "\x80\x81\x82"},
        {std::string("a\0\x09\x7F", 4), std::string("a\0\x09\x7F", 4)},
        {"abcd\x80\x21", "abcdabcd"},  // distance 4, length 4
        {"\x08"
         "12345678",
         "12345678"},
        {"xy\xFF", "xy \x7F"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.in), c.out) << c.in;
}

TEST(DecodePalmDoc, MalformedInputStopsInsideBuffers) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"distance 0", "ab\x80\x03z", "ab"},
        {"distance before output start", "ab\x80\x18z", "ab"},
        {"reference at start", "\x80\x08z", ""},
        {"literal run cut short", "ab\x05xy", "ab"},
        {"pair cut short", "ab\x80", "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.in), c.out) << c.name;
}

TEST(DecodePalmDoc, OutputNeverPassesTheBuffer) {
    // Each reference repeats 10 bytes: 3000 of them want 30,000 bytes.
    std::string in = "a";
    for (int i = 0; i < 3000; ++i)
        in += "\x80\x0F";
    std::string out = Decode(in);
    EXPECT_GE(out.size(), (size_t)PALM_SLOT_SIZE - 11);
    EXPECT_EQ(out, std::string(out.size(), 'a'));
    EXPECT_EQ(Decode("\xC1", 2), "");     // the pair needs two bytes of room
    EXPECT_EQ(Decode("\x03xyz", 3), "");  // so does the run, whole
    EXPECT_EQ(Decode("abc", 3), "ab");
    EXPECT_EQ(DecodePalmDoc((const uint8_t*)"a", 1, nullptr, 0), 0);
}

TEST(DecodePalmDoc, EncoderRoundTrip) {
    std::string text;
    for (int i = 0; i < 4096; ++i)
        text += (char)("the quick  brown\x01\x85\xff\n"[i * 7 % 20]);
    EXPECT_EQ(Decode(bookfix::EncodePalmDoc(text)), text);
    EXPECT_EQ(Decode(bookfix::EncodePalmDoc(text, false)), text);
}

struct PalmFile {
    TempDir dir;
    std::string path;
    explicit PalmFile(const std::string& bytes) : path(dir.File("book.pdb")) {
        EXPECT_TRUE(WriteFile(path, bytes));
    }
};

int CountReads(const std::string& trace) {
    int n = 0;
    for (size_t at = trace.find("Reading from"); at != std::string::npos;
         at = trace.find("Reading from", at + 1))
        ++n;
    return n;
}

TEST(PalmText, TracesHeaderListAndRecordZero) {
    std::string db = PalmDatabase({"abc\n", "def"}, 1, 7, 4096);
    // Values for the trace: 16 bits at 32, 32 bits at 34 and at 52.
    db[33] = 0x18;
    db[37] = 0x05;
    db[55] = 0x07;
    PalmFile file(db);
    testing::internal::CaptureStderr();
    PalmText text(file.path.c_str());
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace,
              "PALMTEXT\n"
              "RECORDS 3  5 24 7\n"
              "00 00 00 68\n"
              "00 00 00 78\n"
              "00 00 00 7c\n"
              "Reading from 104, 16 bytes\n"
              "Uncompressed text, 7 bytes (4096 per record)\n");
    EXPECT_EQ(text.Length(), 7);
    EXPECT_EQ(text.m_recordCount, 3);
    testing::internal::CaptureStderr();
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "abc\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading from 120, 4 bytes\n");
}

TEST(PalmText, CompressedTraceLine) {
    PalmFile file(PalmBook("hello hello hello\n", bookfix::PALM_ENCODED));
    testing::internal::CaptureStderr();
    PalmText text(file.path.c_str());
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("Compressed text, 18 bytes (4096 per record)\n"), std::string::npos);
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "hello hello hello\n");
}

TEST(PalmText, StoredBytesPassUnchanged) {
    std::string body = "\x01\x02\x03\x04\x05\x06\x07\x08 \x80\x9f\xc1\xff\n";
    PalmFile file(PalmBook(body, bookfix::PALM_STORED));
    PalmText text(file.path.c_str());
    EXPECT_EQ(Joined(ReadAll(&text, PALM_LINE_BUFFER_SIZE)), body);
}

TEST(PalmText, LineAcrossRecordsComesWhole) {
    // Records of 16 bytes: the second line starts in record 1, ends in 2.
    std::string body = "0123456789\nabcdefghijklmn\nxyz";
    for (bookfix::PalmMode mode : {bookfix::PALM_STORED, bookfix::PALM_ENCODED}) {
        PalmFile file(PalmBook(body, mode, 16));
        PalmText text(file.path.c_str());
        EXPECT_STREQ(text.ReadLine(nullptr, -1), "0123456789\n");
        EXPECT_STREQ(text.ReadLine(nullptr, -1), "abcdefghijklmn\n");
        EXPECT_EQ(text.Tell(), 26);
        EXPECT_EQ(text.m_record, 2);
        EXPECT_EQ(text.m_recordPos, 10);
        EXPECT_STREQ(text.ReadLine(nullptr, -1), "xyz");
        EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
    }
}

TEST(PalmText, LineEndingAtRecordEndMovesOn) {
    PalmFile file(PalmBook("abc\ndefg\n", bookfix::PALM_STORED, 4));
    PalmText text(file.path.c_str());
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "abc\n");
    EXPECT_EQ(text.m_record, 2);
    EXPECT_EQ(text.m_recordPos, 0);
}

TEST(PalmText, CacheEvictsLeastRecentlyUsed) {
    PalmFile file(PalmBook("aaaabbbbccccdddd", bookfix::PALM_STORED, 4));
    struct Case {
        std::vector<int> order;
        int reads;
    } cases[] = {
        {{1, 2, 3, 4, 1}, 5},
        {{1, 2, 3, 1}, 3},
        {{1, 1, 1}, 1},
        {{1, 2, 1, 3, 1, 4, 2}, 5},  // 1 stays fresh, 2 goes when 4 comes
    };
    for (const Case& c : cases) {
        PalmText text(file.path.c_str());
        testing::internal::CaptureStderr();
        for (int r : c.order) {
            ASSERT_TRUE(text.LoadRecord(r));
            EXPECT_EQ(text.m_slots[0].recordIndex, r);
            EXPECT_EQ(text.m_slots[0].age, 0);
            EXPECT_EQ(text.m_slots[0].buffer[0], "?abcd"[r]);
        }
        EXPECT_EQ(CountReads(testing::internal::GetCapturedStderr()), c.reads)
            << ::testing::PrintToString(c.order);
    }
}

TEST(PalmText, FirstMissTakesLastSlot) {
    PalmFile file(PalmBook("aaaabbbb", bookfix::PALM_STORED, 4));
    PalmText text(file.path.c_str());
    char* last = text.m_slots[2].buffer;
    ASSERT_TRUE(text.LoadRecord(1));
    EXPECT_EQ(text.m_slots[0].buffer, last);
    EXPECT_EQ(text.m_slots[1].age, 1);
    EXPECT_EQ(text.m_slots[2].age, 1);
}

TEST(PalmText, SeekDecodesRecordsUpToTarget) {
    PalmFile file(PalmBook("aaaabbbbccccdddd", bookfix::PALM_ENCODED, 4));
    PalmText text(file.path.c_str());
    testing::internal::CaptureStderr();
    text.Seek(10);
    EXPECT_EQ(CountReads(testing::internal::GetCapturedStderr()), 3);
    EXPECT_EQ(text.m_slots[0].recordIndex, 3);
    EXPECT_EQ(text.Tell(), 10);
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "ccdddd");
    // Sizes are known now: seeking back reads only the missing record.
    testing::internal::CaptureStderr();
    text.Seek(2);
    EXPECT_EQ(CountReads(testing::internal::GetCapturedStderr()), 0);
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "aabbbbccccdddd");
}

// Records of uneven sizes with an empty one among them: every position, in
// an order that jumps back and forth, reads the text from there, whether
// the record lies before the empty one, after it, or has only been read
// through ReadLine. Records once decoded are not read again by a seek,
// except the empty one, which every seek past it loads as the walk from
// the first record does.
TEST(PalmText, SeeksAgreeWithTheTextInAnyOrder) {
    const std::vector<std::string> records = {"ab", "cdefg", "h", "", "ijkl\n", "mnopqrs", "t"};
    std::string text;
    for (const std::string& r : records)
        text += r;
    PalmFile file(bookfix::PalmDatabase(records, 1, (uint32_t)text.size(), 8));
    PalmText palm(file.path.c_str());
    ASSERT_STREQ(palm.ReadLine(nullptr, -1), "abcdefghijkl\n");  // records 1 to 5 known
    std::vector<int> order;
    for (int i = 0; i < (int)text.size(); i++)
        order.push_back((i * 7) % (int)text.size());
    for (int pos : order) {
        testing::internal::CaptureStderr();
        palm.Seek(pos);
        int reads = CountReads(testing::internal::GetCapturedStderr());
        ASSERT_EQ(palm.Tell(), pos);
        size_t feed = text.find('\n', pos);
        std::string expected = text.substr(pos, feed == std::string::npos ? feed : feed + 1 - pos);
        EXPECT_STREQ(palm.ReadLine(nullptr, -1), expected.c_str()) << pos;
        // Past "h" (position 8) the walk passes the empty record 4 and loads
        // it, which reads it again once the cache has let it go.
        if (pos < 8) {
            EXPECT_EQ(reads, 0) << pos;
        } else {
            EXPECT_LE(reads, 1) << pos;
        }
    }
}

TEST(PalmText, SeekOutsideTextGoesToEnd) {
    PalmFile file(PalmBook("abc\ndef\n", bookfix::PALM_STORED, 4, {"BOOKMARKS"}));
    PalmText text(file.path.c_str());
    for (int pos : {8, 9, 100, -1}) {
        text.Seek(pos);
        EXPECT_EQ(text.Tell(), 8) << pos;
        EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
    }
}

TEST(PalmText, TextEndsAtTextLengthBeforeFurtherRecords) {
    PalmFile file(PalmBook("one\nlast", bookfix::PALM_ENCODED, 4096, {"mark1", "mark2"}));
    PalmText text(file.path.c_str());
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "one\n");
    EXPECT_STREQ(text.ReadLine(nullptr, -1), "last");
    EXPECT_EQ(text.Tell(), 8);
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
}

TEST(PalmText, RecordZeroOnly) {
    PalmFile file(PalmDatabase({}, 1, 0) + "tail");
    testing::internal::CaptureStderr();
    PalmText text(file.path.c_str());
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("Reading from 88, 20 bytes\n"), std::string::npos) << trace;
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
}

TEST(PalmText, LongLineInPiecesOf4095) {
    std::string body(9000, 'q');
    body += "\n";
    PalmFile file(PalmBook(body, bookfix::PALM_ENCODED));
    PalmText text(file.path.c_str());
    std::vector<bookfix::Line> lines = ReadAll(&text, PALM_LINE_BUFFER_SIZE);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].bytes.size(), 4095u);
    EXPECT_EQ(lines[1].pos, 4095);
    EXPECT_EQ(lines[1].bytes.size(), 4095u);
    EXPECT_EQ(lines[2].bytes, std::string(810, 'q') + "\n");
    // A caller's buffer gives its own piece size.
    text.Seek(0);
    char small[100];
    EXPECT_EQ(strlen(text.ReadLine(small, sizeof small)), 99u);
    EXPECT_EQ(text.Tell(), 99);
}

TEST(PalmText, SuspendAndResumeReadOn) {
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += "line " + std::to_string(i) + "\n";
    PalmFile file(PalmBook(body, bookfix::PALM_ENCODED, 256));
    PalmText text(file.path.c_str());
    std::string got;
    for (int i = 0; i < 150; ++i)
        got += text.ReadLine(nullptr, -1);
    text.Suspend();
    EXPECT_EQ(text.m_file, nullptr);
    text.Resume();
    got += Joined(ReadAll(&text, PALM_LINE_BUFFER_SIZE));
    EXPECT_EQ(got, body);
}

TEST(PalmText, MissingFileIsEmptyStream) {
    TempDir dir;
    std::string path = dir.File("none.pdb");
    testing::internal::CaptureStderr();
    PalmText text(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PALMTEXT\n");
    EXPECT_EQ(text.Length(), 0);
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
    text.Seek(5);
    EXPECT_EQ(text.Tell(), 0);
    text.Suspend();
    text.Resume();
    EXPECT_EQ(text.ReadLine(nullptr, -1), nullptr);
    EXPECT_STREQ(text.m_path, path.c_str());
}

std::string SetBe32(std::string db, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        db[at + i] = (char)(v >> (24 - 8 * i));
    return db;
}

// Every malformed database reads as some text that ends: lines come to an
// end, seeks anywhere return, and all bytes stay inside the buffers (the
// suite runs under the address sanitizer as well).
TEST(PalmText, MalformedDatabasesReadAsShorterText) {
    std::string body;
    for (int i = 0; i < 2000; ++i)
        body += "word" + std::to_string(i) + (i % 9 ? " " : "\n");
    std::string good = PalmBook(body, bookfix::PALM_ENCODED, 4096);
    std::string stored = PalmBook(body, bookfix::PALM_STORED, 4096);
    const size_t list = PALM_HEADER_SIZE;  // first list entry
    const int records = 1 + ((int)body.size() + 4095) / 4096;
    const uint32_t rec0 = 78 + 8 * records + 2;
    ASSERT_EQ(records, 6);

    std::string big(PALM_RAW_MAX + 500, 'r');
    std::string expand = "a";
    for (int i = 0; i < 2000; ++i)
        expand += "\x80\x0F";

    struct Case {
        const char* name;
        std::string db;
        std::string prefix;  // the text must start with this
        int length;          // expected Length, -1: not checked
    } cases[] = {
        {"empty file", "", "", 0},
        {"short header", good.substr(0, 40), "", 0},
        {"no records", PalmDatabase({}, 2, 0).substr(0, 78), "", 0},
        {"count larger than list", good.substr(0, 78 + 8 * 2), "", 0},
        {"count larger than file", SetBe32(good, 74, 0x0000FFFF), "", -1},
        {"offset beyond file", SetBe32(good, list + 8 * 2, 0x7FFFFFFF), body.substr(0, 4096), -1},
        {"offset beyond 2^31", SetBe32(good, list + 8 * 2, 0x80000010), body.substr(0, 4096), -1},
        {"decreasing offset", SetBe32(good, list + 8 * 3, rec0), body.substr(0, 8192), -1},
        {"record 0 beyond file", SetBe32(good, list, 0xFFFFFFF0), "", 0},
        {"record 0 too short", SetBe32(PalmDatabase({"xyz"}, 2, 3), list + 8, 96 + 6), "", 0},
        {"text length beyond records", SetBe32(good, rec0 + 4, 1000000), body, 1000000},
        {"text length negative", SetBe32(good, rec0 + 4, 0xFFFFFFFF), body, INT32_MAX},
        {"truncated record", good.substr(0, good.size() - 700), "", -1},
        {"stored record too big", PalmDatabase({big}, 1, (uint32_t)big.size()),
         big.substr(0, PALM_RAW_MAX), -1},
        {"record decodes beyond slot", PalmDatabase({expand}, 2, 30000), std::string(12000, 'a'),
         -1},
        {"stored text, bad offsets", SetBe32(stored, list + 8 * 2, 3), body.substr(0, 4096), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PalmFile file(c.db);
        testing::internal::CaptureStderr();
        PalmText text(file.path.c_str());
        std::vector<bookfix::Line> lines = ReadAll(&text, PALM_LINE_BUFFER_SIZE, 100000);
        EXPECT_LT(lines.size(), 100000u);
        std::string got = Joined(lines);
        EXPECT_EQ(got.substr(0, c.prefix.size()), c.prefix);
        EXPECT_LE(got.size(), (size_t)text.Length());
        if (c.length >= 0) {
            EXPECT_EQ(text.Length(), c.length);
        }
        for (int pos : {0, 1, 4095, 4096, 5000, 9000, 12287, 20000, 999999}) {
            text.Seek(pos);
            EXPECT_TRUE(text.Tell() == pos || text.Tell() == text.Length()) << pos;
            text.ReadLine(nullptr, -1);
        }
        testing::internal::GetCapturedStderr();
    }
}

TEST(PalmText, DecreasingOffsetEndsTextBeforeThatRecord) {
    std::string body = "aaaa\nbbbb\ncccc\n";
    std::string db = PalmBook(body, bookfix::PALM_STORED, 5);
    db = SetBe32(db, PALM_HEADER_SIZE + 8 * 3, 80);  // record 3 points back into the list
    PalmFile file(db);
    testing::internal::CaptureStderr();
    PalmText text(file.path.c_str());
    EXPECT_EQ(text.m_recordCount, 3);
    std::string got = Joined(ReadAll(&text, PALM_LINE_BUFFER_SIZE));
    testing::internal::GetCapturedStderr();
    // Record 2 now runs to the end of the file, so it holds record 3 too.
    EXPECT_EQ(got.substr(0, 10), "aaaa\nbbbb\n");
}

}  // namespace

// Stored bytes come from a window of PALM_WINDOW_SIZE file bytes. A book
// several windows long, read far from where it was read before (backwards
// too), gives the text; after Suspend the window is let go, so a file
// changed meanwhile is read as it is now.
TEST(PalmText, RecordsAcrossWindowsAndAfterResume) {
    std::string body, changed;
    for (int i = 0; body.size() < 5 * (size_t)PALM_WINDOW_SIZE; ++i)
        body += "line " + std::to_string(i) + " of the stored book\n";
    changed = body;
    for (char& c : changed)
        if (c == 'o') c = '0';
    PalmFile file(PalmBook(body, bookfix::PALM_STORED, 4096));
    PalmText text(file.path.c_str());
    auto lineAt = [](const std::string& s, size_t pos) {
        return s.substr(pos, s.find('\n', pos) + 1 - pos);
    };
    std::vector<size_t> positions;
    for (size_t back = 10; back < body.size(); back += 37001)
        positions.push_back(body.size() - back);
    positions.push_back(3);
    positions.push_back(body.size() / 2);
    testing::internal::CaptureStderr();
    for (size_t pos : positions) {
        text.Seek((int)pos);
        ASSERT_EQ(text.Tell(), (int)pos);
        const char* line = text.ReadLine(nullptr, -1);
        ASSERT_NE(line, nullptr) << pos;
        EXPECT_EQ(std::string(line), lineAt(body, pos)) << pos;
    }
    text.Suspend();
    ASSERT_TRUE(WriteFile(file.path, PalmBook(changed, bookfix::PALM_STORED, 4096)));
    text.Resume();
    // Records away from the three the cache holds.
    for (size_t pos : {body.size() / 2 + 9000, body.size() - 50000}) {
        text.Seek((int)pos);
        const char* line = text.ReadLine(nullptr, -1);
        ASSERT_NE(line, nullptr) << pos;
        EXPECT_EQ(std::string(line), lineAt(changed, pos)) << pos;
    }
    testing::internal::GetCapturedStderr();
}

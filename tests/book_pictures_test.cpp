// The "PICS" chunk of a container book: written after TEXT, its table read
// without the pictures, each picture's bytes read alone, and every table
// that leaves its bounds refused while the book still opens.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "book/book.h"
#include "book/book_pack.h"
#include "book/book_pictures.h"
#include "book_fixtures.h"
#include "test_support.h"

namespace {

BookPictures Sample() {
    BookPictures pictures;
    pictures.pictures.push_back({PICTURE_PNG, 40, 30, std::string("\x89PNG", 4) + "one"});
    pictures.pictures.push_back({PICTURE_JPEG, 2000, 1000, std::string(5000, 'j')});
    pictures.pictures.push_back({PICTURE_WEBP, 1, 1, "w"});
    pictures.cover = 1;
    return pictures;
}

bool Write(const std::string& path, const std::string& text, const BookPictures* pictures) {
    ContainerExtras extras;
    extras.pictures = pictures;
    std::string error;
    return WriteContainerBook(path.c_str(), "Pictures", text, &error, &extras);
}

TEST(PicturesChunk, TravelsAfterTheTextAndReadsBackEntryByEntry) {
    TempDir dir;
    std::string path = dir.File("pictures.qbk"), fault;
    BookPictures pictures = Sample();
    ASSERT_TRUE(Write(path, "text\n", &pictures));
    PictureTable table;
    ASSERT_EQ(ReadPictureTable(path.c_str(), &table, &fault), PICTURES_READ) << fault;
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.cover, 1);
    for (size_t i = 0; i < 3; i++) {
        const PictureEntry& entry = table.entries[i];
        EXPECT_EQ(entry.format, pictures.pictures[i].format);
        EXPECT_EQ(entry.width, pictures.pictures[i].width);
        EXPECT_EQ(entry.height, pictures.pictures[i].height);
        std::string bytes;
        ASSERT_TRUE(ReadPictureBytes(path.c_str(), entry, &bytes));
        EXPECT_EQ(bytes, pictures.pictures[i].bytes);
    }
    // The book is still a book of that text for every reader.
    Book book(path.c_str());
    ASSERT_TRUE(book.Ok());
    ITextStream* stream = book.OpenStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(bookfix::Joined(bookfix::ReadAll(stream)), "text\n");
    delete stream;
    // All of them at once, for packing again.
    BookPictures back;
    ASSERT_EQ(ReadBookPictures(path.c_str(), &back, &fault), PICTURES_READ);
    ASSERT_EQ(back.pictures.size(), 3u);
    EXPECT_EQ(back.pictures[1].bytes, pictures.pictures[1].bytes);
    EXPECT_EQ(back.cover, 1);

    // Without pictures the book is the one written before pictures existed.
    std::string plain = dir.File("plain.qbk"), bare = dir.File("bare.qbk");
    BookPictures none;
    ASSERT_TRUE(Write(plain, "text\n", &none));
    ASSERT_TRUE(Write(bare, "text\n", nullptr));
    EXPECT_EQ(ReadFileOr(plain), ReadFileOr(bare));
    EXPECT_EQ(ReadPictureTable(bare.c_str(), &table, &fault), PICTURES_NONE);
    EXPECT_TRUE(table.entries.empty());
}

// The table as EncodePictures writes it, changed at one field.
std::string TableWith(size_t at, uint32_t value) {
    std::string data = EncodePictures(Sample());
    for (int i = 0; i < 4; i++) data[at + i] = (char)(value >> (8 * i));
    return data;
}

TEST(PicturesChunk, TablesThatLeaveTheirBoundsAreRefused) {
    const size_t entry = PICTURE_TABLE_HEADER;  // the first entry
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"more pictures than the bound", TableWith(0, PICTURES_MAX + 1)},
        {"more entries than the chunk holds", TableWith(0, 400)},
        {"a cover that is no picture", TableWith(4, 3)},
        {"a cover below -1", TableWith(4, (uint32_t)-2)},
        {"an unknown format", TableWith(entry, 9)},
        {"a width of 0", TableWith(entry + 4, 0)},
        {"a height past the bound", TableWith(entry + 8, PICTURE_SIDE_MAX + 1)},
        {"bytes inside the table", TableWith(entry + 12, 4)},
        {"bytes past the chunk's end", TableWith(entry + 16, 1u << 20)},
        {"a length that wraps", TableWith(entry + 16, 0xFFFFFFF0u)},
        {"an unknown encoding", TableWith(entry, 0x0201)},
        {"a stored file whose size is not its length", TableWith(entry + 20, 3)},
        {"a deflated file of no size", [] {
             std::string d = TableWith(entry, 0x0101);
             for (int i = 0; i < 4; i++) d[entry + 20 + i] = 0;
             return d;
         }()},
        {"a deflated file past the bound", [] {
             std::string d = TableWith(entry, 0x0101);
             uint32_t v = PICTURE_BYTES_MAX + 1;
             for (int i = 0; i < 4; i++) d[entry + 20 + i] = (char)(v >> (8 * i));
             return d;
         }()},
        {"a cut header", std::string("\x01\x00\x00", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureTable table;
        std::string fault;
        EXPECT_FALSE(DecodePictureTable((const uint8_t*)c.data.data(), c.data.size(),
                                        (uint32_t)c.data.size(), 100, &table, &fault));
        EXPECT_TRUE(table.entries.empty());
        EXPECT_FALSE(fault.empty());
    }
    // The sample itself reads, its offsets counted from the chunk's start.
    std::string data = EncodePictures(Sample());
    PictureTable table;
    std::string fault;
    ASSERT_TRUE(DecodePictureTable((const uint8_t*)data.data(), data.size(), (uint32_t)data.size(),
                                   100, &table, &fault)) << fault;
    EXPECT_EQ(table.entries[0].offset, 100 + PICTURE_TABLE_HEADER + 3 * PICTURE_ENTRY_SIZE);
}

// The raw deflate stream of bytes, as a ZIP archive holds a file.
std::string Deflated(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = (Bytef*)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// A picture kept deflated is read back inflated, and only when it inflates
// to exactly the size its entry gives.
TEST(PicturesChunk, DeflatedPicturesInflateToTheirSize) {
    TempDir dir;
    std::string path = dir.File("deflated.qbk"), fault;
    std::string file(3000, 'p');
    BookPictures pictures = Sample();
    BookPicture picture = pictures.pictures[1];
    picture.bytes = Deflated(file);
    picture.deflated = true;
    picture.size = (uint32_t)file.size();
    pictures.pictures[1] = picture;
    BookPicture wrong = picture;
    wrong.size = (uint32_t)file.size() - 1;
    pictures.pictures.push_back(wrong);
    BookPicture cut = picture;
    cut.bytes.resize(cut.bytes.size() / 2);
    pictures.pictures.push_back(cut);
    ASSERT_TRUE(Write(path, "text\n", &pictures));
    PictureTable table;
    ASSERT_EQ(ReadPictureTable(path.c_str(), &table, &fault), PICTURES_READ) << fault;
    ASSERT_EQ(table.entries.size(), 5u);
    EXPECT_TRUE(table.entries[1].deflated);
    EXPECT_EQ(table.entries[1].length, picture.bytes.size());
    std::string back;
    ASSERT_TRUE(ReadPictureBytes(path.c_str(), table.entries[1], &back));
    EXPECT_EQ(back, file);
    EXPECT_FALSE(ReadPictureBytes(path.c_str(), table.entries[3], &back));
    EXPECT_FALSE(ReadPictureBytes(path.c_str(), table.entries[4], &back));
    EXPECT_TRUE(back.empty());
    // Packed again, a deflated picture stays as it was stored.
    BookPictures again;
    ASSERT_EQ(ReadBookPictures(path.c_str(), &again, &fault), PICTURES_READ);
    EXPECT_EQ(again.pictures[1].bytes, picture.bytes);
    EXPECT_TRUE(again.pictures[1].deflated);
    EXPECT_EQ(again.pictures[1].size, file.size());
    std::string prefix;
    EXPECT_TRUE(InflatePrefix(picture.bytes, 100, &prefix));
    EXPECT_EQ(prefix, file.substr(0, 100));
}

// A damaged chunk in a written book: the pictures are refused, the text
// opens as before, and a picture whose bytes are gone reads as none.
TEST(PicturesChunk, ADamagedChunkLeavesTheBookReadable) {
    TempDir dir;
    std::string path = dir.File("bad.qbk"), fault;
    BookPictures pictures = Sample();
    ASSERT_TRUE(Write(path, "text\n", &pictures));
    std::string bytes = ReadFileOr(path);
    size_t pics = bytes.find("PICS");
    ASSERT_NE(pics, std::string::npos);
    std::string damaged = bytes;
    damaged[pics + 8 + 4] = 7;  // the cover
    ASSERT_TRUE(WriteFile(path, damaged));
    PictureTable table;
    EXPECT_EQ(ReadPictureTable(path.c_str(), &table, &fault), PICTURES_DAMAGED);
    EXPECT_NE(fault.find("cover"), std::string::npos) << fault;
    Book book(path.c_str());
    EXPECT_TRUE(book.Ok());

    ASSERT_TRUE(WriteFile(path, bytes));
    ASSERT_EQ(ReadPictureTable(path.c_str(), &table, &fault), PICTURES_READ);
    ASSERT_TRUE(WriteFile(path, bytes.substr(0, bytes.size() - 10)));
    std::string back;
    EXPECT_FALSE(ReadPictureBytes(path.c_str(), table.entries[2], &back));
    EXPECT_TRUE(back.empty());
}

}  // namespace

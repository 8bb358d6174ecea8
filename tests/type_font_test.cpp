// Font files: section layout, diagnostics, rejection of malformed images,
// path composition, loading files and filling the twelve slots.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "type/type.h"
#include "type_fixture.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

const uint8_t* Data(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string Format(const char* format, const void* p) {
    char buf[64];
    snprintf(buf, sizeof buf, format, p);
    return buf;
}

std::string Hex(const void* p) {
    char buf[32];
    snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// Keeps an image alive for as long as the font laid over it.
const std::string& Keep(const std::string& bytes) {
    static std::vector<std::string*> kept;
    kept.push_back(new std::string(bytes));
    return *kept.back();
}

TEST(MakeFont, TableWithNoValuesIsNullAndBitmapStartsAtTwelve) {
    FontImage f = CellFont(65, 2, 3);
    f.flags |= FONT_TABLE;
    const std::string& bytes = Keep(f.Bytes());
    CaptureStderr();
    Font* font = MakeFont(Data(bytes), bytes.size(), "t");
    GetCapturedStderr();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->table, nullptr);
    EXPECT_EQ(font->bitmap, Data(bytes) + 12);
}

TEST(MakeFont, TableValuesStayInTheImage) {
    FontImage f = CellFont(65, 2, 3);
    f.flags |= FONT_TABLE;
    f.table = {7, 8, 9};  // N = 2
    const std::string& bytes = Keep(f.Bytes());
    CaptureStderr();
    Font* font = MakeFont(Data(bytes), bytes.size(), "t");
    GetCapturedStderr();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(static_cast<const void*>(font->table), Data(bytes) + 10);
    EXPECT_EQ(font->table[0], 7);
    EXPECT_EQ(font->table[2], 9);
    EXPECT_EQ(font->bitmap, Data(bytes) + 8 + 2 * 2 + 4);
}

TEST(MakeFont, OddBitmapIsFollowedByOneFillerByte) {
    FontImage f = StripFont({50, 51}, 'A', 7);  // 7 rows of 101 bytes
    ASSERT_EQ(f.stride, 101);
    const std::string& bytes = Keep(f.Bytes());
    CaptureStderr();
    Font* font = MakeFont(Data(bytes), bytes.size(), "odd");
    std::string err = GetCapturedStderr();
    ASSERT_NE(font, nullptr) << err;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(font->offsets), font->bitmap + 708);
    EXPECT_EQ(font->offsets[1], 50);
    EXPECT_EQ(font->offsets[2], 101);
}

TEST(MakeFont, TwoRunsMakeATableOfTwentyFourBytes) {
    FontImage f = StripFont({1, 2, 3, 4, 5});
    f.flags |= FONT_SEQUENCES;
    f.runs = {{65, 67}, {0x2013, 0x2014}};
    const std::string& bytes = Keep(f.Bytes());
    CaptureStderr();
    Font* font = MakeFont(Data(bytes), bytes.size(), "ab");
    std::string err = GetCapturedStderr();
    ASSERT_NE(font, nullptr) << err;
    const uint8_t* sequencesAt = font->bitmap + f.bitmap.size() + f.bitmap.size() % 2;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(font->offsets), sequencesAt + 24);
    EXPECT_EQ(font->glyphCount, 5);
    // The runs are a copy of their own, terminating pair included.
    ASSERT_NE(font->sequences, nullptr);
    EXPECT_FALSE(reinterpret_cast<const uint8_t*>(font->sequences) >= Data(bytes) &&
                 reinterpret_cast<const uint8_t*>(font->sequences) < Data(bytes) + bytes.size());
    const int32_t expected[6] = {65, 67, 0x2013, 0x2014, -1, 0};
    EXPECT_EQ(memcmp(font->sequences, expected, sizeof expected), 0);

    // The diagnostic lines, exactly.
    size_t recordBytes = sizeof(Font) + 4;  // "ab" and its zero, padded to even
    std::string lines = "FONT " + Format("%p", font) + " " + std::to_string(recordBytes) + "\n" +
                        "sequences at " + Hex(sequencesAt) + "\n" + "offsets at " +
                        Hex(sequencesAt + 24) + "\n";
    EXPECT_EQ(err, lines);
}

TEST(MakeFont, NameIsStoredBehindTheRecordPaddedToEven) {
    struct Case {
        const char* name;
        size_t storage;
    } cases[] = {{"", 2}, {"a", 2}, {"ab", 4}, {"abc", 4}, {"arial14.font", 14}};
    const std::string& bytes = Keep(CellFont(65, 1, 2).Bytes());
    for (const Case& c : cases) {
        CaptureStderr();
        Font* font = MakeFont(Data(bytes), bytes.size(), c.name);
        std::string err = GetCapturedStderr();
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(font->name, c.name);
        EXPECT_EQ(font->name, reinterpret_cast<const char*>(font + 1));
        std::string first =
            "FONT " + Format("%p", font) + " " + std::to_string(sizeof(Font) + c.storage) + "\n";
        EXPECT_EQ(err.substr(0, first.size()), first) << c.name;
        EXPECT_EQ(err.find("sequences"), std::string::npos);
        EXPECT_NE(err.find("offsets at "), std::string::npos);  // printed for every font
    }
}

TEST(MakeFont, AcceptsWhatTheFormatAllows) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
        int glyphs;
    } cases[] = {
        {"odd bitmap last, filler left out",
         [] {
             FontImage f = CellFont(65, 3, 1, 3);  // 3 x 3 bytes
             f.filler = false;
             return f.Bytes();
         },
         3},
        {"glyphs of width 0",
         [] {
             return StripFont({0, 0, 2}).Bytes();
         },
         3},
        {"cells filling the row exactly", [] { return CellFont(32, 95, 5, 8).Bytes(); }, 95},
        {"sequences in a fixed-cell font",
         [] {
             FontImage f = CellFont(65, 2, 3);
             f.flags |= FONT_SEQUENCES;
             f.runs = {{1000, 2000}};
             return f.Bytes();
         },
         2},
    };
    for (const Case& c : cases) {
        const std::string& bytes = Keep(c.make());
        CaptureStderr();
        Font* font = MakeFont(Data(bytes), bytes.size(), "ok");
        std::string err = GetCapturedStderr();
        ASSERT_NE(font, nullptr) << c.what << ": " << err;
        EXPECT_EQ(font->glyphCount, c.glyphs) << c.what;
    }
}

// Each class of damaged file, as a small image; all are refused with a reason.
TEST(MakeFont, RejectsMalformedImages) {
    auto strip = [] { return StripFont({2, 3, 4}); };
    auto sequenced = [] {
        FontImage f = StripFont({2, 3, 4});
        f.flags |= FONT_SEQUENCES;
        f.runs = {{65, 66}, {200, 200}};
        return f;
    };
    auto cut = [](std::string s, size_t n) { return s.substr(0, s.size() - n); };
    struct Case {
        const char* what;
        std::function<std::string()> make;
        const char* reason;
    } cases[] = {
        {"empty file", [] { return std::string(); }, "shorter than its header"},
        {"header cut short", [] { return std::string("\0\0\x20\x7F\x05\x08\xE0", 7); },
         "shorter than its header"},
        {"table count past the end",
         [] {
             FontImage f = CellFont(65, 2, 3);
             f.flags |= FONT_TABLE;
             f.table = {1, 2};
             std::string s = f.Bytes();
             s[8] = '\x30';  // N = 48
             return s;
         },
         "table runs past"},
        {"table count alone, cut",
         [] { return std::string("\x04\0\x41\x42\x01\x01\x01\0\x05", 9); }, "table runs past"},
        {"bitmap cut short", [&] { return cut(CellFont(65, 4, 3).Bytes(), 1); },
         "bitmap runs past"},
        {"height x stride larger than the file",
         [] {
             std::string s = CellFont(65, 4, 3).Bytes();
             s[5] = '\xFF';
             s[6] = '\xFF';
             s[7] = '\xFF';
             return s;
         },
         "bitmap runs past"},
        {"sequences without terminator",
         [&] {
             FontImage f = sequenced();
             f.flags &= ~FONT_OFFSETS;
             f.offsets.clear();
             return cut(f.Bytes(), 8);
         },
         "no terminator"},
        {"terminator cut in half", [&] { return cut(sequenced().Bytes(), 2 * 4 + 4); },
         "no terminator"},
        {"run with first above last",
         [&] {
             FontImage f = sequenced();
             f.runs = {{70, 65}};
             return f.Bytes();
         },
         "ends before it starts"},
        {"run with a negative last",
         [&] {
             FontImage f = sequenced();
             f.runs = {{65, -3}};
             return f.Bytes();
         },
         "ends before it starts"},
        {"runs naming more glyphs than fit in 32 bits",
         [&] {
             FontImage f = sequenced();
             f.runs = {{0, 0x7FFFFFFF}, {0, 0x7FFFFFFF}};
             return f.Bytes();
         },
         "too many glyphs"},
        {"glyph count beyond the offsets", [&] { return cut(strip().Bytes(), 2); },
         "beyond the offsets"},
        {"runs beyond the offsets",
         [&] {
             FontImage f = sequenced();
             f.runs = {{65, 90}};
             return f.Bytes();
         },
         "beyond the offsets"},
        {"decreasing offsets",
         [&] {
             FontImage f = strip();
             f.offsets[2] = 1;
             return f.Bytes();
         },
         "offsets decrease"},
        {"offsets past the row",
         [&] {
             FontImage f = strip();
             f.offsets[3] = static_cast<uint16_t>(f.stride + 1);
             return f.Bytes();
         },
         "past the row"},
        {"character range reversed: firstChar above endChar",
         [] {
             FontImage f = CellFont(65, 2, 3);
             f.firstChar = 90;
             f.endChar = 80;
             return f.Bytes();
         },
         "ends before it starts"},
        {"character range empty in a fixed-cell font",
         [] {
             FontImage f = CellFont(65, 2, 3);
             f.endChar = f.firstChar;
             return f.Bytes();
         },
         "character range is empty"},
        {"proportional font without glyphs", [] { return StripFont({}).Bytes(); },
         "character range is empty"},
        {"fixed cells past the row",
         [] {
             FontImage f = CellFont(65, 10, 4);
             f.stride = 39;
             f.bitmap.resize(f.height * 39);
             return f.Bytes();
         },
         "cells run past the row"},
    };
    for (const Case& c : cases) {
        const std::string& bytes = Keep(c.make());
        CaptureStderr();
        Font* font = MakeFont(Data(bytes), bytes.size(), "bad.font");
        std::string err = GetCapturedStderr();
        EXPECT_EQ(font, nullptr) << c.what;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(err.find("FONT 0"), std::string::npos) << c.what << ": no record was built";
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": one line";
    }
}

TEST(MakeFont, RejectsTablesAtAnOddAddress) {
    std::string bytes = " " + StripFont({2, 3}).Bytes();
    CaptureStderr();
    Font* font = MakeFont(Data(bytes) + 1, bytes.size() - 1, "odd");
    std::string err = GetCapturedStderr();
    EXPECT_EQ(font, nullptr);
    EXPECT_NE(err.find("even address"), std::string::npos);
}

// Whatever damaged image MakeFont accepts can be drawn without a read
// outside it: random changes to sound images, every accepted result drawn
// over a wide range of code points with the reads checked.
TEST(MakeFont, AcceptedDamagedImagesNeverReadOutside) {
    std::vector<std::string> seeds;
    seeds.push_back(CellFont(32, 20, 3).Bytes());
    seeds.push_back(StripFont({1, 0, 4, 2, 7}).Bytes());
    FontImage sequenced = StripFont({3, 1, 2, 5});
    sequenced.flags |= FONT_SEQUENCES | FONT_TABLE;
    sequenced.table = {1, 2, 3};
    sequenced.runs = {{40, 41}, {300, 301}};
    seeds.push_back(sequenced.Bytes());
    seeds.push_back(std::string(reinterpret_cast<const char*>(BuiltinFont), sizeof BuiltinFont));

    std::mt19937 random(1234);
    int accepted = 0, rejected = 0;
    for (int round = 0; round < 3000; round++) {
        std::string bytes = seeds[round % seeds.size()];
        int changes = 1 + random() % 4;
        for (int i = 0; i < changes; i++) {
            switch (random() % 4) {
                case 0:
                    bytes[random() % std::min<size_t>(bytes.size(), 12)] =
                        static_cast<char>(random());
                    break;
                case 1:
                    bytes[random() % bytes.size()] = static_cast<char>(random());
                    break;
                case 2:
                    bytes.resize(random() % (bytes.size() + 1));
                    break;
                default:
                    bytes.append(random() % 9, static_cast<char>(random()));
                    break;
            }
            if (bytes.empty()) break;
        }
        const std::string& image = Keep(bytes);
        CaptureStderr();
        Font* font = MakeFont(Data(image), image.size(), "fuzz");
        GetCapturedStderr();
        if (!font) {
            rejected++;
            continue;
        }
        accepted++;
        WriterSpy canvas;
        canvas.readFrom = Data(image);
        canvas.readTo = Data(image) + image.size();
        for (uint32_t cp = 0; cp < 400; cp++)
            DrawGlyph(0, 0, font, cp);
        ASSERT_EQ(canvas.readsOutside, 0) << "round " << round;
        if (font->offsets) {
            const uint8_t* end =
                reinterpret_cast<const uint8_t*>(font->offsets + font->glyphCount + 1);
            ASSERT_LE(end, canvas.readTo) << "round " << round;
        }
    }
    EXPECT_GT(accepted, 100);  // the mutations exercise both outcomes
    EXPECT_GT(rejected, 100);
}

class FontFiles : public testing::Test {
protected:
    FontFiles() : dir(true) { mkdir("fonts", 0755); }
    void Put(const std::string& path) { ASSERT_TRUE(WriteFile(path, StripFont({2, 3}).Bytes())); }
    TempDir dir;
};

TEST_F(FontFiles, LoadFontComposesThePath) {
    struct Case {
        const char* name;
        const char* directory;
        const char* path;
        const char* fontName;
    } cases[] = {
        {"arial14", "fonts/", "fonts/arial14.font", "arial14.font"},
        {"arial14", "fonts", "fonts/arial14.font", "arial14.font"},
        {"big.fnt", "fonts/", "fonts/big.fnt", "big.fnt"},
        {"v1.2", "fonts", "fonts/v1.2", "v1.2"},
        {"here", "", "here.font", "here.font"},  // empty directory: the working directory
    };
    Put("fonts/arial14.font");
    Put("fonts/big.fnt");
    Put("fonts/v1.2");
    Put("here.font");
    for (const Case& c : cases) {
        CaptureStdout();
        CaptureStderr();
        Font* font = LoadFont(c.name, c.directory);
        std::string out = GetCapturedStdout();
        std::string err = GetCapturedStderr();
        EXPECT_EQ(out, std::string(c.directory) + " " + c.name + " => " + c.path + "\n");
        ASSERT_NE(font, nullptr) << c.path << ": " << err;
        EXPECT_STREQ(font->name, c.fontName);
        EXPECT_NE(err.find(Format("FONT: %p\n", font)), std::string::npos) << err;
    }
}

TEST_F(FontFiles, PathsLongerThanTheBufferAreRefused) {
    // "fonts/" + name + ".font" plus the terminator: 127 characters fit.
    std::string fits(127 - 6 - 5, 'n');
    std::string tooLong = fits + "n";
    Put("fonts/" + fits + ".font");
    Put("fonts/" + tooLong + ".font");
    CaptureStdout();
    CaptureStderr();
    Font* loaded = LoadFont(fits.c_str(), "fonts");
    Font* refused = LoadFont(tooLong.c_str(), "fonts");
    std::string out = GetCapturedStdout();
    std::string err = GetCapturedStderr();
    EXPECT_NE(loaded, nullptr) << err;
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(err.find("Font path too long"), std::string::npos);
}

TEST_F(FontFiles, LoadFontFileFailuresReturnNull) {
    ASSERT_TRUE(WriteFile("fonts/short.font", std::string("\x01\x00\x41", 3)));
    ASSERT_TRUE(WriteFile("fonts/empty.font", ""));
    FontImage reversed = CellFont(65, 2, 3);
    reversed.firstChar = 90;
    reversed.endChar = 80;
    ASSERT_TRUE(WriteFile("fonts/reversed.font", reversed.Bytes()));
    // A FIFO named as a font has no writer: opening it must not wait for one.
    ASSERT_EQ(mkfifo("fonts/pipe.font", 0644), 0);
    const std::string nullLine = Format("FONT: %p\n", nullptr);
    struct Case {
        const char* path;
        const char* reason;
    } cases[] = {
        {"fonts/missing.font", nullptr},
        {"fonts", nullptr},  // a directory
        {"fonts/pipe.font", nullptr},
        {"fonts/short.font", "shorter than its header"},
        {"fonts/empty.font", "shorter than its header"},
        {"fonts/reversed.font", "Bad font reversed.font: character range ends before it starts\n"},
    };
    for (const Case& c : cases) {
        CaptureStderr();
        EXPECT_EQ(LoadFontFile(c.path), nullptr) << c.path;
        std::string err = GetCapturedStderr();
        EXPECT_EQ(err.substr(err.size() - nullLine.size()), nullLine) << c.path << ": " << err;
        if (c.reason) {
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        }
    }
}

TEST_F(FontFiles, LoadFontFileKeepsTheWholeFileAsImage) {
    std::string bytes = StripFont({2, 3}).Bytes();
    ASSERT_TRUE(WriteFile("plain.font", bytes));
    CaptureStderr();
    Font* font = LoadFontFile("plain.font");
    GetCapturedStderr();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->name, "plain.font");  // no "/" in the path: the whole path
    EXPECT_EQ(memcmp(font->bitmap - 8, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(font->offsets[2], 5);
}

// The image is the file's mapping: it holds the file's bytes after the file
// is gone, and a font loaded again and released leaves nothing behind.
TEST_F(FontFiles, AMappedFontOutlivesItsFileAndCanBeReleased) {
    std::string bytes = StripFont({2, 3, 4}).Bytes();
    ASSERT_TRUE(WriteFile("fonts/mapped.font", bytes));
    CaptureStderr();
    Font* font = LoadFontFile("fonts/mapped.font");
    Font* again = LoadFontFile("fonts/mapped.font");
    GetCapturedStderr();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(font->bitmap, again->bitmap);  // each load has its own image
    ASSERT_EQ(unlink("fonts/mapped.font"), 0);
    EXPECT_EQ(memcmp(font->bitmap - 8, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(font->offsets[3], 9);
    ReleaseFontFile(again, bytes.size());
    EXPECT_EQ(memcmp(font->bitmap - 8, bytes.data(), bytes.size()), 0);
    ReleaseFontFile(font, bytes.size());
    ReleaseFontFile(BuiltinFontRecord(), BUILTIN_FONT_SIZE);  // left alone
    EXPECT_EQ(BuiltinFontRecord()->bitmap[0], BuiltinFont[8]);
}

// A file is checked in a copy of its header and tables, not over its
// mapping: whatever MakeFont makes of the bytes, LoadFontFile makes of the
// file, refusals and their reasons included. Every cut of fonts with each
// section (table, odd bitmap with its filler, sequences, offsets) and a
// few damaged ones cross each boundary the check has.
TEST_F(FontFiles, LoadingAFileDecidesAsMakeFontOnItsBytes) {
    FontImage tabled = StripFont({3, 2, 4}, 'A', 3);
    tabled.flags |= FONT_TABLE | FONT_SEQUENCES;
    tabled.table = {1, 2, 3};
    tabled.runs = {{65, 66}, {0x410, 0x410}};
    FontImage odd = StripFont({1, 2}, 'a', 3);  // 9 bitmap bytes and the filler
    FontImage even = StripFont({2, 2}, 'A', 3);  // offsets right behind the bitmap
    even.flags |= FONT_SEQUENCES;
    even.runs = {{65, 66}};
    FontImage cells = CellFont(65, 3, 2);
    FontImage backwards = tabled;
    backwards.offsets[2] = 1;
    FontImage unended = tabled;
    unended.flags &= ~FONT_OFFSETS;
    unended.offsets.clear();
    std::vector<std::string> images;
    for (const FontImage& f : {tabled, odd, even, cells, backwards}) {
        std::string bytes = f.Bytes();
        for (size_t cut = 0; cut <= bytes.size(); cut++) images.push_back(bytes.substr(0, cut));
    }
    std::string longTable = tabled.Bytes();
    longTable[8] = '\xFF';  // a table count beyond the file
    images.push_back(longTable);
    std::string unterminated = unended.Bytes();
    images.push_back(unterminated.substr(0, unterminated.size() - 8));
    for (const std::string& bytes : images) {
        SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
        ASSERT_TRUE(WriteFile("fonts/cut.font", bytes));
        std::vector<uint8_t> image(bytes.begin(), bytes.end());
        image.push_back(0);  // room for an empty image's pointer
        CaptureStderr();
        Font* made = MakeFont(image.data(), bytes.size(), "cut.font");
        std::string madeErr = GetCapturedStderr();
        CaptureStderr();
        Font* loaded = LoadFontFile("fonts/cut.font");
        std::string loadedErr = GetCapturedStderr();
        ASSERT_EQ(made == nullptr, loaded == nullptr) << madeErr << loadedErr;
        if (!made) {
            EXPECT_EQ(madeErr + Format("FONT: %p\n", nullptr), loadedErr);
            continue;
        }
        EXPECT_EQ(made->glyphCount, loaded->glyphCount);
        EXPECT_EQ(made->stride, loaded->stride);
        EXPECT_EQ(memcmp(made->bitmap, loaded->bitmap, made->height * made->stride), 0);
        ASSERT_EQ(!made->offsets, !loaded->offsets);
        if (made->offsets) {
            for (int32_t g = 0; g <= made->glyphCount; g++) {
                EXPECT_EQ(made->offsets[g], loaded->offsets[g]) << g;
            }
        }
        ReleaseFontFile(loaded, bytes.size());
        free(const_cast<int32_t*>(made->sequences));
        free(made);
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

TEST_F(FontFiles, SlotsLoadInOrderAndFallBackToTheBuiltinFont) {
    const char* names[FONT_SLOT_COUNT] = {"n0", "i0", "b0", "f0", "n1", "i1",
                                          "b1", "f1", "n2", "i2", "b2", "f2"};
    for (const char* name : names) {
        if (strcmp(name, "i1") != 0) Put(std::string("fonts/") + name + ".font");
    }
    FontSlots slots;
    CaptureStdout();
    CaptureStderr();
    LoadFontSlots(slots, names, "fonts");
    std::string out = GetCapturedStdout();
    std::string err = GetCapturedStderr();

    const char* loadOrder[] = {"n0", "b0", "f0", "i0", "n1", "b1",
                               "f1", "i1", "n2", "b2", "f2", "i2"};
    std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 12u);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(lines[i],
                  std::string("fonts ") + loadOrder[i] + " => fonts/" + loadOrder[i] + ".font");
    }
    EXPECT_NE(err.find("Could not load font 5\n"), std::string::npos);
    EXPECT_EQ(err.find("Could not load font", err.find("Could not load font") + 1),
              std::string::npos);
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        ASSERT_NE(slots[slot], nullptr);
        if (slot == 5) {
            EXPECT_EQ(slots[slot], BuiltinFontRecord());
        } else {
            EXPECT_EQ(std::string(slots[slot]->name), std::string(names[slot]) + ".font");
        }
    }
}

// A font without characters is damaged: the built-in font takes its slot.
TEST_F(FontFiles, FontWithoutCharactersGivesItsSlotToTheBuiltinFont) {
    const char* names[FONT_SLOT_COUNT] = {"n0", "i0", "b0", "f0", "n1", "i1",
                                          "b1", "f1", "n2", "i2", "b2", "f2"};
    for (const char* name : names) Put(std::string("fonts/") + name + ".font");
    FontImage empty = CellFont(65, 2, 3);
    empty.endChar = empty.firstChar;
    ASSERT_TRUE(WriteFile("fonts/b1.font", empty.Bytes()));
    FontSlots slots;
    CaptureStdout();
    CaptureStderr();
    LoadFontSlots(slots, names, "fonts");
    GetCapturedStdout();
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Bad font b1.font: character range is empty\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Could not load font 6\n"), std::string::npos) << err;
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        ASSERT_NE(slots[slot], nullptr);
        if (slot == 6) {
            EXPECT_EQ(slots[slot], BuiltinFontRecord());
        } else {
            EXPECT_EQ(std::string(slots[slot]->name), std::string(names[slot]) + ".font");
        }
    }
}

TEST_F(FontFiles, AllFontsMissingGiveTwelveLinesAndOneSharedFont) {
    const char* names[FONT_SLOT_COUNT] = {"a", "b", "c", "d", "e", "f",
                                          "g", "h", "i", "j", "k", "l"};
    FontSlots slots;
    CaptureStdout();
    CaptureStderr();
    LoadFontSlots(slots, names, "nowhere");
    GetCapturedStdout();
    std::string err = GetCapturedStderr();
    std::string expected;
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        expected += "Could not load font " + std::to_string(slot) + "\n";
        EXPECT_EQ(slots[slot], BuiltinFontRecord());
    }
    std::string fallback;
    for (const std::string& line : Lines(err)) {
        if (line.rfind("Could not load font", 0) == 0) fallback += line + "\n";
    }
    EXPECT_EQ(fallback, expected);
    EXPECT_EQ(std::string(FONT_SLOT_KEYS[0]), "FONT0_NORM");
    EXPECT_EQ(std::string(FONT_SLOT_KEYS[7]), "FONT1_FIXED");
}

}  // namespace

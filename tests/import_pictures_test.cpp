// Pictures found by the converters: EPUB (img, svg image, the cover of
// EPUB 2 and EPUB 3), FB2 (binaries, the coverpage, titles as captions),
// an HTML book's own files, MOBI and AZW3 image records; a picture that
// cannot be shown keeps its bracketed description; the bounds of a book's
// pictures. Pictures are made here with the libraries' encoders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <string>
#include <vector>

#include "base/codes.h"
#include "image_encode.h"
#include "import/import.h"
#include "import/conversion_record.h"
#include "import/pictures.h"
#include "test_support.h"

namespace {

std::string Png(int32_t width, int32_t height) {
    return EncodePng(MakePixels(width, height, [](int32_t x, int32_t y) {
                         return 0xFF000000u | (uint32_t)(x * 7 % 256) << 16 | (uint32_t)(y % 256);
                     }),
                     PNG_RGBA8, false);
}

std::string Jpeg(int32_t width, int32_t height) {
    return EncodeJpeg(MakePixels(width, height, [](int32_t x, int32_t) { return 0xFF000000u | x; }),
                      80, false);
}

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    char path[] = "/tmp/quillo-zip-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    int code = 0;
    zip_t* archive = zip_open(path, ZIP_TRUNCATE, &code);
    for (const auto& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.second.data(), entry.second.size(), 0);
        zip_file_add(archive, entry.first.c_str(), source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    std::string bytes = ReadFileOr(path);
    remove(path);
    return bytes;
}

bool Import(const std::string& bytes, ImportedBook* book) {
    std::string error;
    bool ok = ImportBookData((const uint8_t*)bytes.data(), bytes.size(), IMPORT_NONE, book, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// The picture lines and captions of a text, one string each:
// "picture 0 A lamp", "cover 1", "caption The lamp".
std::vector<std::string> PictureLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t code = 0;
        while (code + 1 < line.size() && line[code] == '\x0B') {
            char c = line[code + 1];
            if (c == CC_PICTURE || c == CC_COVER) {
                lines.push_back((c == CC_PICTURE ? "picture " : "cover ") + line.substr(code + 2));
                break;
            }
            if (c == CC_CAPTION) {
                size_t body = code + 2;
                while (body + 1 < line.size() && line[body] == '\x0B') body += 2;
                lines.push_back("caption " + line.substr(body));
                break;
            }
            code += 2;
        }
    }
    return lines;
}

const char CONTAINER[] =
    "<?xml version='1.0'?><container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
    "<rootfiles><rootfile full-path='OPS/book.opf' media-type='application/oebps-package+xml'/>"
    "</rootfiles></container>";

std::string Opf(const std::string& meta, const std::string& coverProperties) {
    return "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='3.0'>"
           "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>Lamps</dc:title>" +
           meta +
           "</metadata><manifest>"
           "<item id='cov' href='cover.xhtml' media-type='application/xhtml+xml'/>"
           "<item id='c1' href='Text/c1.xhtml' media-type='application/xhtml+xml'/>"
           "<item id='cimg' href='Images/cover.jpg' media-type='image/jpeg'" +
           coverProperties +
           "/></manifest><spine><itemref idref='cov'/><itemref idref='c1'/></spine></package>";
}

const char CHAPTER[] =
    "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xlink='http://www.w3.org/1999/xlink'><body>"
    "<p>Before the lamp.</p>"
    "<figure><img src='../Images/lamp.png' alt='A lamp'/><figcaption>The <i>lamp</i> lit"
    "</figcaption></figure>"
    "<p>Words <img src='../Images/lamp.png' alt='again'/> after.</p>"
    "<svg><title>no text</title><image xlink:href='../Images/wide.png'/></svg>"
    "<p><img src='../Images/broken.png' alt='broken'/><img src='../Images/none.png' alt='gone'/>"
    "<img src='../../../outside.png' alt='outside'/><img src='data:image/png;base64,AAAA' alt='data'/>"
    "</p><figcaption>Not a caption</figcaption></body></html>";

// An EPUB's cover is its first page, whether EPUB 3 (cover-image) or EPUB 2
// (meta cover) names it; the cover document that shows it again adds
// nothing. Every other picture is a line of its own, one number per file.
TEST(EpubPictures, CoverFiguresCaptionsAndWhatCannotBeShown) {
    struct Case {
        const char* what;
        std::string meta, properties;
    } cases[] = {
        {"EPUB 3", "", " properties='cover-image'"},
        {"EPUB 2", "<meta name='cover' content='cimg'/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string zip = MakeZip({
            {"mimetype", "application/epub+zip"},
            {"META-INF/container.xml", CONTAINER},
            {"OPS/book.opf", Opf(c.meta, c.properties)},
            {"OPS/cover.xhtml", "<html><body><div><img src='Images/cover.jpg' alt='cover'/>"
                                "</div></body></html>"},
            {"OPS/Text/c1.xhtml", CHAPTER},
            {"OPS/Images/cover.jpg", Jpeg(60, 90)},
            {"OPS/Images/lamp.png", Png(40, 30)},
            {"OPS/Images/wide.png", Png(300, 20)},
            {"OPS/Images/broken.png", "\x89PNG\r\n\x1A\n not really"},
            {"outside.png", Png(5, 5)},
        });
        ImportedBook book;
        ASSERT_TRUE(Import(zip, &book));
        EXPECT_EQ(PictureLines(book.text),
                  (std::vector<std::string>{"cover 0", "picture 1 A lamp", "caption The \x02lamp \x01lit",
                                            "picture 1 again", "picture 2"}));
        ASSERT_EQ(book.pictures.pictures.size(), 3u);
        EXPECT_EQ(book.pictures.cover, 0);
        const BookPicture& cover = book.pictures.pictures[0];
        EXPECT_EQ(cover.format, PICTURE_JPEG);
        EXPECT_EQ(cover.width, 60);
        EXPECT_EQ(cover.height, 90);
        // Stored as found: the archive's deflate stream of the file.
        std::string file;
        ASSERT_TRUE(cover.deflated);
        ASSERT_TRUE(InflatePicture(cover.bytes, cover.size, &file));
        EXPECT_EQ(file, Jpeg(60, 90));
        EXPECT_EQ(book.pictures.pictures[1].format, PICTURE_PNG);
        EXPECT_EQ(book.pictures.pictures[2].width, 300);
        // The pictures that cannot be shown keep their descriptions, the
        // rest of the book as it was.
        for (const char* kept : {"[broken]", "[gone]", "[outside]", "[data]", "Before the lamp.",
                                 "\nWords\n", "\nafter.\n", "Not a caption\n"}) {
            EXPECT_NE(book.text.find(kept), std::string::npos) << kept;
        }
        EXPECT_EQ(book.text.find("no text"), std::string::npos);
        EXPECT_EQ(book.text.find("[cover]"), std::string::npos);
    }
}

// Base64 with padding, a line end after every 76 characters, as FB2
// writers put it.
std::string Base64(const std::string& bytes) {
    static const char* ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t v = 0;
        for (size_t k = 0; k < 3; k++) v = v << 8 | (k < n ? (uint8_t)bytes[i + k] : 0);
        for (size_t k = 0; k < 4; k++) out += k <= n ? ALPHABET[v >> (18 - 6 * k) & 63] : '=';
        if (i % 57 == 54) out += "\n";
    }
    return out;
}

// FB2 pictures come after the text that names them: the binaries are read
// in the first pass. The coverpage is the first page; an image's title is
// its caption; a missing or damaged binary keeps the description.
TEST(Fb2Pictures, BinariesCoverpageAndTitles) {
    std::string fb2 =
        "<?xml version='1.0' encoding='utf-8'?>"
        "<FictionBook xmlns='http://www.gribuser.ru/xml/fictionbook/2.0' "
        "xmlns:l='http://www.w3.org/1999/xlink'><description><title-info>"
        "<book-title>Lamps</book-title><coverpage><image l:href='#cover.png'/></coverpage>"
        "</title-info></description><body><section><p>Text first.</p>"
        "<image l:href='#lamp.jpg' title='The lamp'/><p>Then <image l:href='#cover.png'/> more.</p>"
        "<image l:href='#bad' alt='bad one'/><image l:href='#missing' title='not there'/>"
        "</section></body>"
        "<binary id='cover.png' content-type='image/png'>" + Base64(Png(20, 30)) + "</binary>"
        "<binary id='lamp.jpg' content-type='image/jpeg'>\n" + Base64(Jpeg(64, 48)) + "\n</binary>"
        "<binary id='bad' content-type='image/png'>@@@@</binary></FictionBook>";
    ImportedBook book;
    ASSERT_TRUE(Import(fb2, &book));
    EXPECT_EQ(PictureLines(book.text),
              (std::vector<std::string>{"cover 0", "picture 1 The lamp", "caption The lamp",
                                        "picture 0"}));
    ASSERT_EQ(book.pictures.pictures.size(), 2u);
    EXPECT_EQ(book.pictures.cover, 0);
    EXPECT_EQ(book.pictures.pictures[0].bytes, Png(20, 30));
    EXPECT_EQ(book.pictures.pictures[1].format, PICTURE_JPEG);
    EXPECT_EQ(book.pictures.pictures[1].width, 64);
    EXPECT_NE(book.text.find("[bad one]"), std::string::npos);
    EXPECT_NE(book.text.find("[not there]"), std::string::npos);
}

TEST(Base64Text, DecodesWithinItsBound) {
    struct Case {
        const char* text;
        size_t most;
        bool ok;
        const char* bytes;
    } cases[] = {
        {"TWFu", 10, true, "Man"},      {"TWE=", 10, true, "Ma"},
        {"TQ==", 10, true, "M"},        {"TW\nE", 10, true, "Ma"},
        {"TWFuTWFu", 5, false, ""},     {"TW!u", 10, false, ""},
        {"TQ==TQ", 10, false, ""},      {"", 10, true, ""},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        EXPECT_EQ(DecodeBase64(c.text, strlen(c.text), c.most, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

// An HTML book's pictures are its own files: relative paths inside its
// folder only, regular files only; anything else keeps its description.
TEST(HtmlPictures, OnlyFilesInsideTheBooksFolder) {
    TempDir dir;
    std::string folder = dir.File("book"), outside = dir.File("outside.png");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/img").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/dir.png").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(folder + "/img/lamp one.png", Png(8, 6)));
    ASSERT_TRUE(WriteFile(outside, Png(5, 5)));
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/link.png").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder + "/zero.png").c_str()), 0);
    std::string html = "<html><body><p>Start.</p>"
                       "<img src='img/lamp%20one.png' alt='shown'/>"
                       "<img src='./img/lamp one.png?x=1' alt='same'/>";
    for (const char* src : {"../outside.png", "img/../../outside.png", "%2e%2e/outside.png",
                            "link.png", "zero.png", "dir.png", "http://example.com/a.png",
                            "file:///etc/passwd"}) {
        html += std::string("<img src='") + src + "' alt='" + src + "'/>";
    }
    html += "<img src='" + outside + "' alt='absolute'/></body></html>";
    std::string path = folder + "/book.html";
    ASSERT_TRUE(WriteFile(path, html));
    ImportedBook book;
    std::string error;
    ASSERT_TRUE(ImportBookFile(path.c_str(), IMPORT_NONE, &book, &error)) << error;
    EXPECT_EQ(PictureLines(book.text), (std::vector<std::string>{"picture 0 shown", "picture 0 same"}));
    ASSERT_EQ(book.pictures.pictures.size(), 1u);
    EXPECT_EQ(book.pictures.pictures[0].width, 8);
    for (const char* kept : {"[../outside.png]", "[link.png]", "[zero.png]", "[dir.png]",
                             "[absolute]", "[file:///etc/passwd]"}) {
        EXPECT_NE(book.text.find(kept), std::string::npos) << kept;
    }
    // From bytes alone there is no folder: no picture is read.
    ImportedBook bytes;
    ASSERT_TRUE(Import(html, &bytes));
    EXPECT_TRUE(bytes.pictures.pictures.empty());
    EXPECT_NE(bytes.text.find("[shown]"), std::string::npos);
}

// The bounds of a book's pictures: a picture's bytes, their count and
// their total; each refusal is kept for its name.
TEST(PictureBounds, CountBytesAndTotal) {
    BookPictures out;
    PictureStore store(&out);
    std::string small = Png(2, 2);
    EXPECT_EQ(store.Add("a", std::string(small)), 0);
    EXPECT_EQ(store.Add("a", std::string()), 0);  // known by its name
    std::string large = small + std::string(PICTURE_BYTES_MAX + 1 - small.size(), '\0');
    EXPECT_EQ(store.Add("large", std::move(large)), -1);
    EXPECT_EQ(store.Add("large", std::string(small)), -1);  // refused once, for good
    EXPECT_EQ(store.Add("text", "not a picture"), -1);
    EXPECT_EQ(store.Add("huge", Png(PICTURE_SIDE_MAX + 1, 1)), -1);
    for (int i = 1; i < PICTURES_MAX; i++)
        ASSERT_EQ(store.Add("n" + std::to_string(i), std::string(small)), i);
    EXPECT_EQ(store.Add("one too many", std::string(small)), -1);
    EXPECT_EQ(store.Refused(), 4u);
    EXPECT_EQ(out.pictures.size(), (size_t)PICTURES_MAX);

    // The total: pictures of the largest size until the next would pass it.
    BookPictures full;
    PictureStore total(&full);
    std::string biggest = small + std::string(PICTURE_BYTES_MAX - small.size(), '\0');
    size_t fit = (size_t)(PICTURES_TOTAL_MAX / PICTURE_BYTES_MAX);
    for (size_t i = 0; i < fit; i++) ASSERT_EQ(total.Add(std::to_string(i), std::string(biggest)), (int)i);
    EXPECT_EQ(total.Add("past the total", std::move(biggest)), -1);
}

}  // namespace

namespace {

// MOBI and AZW3 made once with calibre from tests/import/fixtures/lamp/
// (cover.jpg and lamp.png drawn with ImageMagick: convert -size 60x90
// gradient:navy-gold; a 40 x 30 orange circle on a black foot):
//   pandoc lamp.md --epub-cover-image=cover.jpg -o lamp.epub
//   ebook-convert lamp.epub lamp.mobi --mobi-file-type old
//   ebook-convert lamp.epub lamp.azw3
// Their image records are the pictures, EXTH 201 names the cover; the
// markup names a picture as libmobi rebuilds it, "resource00001.jpg".
TEST(MobiPictures, ImageRecordsAndTheCoverOffset) {
    for (const char* name : {"lamp.mobi", "lamp.azw3"}) {
        SCOPED_TRACE(name);
        std::string bytes =
            ReadFileOr(std::string(QUILLO_SOURCE_DIR) + "/tests/import/fixtures/" + name);
        ImportedBook book;
        ASSERT_TRUE(Import(bytes, &book));
        std::vector<std::string> lines = PictureLines(book.text);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "cover 0");
        EXPECT_EQ(lines[1].substr(0, 9), "picture 1");
        ASSERT_EQ(book.pictures.pictures.size(), 2u);
        EXPECT_EQ(book.pictures.cover, 0);
        EXPECT_EQ(book.pictures.pictures[0].format, PICTURE_JPEG);
        EXPECT_EQ(book.pictures.pictures[0].width, 60);
        EXPECT_EQ(book.pictures.pictures[0].height, 90);
        // calibre keeps the PNG in the AZW3, a JPEG of it in the old MOBI.
        EXPECT_EQ(book.pictures.pictures[1].format, name[5] == 'm' ? PICTURE_JPEG : PICTURE_PNG);
        EXPECT_EQ(book.pictures.pictures[1].width, 40);
        EXPECT_EQ(book.pictures.pictures[1].height, 30);
        EXPECT_NE(book.text.find("After the lamp."), std::string::npos);
    }
}

}  // namespace

namespace {

// A conversion in its own process sends the pictures in a record of their
// own just before the book; the reader takes them only as that record is
// written, and nothing but the book after them.
TEST(PicturesRecord, CarriesThePicturesBeforeTheBook) {
    ImportedBook book;
    book.title = "T";
    book.text = "\x0B\x2B" "0\n";
    book.pictures.pictures.push_back({PICTURE_PNG, 2, 2, Png(2, 2), false, 0});
    book.pictures.pictures.push_back({PICTURE_JPEG, 9, 9, "deflated", true, 700});
    book.pictures.cover = 1;
    std::string pictures = PicturesRecord(book);
    std::string result = ResultRecordStart(true, book, "") + book.title + book.text;
    std::string progress = ProgressRecord(1, 2);
    auto read = [](const std::string& stream, ImportedBook* out) {
        ConversionRecordReader reader;
        bool ok = false;
        std::string error;
        return reader.Take(stream.data(), stream.size()) && reader.Finish(&ok, out, &error) && ok;
    };
    ImportedBook back;
    ASSERT_TRUE(read(progress + pictures + result, &back));
    ASSERT_EQ(back.pictures.pictures.size(), 2u);
    EXPECT_EQ(back.pictures.cover, 1);
    EXPECT_EQ(back.pictures.pictures[0].bytes, Png(2, 2));
    EXPECT_TRUE(back.pictures.pictures[1].deflated);
    EXPECT_EQ(back.pictures.pictures[1].size, 700u);
    EXPECT_EQ(back.text, book.text);
    EXPECT_TRUE(PicturesRecord(ImportedBook()).empty());

    std::string gap = pictures;
    gap[1] += 1;  // one byte more in the record than its pictures
    gap.push_back('x');
    // The first picture's bytes run to the record's end and the second's lie
    // inside them: the bytes end where the record does, but overlap.
    std::string overlapping = pictures;
    const size_t length = 5 + PICTURE_TABLE_HEADER + 16;  // the first entry's length
    uint32_t all = (uint32_t)(pictures.size() - 5 - PICTURE_TABLE_HEADER - 2 * PICTURE_ENTRY_SIZE);
    for (int i = 0; i < 4; i++) overlapping[length + i] = (char)(all >> (8 * i));
    overlapping[length + 4] = overlapping[length + 0];  // a stored file's size is its length
    for (int i = 1; i < 4; i++) overlapping[length + 4 + i] = overlapping[length + i];
    struct Case {
        const char* what;
        std::string stream;
    } refused[] = {
        {"twice", pictures + pictures + result},
        {"progress after them", pictures + progress + result},
        {"a refusal after them", pictures + ResultRecordStart(false, book, "no")},
        {"bytes between the pictures", gap + result},
        {"pictures that overlap", overlapping + result},
    };
    for (const Case& c : refused) {
        ImportedBook none;
        EXPECT_FALSE(read(c.stream, &none)) << c.what;
    }
}

}  // namespace

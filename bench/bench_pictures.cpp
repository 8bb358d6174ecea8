// The picture cases of the suite; scripts/bench puts them beside their
// targets in its "pictures" rows.
#include "bench_pictures.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/codes.h"
#include "bench_books.h"
#include "book/book_pack.h"
#include "image_encode.h"
#include "import/import.h"
#include "viewer/main_pictures.h"

namespace {

// A photograph's worth of detail for the JPEG coder: smooth gradients under
// grain that repeats nowhere, so that the file is as large as a photo's
// (800 x 600: 170 kB) and, as a photo's, does not deflate any smaller in
// the archive.
ImagePixels Photo(int32_t width, int32_t height) {
    return MakePixels(width, height, [](int32_t x, int32_t y) {
        uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        uint32_t n = h >> 27;
        uint32_t r = (x * 255 / 1600 + n) & 0xFF, g = (y * 255 / 1250 + 2 * n) & 0xFF;
        uint32_t b = ((x + y) * 255 / 2850) & 0xFF;
        return 0xFF000000u | r << 16 | g << 8 | b;
    });
}

// A converted container book: a paragraph, the picture, a paragraph.
const std::string& PhotoBook() {
    static std::string path;
    if (!path.empty()) return path;
    BookPictures pictures;
    BookPicture photo;
    photo.format = PICTURE_JPEG;
    photo.width = 1600;
    photo.height = 1250;
    photo.bytes = EncodeJpeg(Photo(photo.width, photo.height), 85, false);
    pictures.pictures.push_back(photo);
    ContainerExtras extras;
    extras.pictures = &pictures;
    extras.textCodes = TEXT_CODES_CONVERTED;
    std::string text = "The harbour at noon, as the ferry came in.\n\x0B\x2B" "0 the harbour\n"
                       "The ferry turned at the end of the pier.\n";
    path = WorkFile("photo.qbk");
    std::string error;
    if (!WriteContainerBook(path.c_str(), "Photo", text, &error, &extras)) path.clear();
    return path;
}

struct PhotoPage {
    OpenedBook open;
    BookPictureView view;

    bool Open(Display* display) {
        const std::string& path = PhotoBook();
        if (path.empty() || !open.Open(path.c_str(), DefaultFonts(), display)) return false;
        open.renderer->SetTextCodes(open.book->m_textCodes);
        OpenBookPictures(path.c_str(), open.book->m_textCodes, &view);
        LendPictureSizes(view, open.renderer);
        open.renderer->Relayout();
        open.PaginateAll();
        return view.sizes.size() == 1;
    }
    void Draw(Display* display) {
        open.DrawFrame(display, 1);
        SDL_LockSurface(display->m_surface);
        DrawPagePictures(&view, *open.renderer, display);
        SDL_UnlockSurface(display->m_surface);
    }
};

// The page with the photo, drawn as the reader first comes to it: the
// cache empty, so the picture is read, decoded and scaled.
void FirstDraw(benchmark::State& state) {
    Display* display = BenchDisplay();
    PhotoPage page;
    if (!page.Open(display)) {
        state.SkipWithError("the photo book does not open");
        return;
    }
    for (auto _ : state) {
        page.view.cache.Clear();
        page.Draw(display);
    }
    if (page.open.renderer->PagePictureCount() != 1) state.SkipWithError("no picture drawn");
}

// The same page turned back to: the scaled photo comes from the cache.
void TurnedBack(benchmark::State& state) {
    Display* display = BenchDisplay();
    PhotoPage page;
    if (!page.Open(display)) {
        state.SkipWithError("the photo book does not open");
        return;
    }
    page.Draw(display);
    for (auto _ : state) page.Draw(display);
    if (page.view.cache.Count() != 1) state.SkipWithError("the picture is not in the cache");
}

const int EPUB_PICTURES = 200;

std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string path = WorkFile("pictures.zip");
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) return "";
    for (const auto& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.second.data(), entry.second.size(), 0);
        zip_file_add(archive, entry.first.c_str(), source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    char buffer[65536];
    size_t got;
    while (file && (got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    if (file) fclose(file);
    remove(path.c_str());
    return bytes;
}

// An EPUB of EPUB_PICTURES chapters of some 4 kB of text, each with a
// photo of 800 x 600 (170 kB as JPEG) when withPictures; else the
// same chapters without their img elements and the archive without files.
const std::string& PictureEpub(bool withPictures) {
    static std::string epubs[2];
    std::string& epub = epubs[withPictures];
    if (!epub.empty()) return epub;
    std::vector<std::pair<std::string, std::string>> entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version='1.0'?><container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
         "<rootfiles><rootfile full-path='OPS/book.opf'/></rootfiles></container>"}};
    std::string manifest, spine, paragraph;
    for (int i = 0; i < 40; i++) paragraph += "The ferry came in past the harbour light. ";
    std::string photo = withPictures ? EncodeJpeg(Photo(800, 600), 85, false) : "";
    for (int i = 0; i < EPUB_PICTURES; i++) {
        std::string n = std::to_string(i);
        std::string body = "<h1>Chapter " + n + "</h1><p>" + paragraph + "</p>";
        if (withPictures) {
            body += "<figure><img src='p" + n + ".jpg' alt='photo " + n + "'/><figcaption>Photo " +
                    n + "</figcaption></figure>";
            photo[photo.size() / 2] = (char)i;  // each a file of its own
            entries.push_back({"OPS/p" + n + ".jpg", photo});
        }
        body += "<p>" + paragraph + "</p>";
        entries.push_back({"OPS/c" + n + ".xhtml", "<html xmlns='http://www.w3.org/1999/xhtml'><body>" +
                                                       body + "</body></html>"});
        manifest += "<item id='c" + n + "' href='c" + n + ".xhtml' media-type='application/xhtml+xml'/>";
        spine += "<itemref idref='c" + n + "'/>";
    }
    entries.push_back({"OPS/book.opf",
                       "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' "
                       "version='3.0'><metadata xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                       "<dc:title>Photos</dc:title></metadata><manifest>" +
                           manifest + "</manifest><spine>" + spine + "</spine></package>"});
    epub = Zip(entries);
    return epub;
}

void ConvertEpub(benchmark::State& state, bool withPictures) {
    const std::string& epub = PictureEpub(withPictures);
    size_t pictures = 0;
    for (auto _ : state) {
        ImportedBook book;
        std::string error;
        if (!ImportBookData((const uint8_t*)epub.data(), epub.size(), IMPORT_EPUB, &book, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        pictures = book.pictures.pictures.size();
    }
    if (pictures != (withPictures ? (size_t)EPUB_PICTURES : 0)) {
        state.SkipWithError("the pictures were not all kept");
    }
}

}  // namespace

void RegisterPictureBenchmarks() {
    benchmark::RegisterBenchmark("pictures/first_draw/2MP", FirstDraw)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("pictures/turned_back/2MP", TurnedBack)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("pictures/convert_epub/200", ConvertEpub, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("pictures/convert_epub/0", ConvertEpub, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

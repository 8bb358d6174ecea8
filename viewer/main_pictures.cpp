// Drawing a page's pictures through the picture layer and its cache.
#include "viewer/main_pictures.h"

#include <stdio.h>

#include "base/codes.h"

void OpenBookPictures(const char* path, uint32_t codes, BookPictureView* view) {
    view->path = path;
    view->table = PictureTable();
    view->sizes.clear();
    view->cache.Clear();
    view->failed.clear();
    if (!(codes & TEXT_CODES_CONVERTED)) return;
    std::string fault;
    if (ReadPictureTable(path, &view->table, &fault) == PICTURES_DAMAGED)
        fprintf(stderr, "%s: %s; its pictures are not shown\n", path, fault.c_str());
    for (const PictureEntry& entry : view->table.entries)
        view->sizes.push_back(PictureSize{entry.width, entry.height});
}

void LendPictureSizes(const BookPictureView& view, TextRenderer* renderer) {
    renderer->SetPictures(view.sizes.data(), (int32_t)view.sizes.size());
}

namespace {

// The picture number scaled to width x height: from the cache, else read
// from the book, decoded at about that size and scaled to it exactly, and
// kept; one larger than the whole cache is left in *spare, drawn once.
const ImagePixels* ScaledPicture(BookPictureView* view, int32_t number, int32_t width,
                                 int32_t height, ImagePixels* spare) {
    std::string key = std::to_string(number) + "@" + std::to_string(width) + "x" +
                      std::to_string(height);
    const ImagePixels* kept = view->cache.Find(key);
    if (kept || view->failed.count(number)) return kept;
    std::string bytes, error;
    ImagePixels decoded, scaled;
    bool ok = ReadPictureBytes(view->path.c_str(), view->table.entries[number], &bytes) &&
              DecodeImage((const uint8_t*)bytes.data(), bytes.size(), width, height, &decoded,
                          &error);
    if (!ok) {
        fprintf(stderr, "%s: picture %d: %s\n", view->path.c_str(), number,
                error.empty() ? "cannot be read" : error.c_str());
        view->failed.insert(number);
        return nullptr;
    }
    if (decoded.width == width && decoded.height == height) {
        scaled = std::move(decoded);
    } else {
        ScaleImage(decoded, width, height, &scaled);
    }
    const ImagePixels* put = view->cache.Put(key, std::move(scaled));
    if (put) return put;
    *spare = std::move(scaled);
    return spare;
}

// A picture that cannot be shown keeps its place with its description in
// brackets, as a book without pictures shows it: centred on the block's
// first line in the body font, cut at a character to the block's width.
void DrawDescription(const TextRenderer& renderer, const PagePicture& block) {
    if (!block.description[0]) return;
    Font* const* fonts = renderer.FontSetAt(0);
    std::string text = "[" + std::string(block.description) + "]";
    int index = 0;
    int32_t width = DrawText(-1, text.c_str(), fonts, 4, &index, 0);
    // Each pass drops a character: at most the description's bytes.
    while (width > block.width && text.size() > 2) {
        size_t cut = text.size() - 1;  // before the closing bracket
        do {
            cut--;
        } while (cut > 1 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80);
        text.erase(cut, text.size() - 1 - cut);
        index = 0;
        width = DrawText(-1, text.c_str(), fonts, 4, &index, 0);
    }
    if (width > block.width) return;
    index = 0;
    DrawText(block.y, text.c_str(), fonts, 4, &index, block.x + (block.width - width) / 2);
}

}  // namespace

void DrawPagePictures(BookPictureView* view, const TextRenderer& renderer, Canvas* canvas) {
    for (int32_t i = 0; i < renderer.PagePictureCount(); i++) {
        const PagePicture& block = renderer.PagePictureAt(i);
        if (block.number < 0 || block.number >= (int32_t)view->table.entries.size()) continue;
        ImagePixels spare;
        const ImagePixels* pixels =
            ScaledPicture(view, block.number, block.width, block.height, &spare);
        if (pixels) {
            DrawImage(canvas, *pixels, block.x, block.y);
        } else if (view->failed.count(block.number)) {
            DrawDescription(renderer, block);
        }
    }
}

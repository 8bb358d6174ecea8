// --proof: sample text set in font files, for a look at their quality.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "type/canvas.h"
#include "font_image.h"
#include "font_tools.h"
#include "type/type.h"

namespace {

const int PROOF_WIDTH = 600;
const int PROOF_HEIGHT = 680;
const int PROOF_MARGIN = 16;
const int PROOF_GAP = 8;  // rows between two fonts' paragraphs

const char SAMPLE[] =
    "The quick brown fox jumps over the lazy dog. \xE2\x80\x9C"
    "Caf\xC3\xA9, na\xC3\xAFve, "
    "d\xC3\xA9j\xC3\xA0 vu\xE2\x80\x9D \xE2\x80\x94 \xC5\x81\xC3\xB3\x64\xC5\xBA, "
    "\xC3\x86r\xC3\xB8sk\xC3\xB8\x62ing, \xCE\x96\xCE\xB5\xCF\x8D\xCF\x82, "
    "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE2\x80\x93 12,50 \xE2\x82\xAC "
    "(fjord) [jinx] {iffy} 0123456789\xE2\x80\xA6";

// Sets text from y on, breaking lines at spaces to fit the measure; returns
// the row below the last line.
int SetParagraph(Font* font, const std::string& text, int y) {
    Font* fonts[1] = {font};
    const int measure = PROOF_WIDTH - 2 * PROOF_MARGIN;
    std::string line;
    size_t at = 0;
    while (at <= text.size() && y + font->height <= PROOF_HEIGHT) {
        size_t space = text.find(' ', at);
        std::string word = text.substr(at, space == std::string::npos ? space : space - at);
        std::string wider = line.empty() ? word : line + " " + word;
        int index = 0;
        if (!line.empty() && DrawText(-1, wider.c_str(), fonts, 1, &index, 0) > measure) {
            index = 0;
            DrawText(y, line.c_str(), fonts, 1, &index, PROOF_MARGIN);
            y += font->height;
            line = word;
        } else {
            line = wider;
        }
        if (space == std::string::npos) break;
        at = space + 1;
    }
    int index = 0;
    if (!line.empty() && y + font->height <= PROOF_HEIGHT) {
        DrawText(y, line.c_str(), fonts, 1, &index, PROOF_MARGIN);
        y += font->height;
    }
    return y;
}

}  // namespace

bool ProofFonts(const char* picturePath, const std::vector<const char*>& fontPaths,
                std::string* error) {
    std::vector<Font*> fonts;
    for (const char* path : fontPaths) {
        FILE* probe = fopen(path, "rb");
        if (!probe) {
            *error = std::string("cannot open ") + path + ": " + strerror(errno);
            return false;
        }
        fclose(probe);
        Font* font = KeepFont(LoadFontFile(path));
        if (!font) {
            *error = std::string(path) + " is not a font file the viewer can load";
            return false;
        }
        fonts.push_back(font);
    }
    Raster canvas(PROOF_WIDTH, PROOF_HEIGHT);
    canvas.Bind();
    SetPaletteRamp(0xFFFFFF, 0x000000);
    FillRect(0, 0, PROOF_WIDTH, PROOF_HEIGHT, 0);
    int y = PROOF_MARGIN;
    for (Font* font : fonts) {
        y = SetParagraph(font, std::string(font->name) + ": " + SAMPLE, y) + PROOF_GAP;
    }
    return WriteRasterPicture(picturePath, canvas, error);
}

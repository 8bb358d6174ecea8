#include "font_test_support.h"
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "font_image.h"

std::string FacePath(const char* file) {
    return std::string(QUILLO_FACE_DIR) + "/" + file;
}

ReferenceFace::ReferenceFace(const char* file, int pixelSize) {
    std::string path = FacePath(file);
    if (FT_Init_FreeType(&m_library) != 0) {
        m_library = nullptr;
        return;
    }
    if (FT_New_Face(m_library, path.c_str(), 0, &m_face) != 0 ||
        FT_Set_Pixel_Sizes(m_face, 0, pixelSize) != 0) {
        if (m_face) FT_Done_Face(m_face);
        m_face = nullptr;
    }
}

ReferenceFace::~ReferenceFace() {
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
}

int ReferenceFace::Advance(int32_t code) {
    FT_UInt index = FT_Get_Char_Index(m_face, code);
    if (index == 0 || FT_Load_Glyph(m_face, index, FONT_LOAD_FLAGS) != 0) return 0;
    return static_cast<int>((m_face->glyph->advance.x + 32) >> 6);
}

int ReferenceFace::TextAdvance(const char* text) {
    int total = 0;
    for (int32_t code : DecodeUtf8(text))
        total += Advance(code);
    return total;
}

bool ReferenceFace::Render(int32_t code, int* left, int* top, int* width, int* rows,
                           std::vector<uint8_t>* coverage) {
    FT_UInt index = FT_Get_Char_Index(m_face, code);
    if (index == 0 || FT_Load_Glyph(m_face, index, FONT_LOAD_FLAGS) != 0 ||
        FT_Render_Glyph(m_face->glyph, FONT_RENDER_MODE) != 0)
        return false;
    const FT_Bitmap& bitmap = m_face->glyph->bitmap;
    *left = m_face->glyph->bitmap_left;
    *top = m_face->glyph->bitmap_top;
    *width = bitmap.width;
    *rows = bitmap.rows;
    coverage->clear();
    for (unsigned r = 0; r < bitmap.rows; r++) {
        const unsigned char* row = bitmap.buffer + r * bitmap.pitch;
        coverage->insert(coverage->end(), row, row + bitmap.width);
    }
    return true;
}

int ReferenceFace::Baseline() const {
    return static_cast<int>((m_face->size->metrics.ascender + 32) >> 6);
}

int ReferenceFace::LineHeight() const {
    return static_cast<int>(
        (m_face->size->metrics.ascender - m_face->size->metrics.descender + 32) >> 6);
}

std::vector<int32_t> DecodeUtf8(const char* text) {
    std::vector<int32_t> codes;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t length = strlen(text);
    for (size_t at = 0; at < length;)
        codes.push_back(static_cast<int32_t>(Utf8DecodeReplacing(p, length, &at)));
    return codes;
}

Font* CompileForTest(const CompileOptions& options, CompileReport* report) {
    FontParts parts;
    CompileReport local;
    std::string error;
    if (!CompileFont(options, &parts, report ? report : &local, &error)) {
        ADD_FAILURE() << "compiling " << options.facePath << ": " << error;
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    if (!EncodeFont(parts, &bytes, &error)) {
        ADD_FAILURE() << "encoding " << options.facePath << ": " << error;
        return nullptr;
    }
    // The image lives as long as the font, as a loaded file's does.
    uint8_t* image = static_cast<uint8_t*>(malloc(bytes.size()));
    memcpy(image, bytes.data(), bytes.size());
    Font* font = KeepFont(MakeFont(image, bytes.size(), "compiled"));
    if (!font) ADD_FAILURE() << "MakeFont rejects the compiled " << options.facePath;
    return font;
}

CompileOptions Options(const char* file, int pixelSize) {
    CompileOptions options;
    options.facePath = FacePath(file);
    options.pixelSize = pixelSize;
    return options;
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

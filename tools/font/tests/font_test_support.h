// Shared by the font compiler's tests: the Liberation faces, FreeType's own
// view of a face, and compiled fonts kept alive for the whole test run.
#pragma once

#include <string>
#include <vector>

#include "font_compiler.h"
#include "type/type.h"

// Path of a face of fonts-liberation2, e.g. "LiberationSans-Italic.ttf".
std::string FacePath(const char* file);

// A face opened by FreeType at a pixel size, loaded as the compiler loads.
class ReferenceFace {
public:
    ReferenceFace(const char* file, int pixelSize);
    ~ReferenceFace();
    bool ok() const { return m_face != nullptr; }
    // Rounded advance of a code point, 0 when the face has no glyph.
    int Advance(int32_t code);
    // Sum of the advances of the code points of UTF-8 text.
    int TextAdvance(const char* text);
    // The glyph's coverage as FreeType renders it; false when there is none.
    bool Render(int32_t code, int* left, int* top, int* width, int* rows,
                std::vector<uint8_t>* coverage);
    int Baseline() const;    // rows from the line's top to the baseline
    int LineHeight() const;  // ascender - descender, rounded

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// The names in dir that do not begin with "." (no temporary file left?).
std::vector<std::string> Entries(const std::string& dir);

// The code points of UTF-8 text.
std::vector<int32_t> DecodeUtf8(const char* text);

// Compiles in memory and builds the record with MakeFont; the image stays
// allocated for the rest of the run, as a loaded font's does. Null with a
// gtest failure when compiling fails.
Font* CompileForTest(const CompileOptions& options, CompileReport* report = nullptr);
CompileOptions Options(const char* file, int pixelSize);

// Looking at font files: a dump of what one holds, and a proof sheet of
// sample text set in several.
#pragma once

#include <string>
#include <vector>

// Prints the header, the runs and the glyph count of a font file to standard
// output; with picturePath also writes a picture of its strip, PNG when the
// name ends in ".png" and BMP otherwise. False with the reason in *error
// when the file cannot be read or is not a sound font.
bool DumpFont(const char* fontPath, const char* picturePath, std::string* error);

// Sets a paragraph of sample text in each font, one after another, on a
// 600 x 680 page written as a picture.
bool ProofFonts(const char* picturePath, const std::vector<const char*>& fontPaths,
                std::string* error);

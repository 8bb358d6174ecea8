// The reader's comforts that apply to every book: the text size steps of
// the + and - keys, and the colour schemes of the t key. Both are kept in
// the settings as a user would write them by hand.
#pragma once

#include <cstdint>

#include "type/type.h"

class ConfigTable;

// One text size: the pixel sizes of the three font sets (body, headings of
// size 1 and 2); the fixed font of every set has the body size. The fonts
// are arial<size>, arial<size>i, arial<size>b and cour<body> of FONT_DIR,
// made at build time (tools/font/CMakeLists.txt).
struct TextSizeStep {
    int32_t body;
    int32_t size1;
    int32_t size2;
};

// Heading sizes scaled from the body as 18 and 24 are from 14.
const TextSizeStep TEXT_SIZE_STEPS[] = {
    {10, 13, 17}, {12, 15, 21}, {14, 18, 24}, {16, 21, 27},
    {19, 24, 33}, {22, 28, 38}, {26, 33, 45}, {32, 41, 55},
};
const int TEXT_SIZE_STEP_COUNT = sizeof TEXT_SIZE_STEPS / sizeof TEXT_SIZE_STEPS[0];
const int TEXT_SIZE_DEFAULT_STEP = 2;  // the default settings' fonts
const int STEP_FONT_NAME_MAX = 16;     // "arial55b", terminator included

// The font name of slot (FONT_SLOT_KEYS order) at step, into out of
// STEP_FONT_NAME_MAX bytes.
void StepFontName(int step, int slot, char* out);
// The step whose twelve font names the settings hold, or -1 (fonts of the
// user's own choosing).
int TextSizeStepOf(ConfigTable* config);
// Loads the fonts of step from FONT_DIR into the slots, enters their names
// in the settings and saves the settings file. A font loaded once is kept
// for the rest of the run. False, with nothing changed, when one of them
// cannot be loaded.
bool ApplyTextSizeStep(ConfigTable* config, FontSlots* fonts, int step);

// A colour scheme: the text and paper colours, 0xRRGGBB.
struct ColourScheme {
    const char* name;
    int32_t text;
    int32_t paper;
};

// Day is the default settings' black on white.
const ColourScheme COLOUR_SCHEMES[] = {
    {"day", 0x000000, 0xFFFFFF},
    {"sepia", 0x4A3520, 0xF3E7CF},
    {"night", 0xC8C8C8, 0x141414},
};
const int COLOUR_SCHEME_COUNT = sizeof COLOUR_SCHEMES / sizeof COLOUR_SCHEMES[0];

// The scheme of the colours g_fgCol and g_bgCol, or -1.
int ColourSchemeOf(int32_t text, int32_t paper);
// Makes scheme the colours of g_fgCol and g_bgCol, enters them in the
// settings (FONT_FGCOL, FONT_BGCOL as 0xRRGGBB) and saves the settings file.
void ApplyColourScheme(ConfigTable* config, int scheme);

// Text size steps and colour schemes: fonts loaded on demand, and the
// settings they are kept in.
#include "viewer/main_style.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "type/font_chain.h"
#include "viewer/main.h"

namespace {

// The settings keep pointers to their values: the names and colours
// entered here live as long as the program.
char g_stepNames[TEXT_SIZE_STEP_COUNT][FONT_SLOT_COUNT][STEP_FONT_NAME_MAX];
// Fonts are never released: each one loaded for a step is kept, by
// directory and name, for the next time the step is chosen.
std::vector<std::pair<std::string, Font*>> g_stepFonts;
const int COLOUR_TEXT_MAX = 9;  // "0xRRGGBB", terminator included
char g_schemeColours[COLOUR_SCHEME_COUNT][2][COLOUR_TEXT_MAX];

const char* StepName(int step, int slot) {
    char* name = g_stepNames[step][slot];
    if (!name[0]) StepFontName(step, slot, name);
    return name;
}

// A step's font with its chain, as at start-up (FontFallbackList). A font
// kept from an earlier step whose chain was forgotten gets it again.
Font* StepFont(ConfigTable* config, const char* name, const char* directory) {
    std::string key = std::string(directory) + "\n" + name;
    Font* font = nullptr;
    for (const auto& loaded : g_stepFonts) {
        if (loaded.first == key) font = loaded.second;
    }
    if (!font) {
        font = LoadFont(name, directory);
        if (!font) return nullptr;
        g_stepFonts.emplace_back(key, font);
    }
    if (!FontHasChain(font)) SetFontChain(font, name, FontFallbackList(config), directory);
    return font;
}

void SetSetting(ConfigTable* config, const char* key, const char* value) {
    const char** slot = config->Get(key);
    if (slot) *slot = value;
}

}  // namespace

// Slot 4 x set + style, the styles normal, italic, bold, fixed.
void StepFontName(int step, int slot, char* out) {
    const TextSizeStep& sizes = TEXT_SIZE_STEPS[step];
    int set = slot / 4;
    int32_t size = set == 0 ? sizes.body : set == 1 ? sizes.size1 : sizes.size2;
    static const char* const STYLE_SUFFIX[4] = {"", "i", "b", ""};
    int style = slot % 4;
    if (style == 3) {
        snprintf(out, STEP_FONT_NAME_MAX, "cour%d", sizes.body);
    } else {
        snprintf(out, STEP_FONT_NAME_MAX, "arial%d%s", size, STYLE_SUFFIX[style]);
    }
}

int TextSizeStepOf(ConfigTable* config) {
    for (int step = 0; step < TEXT_SIZE_STEP_COUNT; step++) {
        int slot = 0;
        while (slot < FONT_SLOT_COUNT &&
               strcmp(SettingText(config, FONT_SLOT_KEYS[slot]), StepName(step, slot)) == 0)
            slot++;
        if (slot == FONT_SLOT_COUNT) return step;
    }
    return -1;
}

bool ApplyTextSizeStep(ConfigTable* config, FontSlots* fonts, int step) {
    if (step < 0 || step >= TEXT_SIZE_STEP_COUNT) return false;
    const char* directory = SettingText(config, "FONT_DIR");
    Font* loaded[FONT_SLOT_COUNT];
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        loaded[slot] = StepFont(config, StepName(step, slot), directory);
        if (!loaded[slot]) return false;
    }
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        (*fonts)[slot] = loaded[slot];
        SetSetting(config, FONT_SLOT_KEYS[slot], StepName(step, slot));
    }
    config->Save();
    return true;
}

int ColourSchemeOf(int32_t text, int32_t paper) {
    for (int scheme = 0; scheme < COLOUR_SCHEME_COUNT; scheme++) {
        if (COLOUR_SCHEMES[scheme].text == text && COLOUR_SCHEMES[scheme].paper == paper)
            return scheme;
    }
    return -1;
}

void ApplyColourScheme(ConfigTable* config, int scheme) {
    const ColourScheme& colours = COLOUR_SCHEMES[scheme];
    g_fgCol = colours.text;
    g_bgCol = colours.paper;
    char* text = g_schemeColours[scheme][0];
    char* paper = g_schemeColours[scheme][1];
    snprintf(text, COLOUR_TEXT_MAX, "0x%06X", static_cast<unsigned>(colours.text));
    snprintf(paper, COLOUR_TEXT_MAX, "0x%06X", static_cast<unsigned>(colours.paper));
    SetSetting(config, "FONT_FGCOL", text);
    SetSetting(config, "FONT_BGCOL", paper);
    config->Save();
}

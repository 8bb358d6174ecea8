// Text size steps and colour schemes: the table against the fonts the
// build makes, and whole runs of ReadBook with +, - and t pushed into
// SDL's queue (dummy video driver), observed through the settings, the
// settings file, the font slots and the index saved when leaving.
#include <gtest/gtest.h>

#include <string>

#include "book/book.h"
#include "display/display.h"
#include "settings/settings.h"
#include "shell_fixture.h"
#include "test_keys.h"
#include "test_support.h"
#include "type/font_chain.h"
#include "viewer/main.h"
#include "viewer/main_style.h"

namespace {

const char DEMO_FONTS[] = QUILLO_BINARY_DIR "/demo/fonts/";

std::string Setting(ConfigTable* config, const char* key) {
    return SettingText(config, key);
}

// Seven or more steps from about 10 to about 32 px, headings larger than
// the body at every step; the default step is the default settings'
// fonts; every step's twelve fonts are made by the build and load.
TEST(TextSizeSteps, TableMatchesTheDefaultsAndTheFontsBuilt) {
    ASSERT_GE(TEXT_SIZE_STEP_COUNT, 7);
    EXPECT_EQ(10, TEXT_SIZE_STEPS[0].body);
    EXPECT_EQ(32, TEXT_SIZE_STEPS[TEXT_SIZE_STEP_COUNT - 1].body);
    for (int step = 0; step < TEXT_SIZE_STEP_COUNT; step++) {
        const TextSizeStep& s = TEXT_SIZE_STEPS[step];
        if (step > 0) {
            EXPECT_GT(s.body, TEXT_SIZE_STEPS[step - 1].body) << step;
        }
        EXPECT_GT(s.size1, s.body) << step;
        EXPECT_GT(s.size2, s.size1) << step;
        for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
            char name[STEP_FONT_NAME_MAX];
            StepFontName(step, slot, name);
            testing::internal::CaptureStderr();
            Font* font = LoadFont(name, DEMO_FONTS);
            testing::internal::GetCapturedStderr();
            ASSERT_NE(nullptr, font) << name << " is not made by the build";
            int32_t size = slot < 4 ? s.body : slot < 8 ? s.size1 : s.size2;
            if (slot % 4 == 3) size = s.body;
            // Liberation's line height is about 1.15 times the pixel size.
            EXPECT_GE(font->height, size) << name;
            EXPECT_LE(font->height, size * 13 / 10 + 1) << name;
        }
    }
    ConfigTable defaults;
    TempDir dir(true);
    defaults.SetDefaults();
    EXPECT_EQ(TEXT_SIZE_DEFAULT_STEP, TextSizeStepOf(&defaults));
    const char** own = defaults.Get("FONT1_BOLD");
    *own = "mybold";
    EXPECT_EQ(-1, TextSizeStepOf(&defaults));
}

// The names of a chain entry for the font `name` of `rows` rows, as the
// chain composes them (%f the name, %h the rows).
std::string ChainEntry(std::string entry, const char* name, int rows) {
    std::string out;
    for (size_t i = 0; i < entry.size(); i++) {
        if (entry[i] == '%' && i + 1 < entry.size()) {
            char c = entry[++i];
            out += c == 'f' ? std::string(name) : c == 'h' ? std::to_string(rows) : std::string(1, c);
        } else if (entry[i] != ' ') {
            out += entry[i];
        }
    }
    return out;
}

// A font of the build, without the loader's trace.
Font* QuietLoad(const char* name) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Font* font = LoadFont(name, DEMO_FONTS);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return font;
}

// Every entry of the default chain of every step's twelve fonts is a font
// file of the build (the first file of a split font), no taller than the
// font it stands behind.
TEST(TextSizeSteps, EveryStepsChainIsMadeByTheBuild) {
    std::string list = FONT_FALLBACK_DEFAULT;
    for (int step = 0; step < TEXT_SIZE_STEP_COUNT; step++) {
        for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
            char name[STEP_FONT_NAME_MAX];
            StepFontName(step, slot, name);
            Font* font = QuietLoad(name);
            ASSERT_NE(nullptr, font) << name;
            for (size_t at = 0; at <= list.size();) {
                size_t end = list.find(',', at);
                if (end == std::string::npos) end = list.size();
                std::string entry = ChainEntry(list.substr(at, end - at), name, font->height);
                Font* fallback = QuietLoad(entry.c_str());
                EXPECT_NE(nullptr, fallback) << name << ": " << entry << " is not made";
                if (fallback) {
                    EXPECT_LE(fallback->height, font->height) << entry;
                }
                at = end + 1;
            }
        }
    }
}

class Comforts : public ShellTest {
protected:
    // Each run starts from the default settings.
    void SetUp() override {
        remove("quillo.cfg");
        ShellTest::SetUp();
        *m_config.Get("FONT_DIR") = DEMO_FONTS;
        WriteFile("books/Tale.txt", "A short tale on one page.\n");
    }
    // ReadBook on the keys, then q.
    void Read(std::initializer_list<SDLKey> keys) {
        for (SDLKey key : keys)
            ASSERT_TRUE(PushKeyDown(key));
        ASSERT_TRUE(PushKeyDown(SDLK_q));
        RunReader("books/Tale.txt");
        ASSERT_GE(m_out.size(), 2u);
        ASSERT_EQ("\n8\n", "\n" + m_out.substr(m_out.rfind('\n', m_out.size() - 2) + 1));
    }
    std::string SavedSetting(const char* key) {
        ConfigTable saved;
        saved.Load();
        return Setting(&saved, key);
    }
};

// + and - step through the sizes, held at both ends; the fonts come into
// the slots and their names into the settings, the file and the index.
TEST_F(Comforts, TextSizeKeysChangeTheFontsAndTheSettings) {
    struct Case {
        std::initializer_list<SDLKey> keys;
        const char *body, *size2Bold, *fixed;
    } cases[] = {
        {{SDLK_EQUALS}, "arial16", "arial27b", "cour16"},
        {{SDLK_PLUS, SDLK_KP_PLUS}, "arial19", "arial33b", "cour19"},
        {{SDLK_MINUS}, "arial12", "arial21b", "cour12"},
        {{SDLK_KP_MINUS, SDLK_MINUS, SDLK_MINUS}, "arial10", "arial17b", "cour10"},
        {{SDLK_EQUALS, SDLK_EQUALS, SDLK_EQUALS, SDLK_EQUALS, SDLK_EQUALS, SDLK_EQUALS, SDLK_EQUALS,
          SDLK_EQUALS},
         "arial32",
         "arial55b",
         "cour32"},
        {{SDLK_EQUALS, SDLK_MINUS}, "arial14", "arial24b", "cour14"},
    };
    for (const Case& c : cases) {
        SetUp();
        Read(c.keys);
        SCOPED_TRACE(c.body);
        EXPECT_EQ(c.body, Setting(&m_config, "FONT0_NORM"));
        EXPECT_EQ(c.size2Bold, Setting(&m_config, "FONT2_BOLD"));
        EXPECT_EQ(c.fixed, Setting(&m_config, "FONT1_FIXED"));
        EXPECT_EQ(c.body, SavedSetting("FONT0_NORM"));
        EXPECT_EQ(c.size2Bold, SavedSetting("FONT2_BOLD"));
        EXPECT_EQ(std::string(c.body) + ".font", m_fonts[0]->name);
        EXPECT_EQ(std::string(c.size2Bold) + ".font", m_fonts[10]->name);
        // Each step's fonts come with their chain: Vietnamese, an arrow,
        // Chinese and kana drawn in the body, the heading and the fixed font.
        for (int slot : {0, 3, 10}) {
            ASSERT_TRUE(FontHasChain(m_fonts[slot])) << slot;
            for (uint32_t code : {0x1EC7u, 0x2192u, 0x4E2Du, 0x304Bu}) {
                testing::internal::CaptureStdout();
                testing::internal::CaptureStderr();
                bool covered = FontChainCovers(m_fonts[slot], code);
                testing::internal::GetCapturedStderr();
                testing::internal::GetCapturedStdout();
                EXPECT_TRUE(covered) << slot << " U+" << std::hex << code;
            }
        }
        std::string index;
        ASSERT_TRUE(ReadFile("Tale.ind", &index));
        EXPECT_NE(std::string::npos, index.find(c.body)) << "the index names the new fonts";
    }
}

// Fonts missing from FONT_DIR: the step is refused and nothing changes.
TEST_F(Comforts, MissingFontsLeaveEverythingAsItWas) {
    *m_config.Get("FONT_DIR") = "nowhere/";
    Font* before = m_fonts[0];
    Read({SDLK_EQUALS});
    EXPECT_EQ("arial14", Setting(&m_config, "FONT0_NORM"));
    EXPECT_EQ("arial14", SavedSetting("FONT0_NORM"));
    EXPECT_EQ(before, m_fonts[0]);
}

// t cycles day, sepia and night, from the colours in force; colours of
// the user's own choosing go to day.
TEST_F(Comforts, ColourKeyCyclesTheSchemes) {
    struct Case {
        int32_t text, paper;
        int presses;
        const char *savedText, *savedPaper;
    } cases[] = {
        {0x000000, 0xFFFFFF, 1, "0x4A3520", "0xF3E7CF"},
        {0x000000, 0xFFFFFF, 2, "0xC8C8C8", "0x141414"},
        {0x000000, 0xFFFFFF, 3, "0x000000", "0xFFFFFF"},
        {0xFF0000, 0x00FF00, 1, "0x000000", "0xFFFFFF"},
    };
    for (const Case& c : cases) {
        SetUp();
        g_fgCol = c.text;
        g_bgCol = c.paper;
        if (c.presses == 1) Read({SDLK_t});
        if (c.presses == 2) Read({SDLK_t, SDLK_t});
        if (c.presses == 3) Read({SDLK_t, SDLK_t, SDLK_t});
        SCOPED_TRACE(c.savedText);
        EXPECT_EQ(c.savedText, SavedSetting("FONT_FGCOL"));
        EXPECT_EQ(c.savedPaper, SavedSetting("FONT_BGCOL"));
        EXPECT_EQ(ParseColour(c.savedText), g_fgCol);
        EXPECT_EQ(ParseColour(c.savedPaper), g_bgCol);
    }
}

}  // namespace

// A quillo.cfg without FONT_FALLBACK has the compiled fallbacks (Get enters
// the absent key with no value); an empty one has none; a list is its own.
TEST(FontFallbackSetting, AbsentIsTheDefaultAndEmptyIsNone) {
    ConfigTable config;
    config.SetDefaults();
    EXPECT_STREQ(FONT_FALLBACK_DEFAULT, FontFallbackList(&config));
    EXPECT_STREQ(FONT_FALLBACK_DEFAULT, FontFallbackList(&config)) << "asked twice";
    *config.Get("FONT_FALLBACK") = "";
    EXPECT_STREQ("", FontFallbackList(&config));
    *config.Get("FONT_FALLBACK") = "mine";
    EXPECT_STREQ("mine", FontFallbackList(&config));
}

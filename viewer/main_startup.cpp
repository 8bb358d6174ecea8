// Start-up in its fixed order, then the library loop: menu, book, menu
// again, until the user quits.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>

#include "display/display.h"
#include "viewer/main.h"
#include "viewer/main_import.h"
#include "viewer/main_library.h"
#include "settings/settings.h"
#include "type/font_chain.h"
#include "type/type.h"

namespace {

Display* OpenDisplay() {
    Display* display = new (std::nothrow) Display();
    if (!display) AssertFail("display", ".\\src\\main", 338);
    display->Open();
    return display;
}

// Font files are mapped: one cut short while the viewer runs loses the
// pages past its new end, and the next glyph read from them raises SIGBUS.
// The process then ends with a message rather than a bare "Bus error".
void EndOnLostFontPages(int) {
    static const char MESSAGE[] = "quillo: a font file was cut short while in use\n";
    ssize_t written = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    (void)written;
    _exit(1);
}

// The font loader takes the names in slot order and loads them in its
// fixed order, putting the built-in font into every slot left empty.
void LoadFonts(ConfigTable* config, FontSlots fonts) {
    const char* names[FONT_SLOT_COUNT];
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        names[slot] = SettingText(config, FONT_SLOT_KEYS[slot]);
    }
    LoadFontSlots(fonts, names, SettingText(config, "FONT_DIR"));
    SetSlotChains(fonts, names, FontFallbackList(config), SettingText(config, "FONT_DIR"));
}

// One pass of the library loop. False when the user quit.
bool OfferLibrary(ConfigTable* config, Display* display, FontSlots* fonts) {
    if (LibraryViewWanted(config)) return OfferLibraryView(config, display, fonts);
    ShowStatus("Opening Menu", false);
    const char* bookDir = SettingText(config, "BOOK_DIR");
    TidyImportCache(IMPORT_CACHE_DIR);
    int count = 0;
    char** list = ListDirectory(bookDir, &count);
    if (!list) AssertMessage("Coudn't read book directory", ".\\src\\main", 401);
    int choice = ChooseBook(count, list);
    if (choice < 0) {
        FreeDirectoryList(list);
        return false;
    }
    char path[BOOK_PATH_MAX];
    bool fits = BuildBookPath(bookDir, list[choice], path);
    FreeDirectoryList(list);
    if (!fits) return ShowNotice("Book path too long (127 characters at most)");
    return ReadBook(path, config, display, fonts);
}

}  // namespace

// A colour setting read with strtol's base-16 rules, saturating at the
// limits of a 32-bit value as strtol does where long has 32 bits.
int32_t ParseColour(const char* text) {
    long value = strtol(text, nullptr, 16);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int RunViewer(const char* book) {
    ShowFailuresOnScreen();
    Display* display = OpenDisplay();
    g_display = display;
    ShowStatus("Reading config", false);
    ConfigTable config;
    config.SetDefaults();
    g_fgCol = ParseColour(SettingText(&config, "FONT_FGCOL"));
    g_bgCol = ParseColour(SettingText(&config, "FONT_BGCOL"));
    display->SetOrientation(atoi(SettingText(&config, "ROTATION")));
    SetConversionSettings(ConversionSettingsFrom(&config));
    ShowStatus("Loading fonts", false);
    // The fonts live as long as the process and are never released.
    static FontSlots fonts;
    signal(SIGBUS, EndOnLostFontPages);
    LoadFonts(&config, fonts);
    bool goOn = !book || ReadBook(book, &config, display, &fonts, true);
    while (goOn && OfferLibrary(&config, display, &fonts)) {
    }
    config.Clear();
    return 0;
}

// The status line and the assertion convention, and the display they draw on.
#include <stdio.h>
#include <stdlib.h>

#include "display/display.h"
#include "viewer/main.h"
#include "type/type.h"

Display* g_display = nullptr;
int32_t g_fgCol = 0x000000;
int32_t g_bgCol = 0xFFFFFF;

namespace {

void ShowFailure(const char* message) {
    ShowStatus(message, true);
}

}  // namespace

int ShowStatus(const char* text, bool wait) {
    Font* fonts[1] = {BuiltinFontRecord()};
    if (!text) text = "";
    if (!g_display) {
        fputs(text, stderr);
        return 1;
    }
    g_display->BeginFrame();
    FillRect(0, 0, g_display->m_width, g_display->m_height, 0);
    int index = 0;
    DrawText(0, text, fonts, 1, &index, 0);
    g_display->EndFrame();
    // Any key that maps to a command, a resize or the quit event ends the
    // wait, which rests in SDL's event wait.
    while (wait && WaitCommand(g_display) < 0) {
    }
    return 1;
}

void ShowFailuresOnScreen() {
    SetFailureDisplay(ShowFailure);
}

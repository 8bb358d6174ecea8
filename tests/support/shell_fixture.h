// What the shell's tests run a reading loop in: a fresh working directory
// with an empty books/, a window on SDL's dummy driver as g_display, the
// built-in font in every slot, the default settings, black on white.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "display/display.h"
#include "viewer/main.h"
#include "settings/settings.h"
#include "test_support.h"
#include "type/type.h"

class ShellTest : public testing::Test {
protected:
    ShellTest() : m_dir(true) {}

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        m_display.Open();
        g_display = &m_display;
        g_resizePending = false;
        g_fgCol = 0x000000;
        g_bgCol = 0xFFFFFF;
        for (Font*& font : m_fonts)
            font = BuiltinFontRecord();
        mkdir("books", 0755);
        m_config.SetDefaults();
    }
    void TearDown() override {
        g_display = nullptr;
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
    }

    // ReadBook on the queued keys: its result, with what it wrote to
    // standard output and standard error in m_out and m_err.
    bool RunReader(const char* path) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool result = ReadBook(path, &m_config, &m_display, &m_fonts);
        m_err = testing::internal::GetCapturedStderr();
        m_out = testing::internal::GetCapturedStdout();
        return result;
    }

    TempDir m_dir;
    Display m_display;
    ConfigTable m_config;
    FontSlots m_fonts;
    std::string m_out, m_err;
};

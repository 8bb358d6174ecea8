#include "base/failure.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

const int ASSERT_MESSAGE_MAX = 512;

FailureDisplayFn g_failureDisplay = nullptr;

[[noreturn]] void ShowAssertion(const char* format, const char* text, const char* path, int line) {
    char message[ASSERT_MESSAGE_MAX];
    snprintf(message, sizeof message, format, text ? text : "", path ? path : "", line);
    if (g_failureDisplay)
        g_failureDisplay(message);
    else
        fputs(message, stderr);
    exit(0);
}

}  // namespace

void SetFailureDisplay(FailureDisplayFn display) {
    g_failureDisplay = display;
}

void AssertFail(const char* condition, const char* path, int line) {
    ShowAssertion("**ASSERT: '%s' failed in %s(%d)", condition, path, line);
}

void AssertMessage(const char* message, const char* path, int line) {
    ShowAssertion("**ASSERT: '%s' in %s(%d)", message, path, line);
}

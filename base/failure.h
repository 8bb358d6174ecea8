// The one assertion convention for conditions the program cannot recover
// from. The message is formatted here; how it reaches the user is the
// business of whoever installed a failure display (the viewer shows it on
// screen and waits for a key). Without one it goes to standard error.
#pragma once

// Shows one finished message and returns; the process ends after it.
typedef void (*FailureDisplayFn)(const char* message);

// Installs the display of assertion messages (null: standard error again).
void SetFailureDisplay(FailureDisplayFn display);

// "**ASSERT: '%s' failed in %s(%d)" through the failure display, then exit
// status 0.
[[noreturn]] void AssertFail(const char* condition, const char* path, int line);
// The variant without "failed", for a message in place of a condition.
[[noreturn]] void AssertMessage(const char* message, const char* path, int line);

// The checked reader of a page index file, beside the layout engine that
// writes it; the book tool's `info` shows what it finds.
#pragma once

#include <string>

struct Inspection;

// Describes the index in bytes and lists its faults. Never reads outside
// bytes.
void InspectPageIndex(const std::string& bytes, Inspection* result);

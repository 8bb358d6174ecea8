// The line breaking cases of quillo-bench: a page of Chinese text laid out
// and drawn as converted text (its breaks from libunibreak) beside a page of
// English, and a whole text paginated as converted text (with break points
// inside its words) beside the same text without the converted codes.
#pragma once

void RegisterLinesCases();

// The search cases of quillo-bench: reading a book's text for search, a
// whole-book scan, and the first search of a book, which is both.
#pragma once

void RegisterSearchCases();

// Book-length texts for the benchmarks, made at run time so that nothing
// large is kept in the repository: English-like prose, one paragraph per
// line, with what real books carry (curly quotes and apostrophes, dashes,
// hyphenated compounds, a few accented words, chapter headings behind a
// chapter mark and the centring code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A text of about `bytes` bytes (it ends at the first paragraph end at or
// beyond it); the same seed always gives the same text.
std::string MakeBookText(size_t bytes, uint32_t seed);

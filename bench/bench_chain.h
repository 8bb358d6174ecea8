// The font chain cases of quillo-bench: the first page of Chinese text drawn
// from freshly set chains (the fallback files it needs loaded on the way)
// beside the first page of Latin text, a page drawn once the files are in,
// and every fallback file of the default chains loaded.
#pragma once

void RegisterChainCases();

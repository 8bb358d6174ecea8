// The library view's first screen over a directory of 10,000 books.
#pragma once

void RegisterLibraryBenchmarks();

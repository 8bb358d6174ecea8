// Pictures in books: a page holding a 2-megapixel JPEG drawn the first
// time (the picture read from the book, decoded, scaled and drawn) and
// turned back to (drawn from the cache); a picture book paginated; and an
// EPUB of 200 pictures converted beside the same EPUB without them.
#pragma once

void RegisterPictureBenchmarks();

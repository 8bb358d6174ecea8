// Work shared out over threads: the calling thread and up to a bound of
// others each take the next piece until none is left.
#pragma once

#include <stddef.h>

#include <functional>

// Runs work(i) for every i below count, on at most threadsMax threads (the
// calling thread one of them) and no more than the machine's processors;
// returns when every piece is done. A thread that cannot be started (a
// limit on threads or memory) leaves its share to the others, so the work
// is done all the same. work must be safe to run on pieces at once.
void ForEachInParallel(size_t count, unsigned threadsMax, const std::function<void(size_t)>& work);

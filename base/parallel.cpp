#include "base/parallel.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

struct Pieces {
    const std::function<void(size_t)>* work;
    size_t count;
    std::atomic<size_t> next;
};

void* TakePieces(void* arg) {
    Pieces* pieces = static_cast<Pieces*>(arg);
    for (size_t i; (i = pieces->next.fetch_add(1)) < pieces->count;)
        (*pieces->work)(i);
    return nullptr;
}

}  // namespace

void ForEachInParallel(size_t count, unsigned threadsMax, const std::function<void(size_t)>& work) {
    Pieces pieces;
    pieces.work = &work;
    pieces.count = count;
    pieces.next = 0;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    size_t threads = online > 0 ? (size_t)online : 1;
    if (threads > threadsMax) threads = threadsMax;
    if (threads > count) threads = count;
    std::vector<pthread_t> started;
    for (size_t t = 1; t < threads; ++t) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, TakePieces, &pieces) == 0) started.push_back(thread);
    }
    TakePieces(&pieces);
    for (pthread_t thread : started)
        pthread_join(thread, nullptr);
}

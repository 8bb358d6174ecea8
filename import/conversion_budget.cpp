// Setting the conversion budget on a process, and reading its address space.
#include "import/conversion_budget.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <libxml/xmlmemory.h>

#include <new>

namespace {

uint64_t g_memoryStart = 0;   // the address space when the budget was set
uint64_t g_memoryBudget = 0;  // 0 before ApplyConversionBudget

// A "Vm...:  N kB" line of /proc/self/status in bytes, 0 when missing.
uint64_t StatusBytes(const char* field) {
    FILE* file = fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    uint64_t bytes = 0;
    size_t length = strlen(field);
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, field, length) == 0 && line[length] == ':') {
            bytes = strtoull(line + length + 1, nullptr, 10) * 1024;
            break;
        }
    }
    fclose(file);
    return bytes;
}

// A positive decimal number filling [text, end) or up to a comma.
long PositiveNumber(const char* text, const char** end) {
    errno = 0;
    char* after = nullptr;
    long value = strtol(text, &after, 10);
    if (errno != 0 || after == text || value <= 0) return -1;
    *end = after;
    return value;
}

// setrlimit that never asks for more than the hard limit in force (a
// shell's ulimit may have set one below the budget).
bool LowerLimit(int resource, rlim_t wanted, rlim_t hardWanted) {
    rlimit now;
    if (getrlimit(resource, &now) != 0) return false;
    rlimit limit = {wanted, hardWanted};
    if (now.rlim_max != RLIM_INFINITY && limit.rlim_max > now.rlim_max)
        limit.rlim_max = now.rlim_max;
    if (limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    return setrlimit(resource, &limit) == 0;
}

// libxml2's allocations, through the C++ allocation handler when they
// fail: under the budget a parser that gets no memory is a conversion over
// it, told as such rather than as a document the parser could not read.
void OutOfMemory() {
    std::new_handler handler = std::get_new_handler();
    if (handler) handler();
}

void* CheckedMalloc(size_t size) {
    void* block = malloc(size);
    if (!block && size > 0) OutOfMemory();
    return block;
}

void* CheckedRealloc(void* block, size_t size) {
    void* grown = realloc(block, size);
    if (!grown && size > 0) OutOfMemory();
    return grown;
}

char* CheckedStrdup(const char* text) {
    char* copy = strdup(text);
    if (!copy) OutOfMemory();
    return copy;
}

}  // namespace

ConversionBudget CurrentConversionBudget() {
    ConversionBudget budget;
    const char* text = getenv(CONVERSION_BUDGET_VARIABLE);
    if (!text || !*text) return budget;
    const char* end = text;
    long seconds = PositiveNumber(text, &end);
    long megabytes = -1;
    if (seconds > 0 && *end == ',') megabytes = PositiveNumber(end + 1, &end);
    if (seconds <= 0 || *end != '\0') return budget;
    if (seconds < budget.cpuSeconds) budget.cpuSeconds = (int)seconds;
    if (megabytes > 0 && (uint64_t)megabytes << 20 < budget.memoryBytes)
        budget.memoryBytes = (uint64_t)megabytes << 20;
    return budget;
}

bool ApplyConversionBudget(const ConversionBudget& budget, std::string* error) {
    // The soft limit sends SIGXCPU, whose default action ends the process;
    // the hard one, a second later, ends a process that caught it.
    // The address space counts from what the process holds already (its
    // libraries, and in the viewer the window's), so the budget is the
    // conversion's own whatever program runs it.
    uint64_t start = StatusBytes("VmSize");
    uint64_t limit = start + budget.memoryBytes;
    rlim_t seconds = (rlim_t)budget.cpuSeconds;
    if (!LowerLimit(RLIMIT_CPU, seconds, seconds + 1) ||
        !LowerLimit(RLIMIT_AS, (rlim_t)limit, (rlim_t)limit)) {
        *error = std::string("cannot limit the conversion: ") + strerror(errno);
        return false;
    }
    g_memoryStart = start;
    g_memoryBudget = budget.memoryBytes;
    xmlMemSetup(free, CheckedMalloc, CheckedRealloc, CheckedStrdup);
    return true;
}

// A buffer that doubles fails when it asks for twice its size beside all
// else held: by then the peak has passed a third of the budget.
bool ConversionBudgetNearlySpent() {
    if (g_memoryBudget == 0) return false;
    return StatusBytes("VmPeak") >= g_memoryStart + g_memoryBudget / 3;
}

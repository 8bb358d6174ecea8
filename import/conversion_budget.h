// The budget of one conversion: the processor time and the address space
// a book of another format may take while it is turned into the viewer's
// text. The viewer converts in a child process that sets it on itself;
// quillo-book sets it on itself. A conversion that passes it is stopped by
// the kernel (SIGXCPU at the processor limit, a failed allocation at the
// address-space limit) and reported as "too large or too slow to convert".
#pragma once

#include <cstdint>
#include <string>

// The whole budget, set here and nowhere else: no book of reasonable size
// takes a second of processor time to convert, nor a tenth of this memory.
const int CONVERSION_CPU_SECONDS = 30;
const uint64_t CONVERSION_MEMORY_BYTES = (uint64_t)1 << 30;  // 1 GiB more than at the start
// Tests (and a user who wants to) put another budget in through this
// variable: "SECONDS" or "SECONDS,MEGABYTES", both positive integers, of
// which only the smaller values are taken; anything else is ignored.
const char CONVERSION_BUDGET_VARIABLE[] = "QUILLO_CONVERSION_BUDGET";
// The line said for a conversion that passed its budget.
const char CONVERSION_OVER_BUDGET_TEXT[] = "too large or too slow to convert";

struct ConversionBudget {
    int cpuSeconds = CONVERSION_CPU_SECONDS;
    uint64_t memoryBytes = CONVERSION_MEMORY_BYTES;
};

// The budget in force: the defaults, lowered by CONVERSION_BUDGET_VARIABLE.
ConversionBudget CurrentConversionBudget();

// Sets the budget on the calling process with setrlimit: RLIMIT_CPU at
// cpuSeconds (SIGXCPU, then SIGKILL a second later), RLIMIT_AS at the
// address space in use now plus memoryBytes. From then on an allocation of
// libxml2's that fails calls the C++ allocation handler (std::set_new_handler)
// as operator new does, so that one handler (which should end the process)
// sees every parser that ran out. False with the reason when a limit cannot
// be set. Limits can only be lowered: call it once, in a process that
// converts one book.
bool ApplyConversionBudget(const ConversionBudget& budget, std::string* error);

// Whether the process's peak address space has grown by a third of the
// budget set by ApplyConversionBudget: a conversion that failed then most
// likely failed for want of memory (a library whose allocation came back
// empty and which gave up with a reason of its own), and is reported as
// over its budget. False before any budget.
bool ConversionBudgetNearlySpent();

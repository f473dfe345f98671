// Allocation failure on demand, for a test program's one file that includes
// it: set allocationsBeforeFailure to n and the n-th allocation from then on
// fails (once; the count then goes back to -1, none fails), or run a call
// through refusedAllocation. liveAllocations counts the allocations not yet
// released.
#pragma once

#include "ReplacedAllocation.h"

namespace {

long allocationsBeforeFailure = -1;
long liveAllocations = 0;

}  // namespace

bool allocationAllowed()
{
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        return false;
    }
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    ++liveAllocations;
    return true;
}

void allocationReleased() { --liveAllocations; }

// Runs `attempt` with its allocation number n (counted from 0) failing and
// answers whether the attempt got that far; no allocation fails afterwards.
template <typename Attempt>
bool refusedAllocation(long n, Attempt&& attempt)
{
    allocationsBeforeFailure = n;
    attempt();
    const bool refused = allocationsBeforeFailure < 0;
    allocationsBeforeFailure = -1;
    return refused;
}

// Allocation failure on demand, for a test program's one file that includes
// it: set allocationsBeforeFailure to n and the n-th allocation from then on
// fails (once; the count then goes back to -1, none fails). liveAllocations
// counts the allocations not yet released.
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

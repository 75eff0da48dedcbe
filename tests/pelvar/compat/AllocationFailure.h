// Test-only: this test binary's global operator new can be made to throw
// std::bad_alloc once, on the nth allocation after arming.
#pragma once

#include <cstddef>

void failNthAllocation(size_t nth);
// Stops a pending failure; returns the allocations made since arming.
size_t stopAllocationFailure();

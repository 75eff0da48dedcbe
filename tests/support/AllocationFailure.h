// Test-only: the global operator new of a test binary that links this can be
// made to throw std::bad_alloc once, on the nth allocation after arming (the
// nothrow forms then give null, as they would).
#pragma once

#include <cstddef>

void failNthAllocation(size_t nth);
// Stops a pending failure; returns the allocations made since arming.
size_t stopAllocationFailure();

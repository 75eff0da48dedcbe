#pragma once

#include <windows.h>

#include <memory>

struct LocalMemoryFree {
  void operator()(void* block) const { LocalFree(block); }
};

// Owns a block that a system call allocated for the caller to LocalFree.
using LocalMemory = std::unique_ptr<void, LocalMemoryFree>;

// Process heap.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

HANDLE WINAPI GetProcessHeap(void);
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// Null on failure, and the block then stays as it was.
LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, size_t bytes);
size_t WINAPI HeapSize(HANDLE heap, DWORD flags, const void* block);

// Zeroes `count` bytes with stores the compiler may not drop, even when the
// memory is freed right after; returns `destination`.
void* WINAPI SecureZeroMemory(void* destination, size_t count);

#ifdef __cplusplus
}
#endif

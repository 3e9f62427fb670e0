// The task allocator: memory that one module allocates and another frees, as the interfaces
// hand out names and arrays (ProgIDFromCLSID, STATSTG::pwcsName, GetCurFile ...). A size of 0
// still gives a unique pointer; CoTaskMemFree(nullptr) does nothing.
#pragma once

#include <cstddef>

void* CoTaskMemAlloc(std::size_t cb);
void* CoTaskMemRealloc(void* pv, std::size_t cb);
void CoTaskMemFree(void* pv);

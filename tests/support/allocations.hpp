#pragma once
// Heap allocations made so far by the whole program, for the programs that
// link support/allocations.cpp (it replaces operator new and malloc).

#include <cstdint>

namespace ltr::test {

std::uint64_t allocations();
// False under AddressSanitizer, which keeps malloc: only operator new is counted.
bool mallocCounted();

}  // namespace ltr::test

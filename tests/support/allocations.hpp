#pragma once
// Heap allocations made so far by the calling thread, for the programs that
// link support/allocations.cpp (it replaces operator new and malloc).

#include <cstdint>

namespace ltr::test {

std::uint64_t allocations();
// False under AddressSanitizer, which keeps its own allocator: then nothing is counted.
bool allocationsCounted();

}  // namespace ltr::test

// Counting allocator: replaces operator new and malloc in the programs that
// link it, never in the library. Under AddressSanitizer, which owns both,
// nothing is replaced and nothing is counted.
#include "support/allocations.hpp"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define LUMITRACE_COUNTING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMITRACE_COUNTING 0
#endif
#endif
#ifndef LUMITRACE_COUNTING
#define LUMITRACE_COUNTING 1
#endif

namespace {
// Per thread: what a caller measures is its own work, not a driver's threads.
thread_local std::uint64_t count = 0;
}  // namespace

#if LUMITRACE_COUNTING
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  ++count;
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  ++count;
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  ++count;
  return __libc_realloc(p, n);
}
void free(void* p) {
  __libc_free(p);
}
}

// The replacements below pair with each other; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  ++count;
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return ::operator new(n);
}
void operator delete(void* p) noexcept {
  __libc_free(p);
}
void operator delete[](void* p) noexcept {
  __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  __libc_free(p);
}
#endif

namespace ltr::test {

std::uint64_t allocations() {
  return count;
}

bool allocationsCounted() {
  return LUMITRACE_COUNTING;
}

}  // namespace ltr::test

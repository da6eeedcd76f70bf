// Counting allocator: operator new and, where no sanitizer owns it, malloc.
// Linked into the programs that count their allocations, never into the library.
#include "support/allocations.hpp"

#include <cstdlib>
#include <new>

namespace {
// Per thread: what a caller measures is its own work, not a driver's threads.
thread_local std::uint64_t count = 0;
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define LUMITRACE_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMITRACE_COUNT_MALLOC 0
#endif
#endif
#ifndef LUMITRACE_COUNT_MALLOC
#define LUMITRACE_COUNT_MALLOC 1
#endif

#if LUMITRACE_COUNT_MALLOC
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
#define LUMITRACE_RAW_ALLOC(n) __libc_malloc(n)
#define LUMITRACE_RAW_FREE(p) __libc_free(p)
#else
#define LUMITRACE_RAW_ALLOC(n) std::malloc(n)
#define LUMITRACE_RAW_FREE(p) std::free(p)
#endif

// The replacements below pair with each other; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  ++count;
  if (void* p = LUMITRACE_RAW_ALLOC(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return ::operator new(n);
}
void operator delete(void* p) noexcept {
  LUMITRACE_RAW_FREE(p);
}
void operator delete[](void* p) noexcept {
  LUMITRACE_RAW_FREE(p);
}
void operator delete(void* p, std::size_t) noexcept {
  LUMITRACE_RAW_FREE(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  LUMITRACE_RAW_FREE(p);
}

namespace ltr::test {

std::uint64_t allocations() {
  return count;
}

bool mallocCounted() {
  return LUMITRACE_COUNT_MALLOC;
}

}  // namespace ltr::test

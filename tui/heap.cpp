#include "tui/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quarn::tui {

// Only the C library's own allocator grows the heap with brk; a sanitizer's does not.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QUARN_ADVISE_HEAP 1
#endif

namespace {

#ifdef QUARN_ADVISE_HEAP
std::uintptr_t advised_end = 0;  // 0: grow_heap_ahead() not called
#endif

}  // namespace

void grow_heap_ahead() {
#ifdef QUARN_ADVISE_HEAP
    // Setting the pad also stops the C library from raising its threshold for giving a large
    // block a mapping of its own: large blocks keep going back to the system when freed.
    (void)::mallopt(M_TOP_PAD, heap_ahead);
    advised_end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
#endif
}

void advise_heap_growth() {
#ifdef QUARN_ADVISE_HEAP
    if (advised_end == 0) return;
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));  // no system call
    // After a trim, what grows back is new memory again.
    if (end < advised_end) advised_end = end;
    if (end == advised_end) return;
    // From the page the last advice ended in, so that the advised ranges join into one mapping
    // and a huge page may straddle two growths.
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = advised_end & ~(page - 1);
    advised_end = end;
    (void)::madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);  // only advice
#endif
}

}  // namespace quarn::tui

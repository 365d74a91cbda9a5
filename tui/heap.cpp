#include "tui/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace quarn::tui {

// Only the C library's own allocator grows the heap with brk; a sanitizer's does not.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QUARN_ADVISE_HEAP 1
#endif

namespace {

#ifdef QUARN_ADVISE_HEAP
std::uintptr_t advised_end = 0;  // 0: grow_heap_ahead() not called
// The heap is faulted in below this, as far as populate_heap_ahead() knows.
std::uintptr_t populated_end = 0;
// Asking the C library where the heap's use ends walks its free lists (6 µs, at times 60), so
// that is done once in this many frames: a few hundred KiB of undo steps at most, well inside
// what is faulted in ahead.
constexpr unsigned frames_per_look = 64;
unsigned frames_since_look = 0;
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

void populate_heap_ahead() {
#ifdef QUARN_ADVISE_HEAP
    if (advised_end == 0 || ++frames_since_look < frames_per_look) return;
    frames_since_look = 0;
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // The top block is the free space at the heap's end: use ends where it starts.
    const std::uintptr_t used = end - ::mallinfo2().keepcost;
    // Below where use ends the pages were touched; a trim may have given back the rest.
    populated_end = std::clamp(populated_end, used, end);
    const std::uintptr_t wanted = std::min(end, used + heap_populated);
    // Once a quarter of the way used up, in one call, which keeps a huge page's worth together.
    if (wanted - populated_end < heap_populated / 4) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = populated_end & ~(page - 1);
    // Faulting in keeps what the pages hold; a kernel older than 5.14 refuses and nothing changes.
    if (::madvise(reinterpret_cast<void*>(from), wanted - from, MADV_POPULATE_WRITE) == 0)
        populated_end = wanted;
#endif
}

}  // namespace quarn::tui

#include "tui/heap.hpp"

#include <malloc.h>

namespace quarn::tui {

void grow_heap_ahead() {
// Only the C library's own allocator takes the setting; a sanitizer's replaces it.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Setting the pad also stops the C library from raising its threshold for giving a large
    // block a mapping of its own: large blocks keep going back to the system when freed.
    (void)::mallopt(M_TOP_PAD, heap_ahead);
#endif
}

}  // namespace quarn::tui

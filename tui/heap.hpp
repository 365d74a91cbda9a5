#pragma once
// The main heap grown well ahead of use. Memory the editor keeps for good, such as the undo steps
// of a long paste (a 5 MiB paste typed in keeps about 750 MB), then comes from the system in few
// large steps. It is not advised for transparent huge pages: on a virtual machine whose host takes
// back memory left unused for a few seconds, a huge page costs about 5 ms to clear again, and that
// paste took 2.7 s instead of 1.5 s.

namespace quarn::tui {

// At start-up: the C library's heap grows by at least `heap_ahead` bytes at a time, which are
// only address space until touched.
void grow_heap_ahead();

inline constexpr int heap_ahead = 32 << 20;

}  // namespace quarn::tui

#pragma once
// The main heap grown well ahead of use, and what it grows by advised for transparent huge pages.
// Memory the editor keeps for good, such as the undo steps of a long paste, then comes in 2 MiB
// pages instead of 4 KiB ones. On a virtual machine every first touch of a page can cost a trip
// to the host: a 5 MiB paste typed in keeps about a gigabyte, and faulting that in 4 KiB at a
// time cost a third of the paste's processor time.

namespace quarn::tui {

// At start-up: the C library's heap grows by at least `heap_ahead` bytes at a time, which are
// only address space until touched.
void grow_heap_ahead();
// Advises what the heap grew by since the last call, before most of it is touched. Without
// growth it costs no system call, so it can follow every event.
void advise_heap_growth();
// Called once a frame is on the screen: every so many calls, faults in the heap from where its
// use ends to `heap_populated` bytes beyond, so that the key whose edit first reaches a new page
// does not wait for it to be cleared. A huge page costs 0.2 ms to clear, and over 5 ms on a
// virtual machine whose host backs it for the first time; undo steps reach one every few hundred
// edits.
void populate_heap_ahead();

inline constexpr int heap_populated = 4 << 20;

inline constexpr int heap_ahead = 32 << 20;

}  // namespace quarn::tui

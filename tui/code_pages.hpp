#pragma once
// The program's own machine code moved onto one 2 MiB page. A key handled after a pause finds
// the processor's caches and address translations cold: in a virtual machine every code page the
// key's path touches first costs a walk through two levels of page tables. With the code on one
// huge page that is a single walk, and a key typed after a pause reaches the screen about
// 0.05 ms sooner. The executable is linked with its segments 2 MiB apart, so that the code
// segment starts a huge page and nothing else shares it.

namespace quarn::tui {

enum class CodePages {
    Moved,
    HugePagesOff,  // transparent huge pages are off ("never")
    NotAligned,    // the code segment does not start a huge page: linked without the alignment
    Occupied,      // something else is mapped in the rest of the code's last huge page
    NoHugePage,    // the kernel gave none (older than 6.1, no free 2 MiB) or refused a step
};

// Copies the code segment of the executable into fresh memory backed by a transparent huge page,
// readable and executable only, and puts that memory in the segment's place: every address stays
// what it was and holds the same bytes. Where that cannot be done safely or would not give a
// huge page, nothing changes, and the answer says why. Call it first thing in main: it reads the
// code as it stands.
CodePages move_code_to_huge_page();

}  // namespace quarn::tui

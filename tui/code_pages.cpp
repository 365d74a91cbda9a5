#include "tui/code_pages.hpp"

#include <link.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace quarn::tui {

namespace {

#ifndef MADV_COLLAPSE
constexpr int MADV_COLLAPSE = 25;  // Linux 6.1; the C library's headers may predate it
#endif

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
constexpr std::uintptr_t small_page = 4096;

constexpr std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t to) {
    return (value + to - 1) & ~(to - 1);
}

struct Segment {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;  // of its bytes, not of its last page
};

// The executable's code segment: the first object the dynamic linker lists is the program.
Segment code_segment() {
    Segment found;
    (void)dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* segment = static_cast<Segment*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
                segment->start = info->dlpi_addr + header.p_vaddr;
                segment->end = segment->start + header.p_memsz;
                break;
            }
            return 1;  // only the program itself
        },
        &found);
    return found;
}

// "never" leaves no way to a huge page; "always" and "madvise" both honour the advice.
bool huge_pages_allowed() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(setting, line);
    return line.find("[always]") != std::string::npos ||
           line.find("[madvise]") != std::string::npos;
}

void* at(std::uintptr_t address) { return reinterpret_cast<void*>(address); }

}  // namespace

CodePages move_code_to_huge_page() {
    if (!huge_pages_allowed()) return CodePages::HugePagesOff;
    const Segment code = code_segment();
    if (code.start == 0 || code.start % huge_page != 0) return CodePages::NotAligned;
    const std::uintptr_t end = round_up(code.end, huge_page);
    const std::size_t length = end - code.start;

    // The rest of the last huge page past the segment must be free, or the move would take it
    // from whatever lies there. Holding it reserved also keeps anything from landing in it.
    const std::uintptr_t gap = round_up(code.end, small_page);
    if (gap < end) {
        void* held = ::mmap(at(gap), end - gap, PROT_NONE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (held == MAP_FAILED) return CodePages::Occupied;
        if (held != at(gap)) {  // a kernel before 4.17 takes the address as a hint only
            (void)::munmap(held, end - gap);
            return CodePages::Occupied;
        }
    }
    const auto give_up = [&](void* copy, std::size_t copy_length) {
        if (copy != nullptr) (void)::munmap(copy, copy_length);
        if (gap < end) (void)::munmap(at(gap), end - gap);
        return CodePages::NoHugePage;
    };

    // Twice the room, to cut a run at a huge page boundary out of it.
    const std::size_t room = length + huge_page;
    void* fresh = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) return give_up(nullptr, 0);
    const auto fresh_start = reinterpret_cast<std::uintptr_t>(fresh);
    const std::uintptr_t copy = round_up(fresh_start, huge_page);
    if (copy > fresh_start) (void)::munmap(fresh, copy - fresh_start);
    if (const std::uintptr_t tail = fresh_start + room - (copy + length); tail > 0)
        (void)::munmap(at(copy + length), tail);

    (void)::madvise(at(copy), length, MADV_HUGEPAGE);  // only advice: the collapse tells
    std::memcpy(at(copy), at(code.start), code.end - code.start);
    // The collapse either leaves the copy on huge pages or fails: 4 KiB pages of a private copy
    // would only cost memory that the file's shared pages do not.
    if (::madvise(at(copy), length, MADV_COLLAPSE) != 0 ||
        ::mprotect(at(copy), length, PROT_READ | PROT_EXEC) != 0) {
        return give_up(at(copy), length);
    }
    // One step: the old pages go and the copy takes their addresses, so that code running on
    // any thread meanwhile reads the same bytes either way.
    if (::mremap(at(copy), length, length, MREMAP_MAYMOVE | MREMAP_FIXED, at(code.start)) ==
        MAP_FAILED) {
        return give_up(at(copy), length);
    }
    return CodePages::Moved;
}

}  // namespace quarn::tui

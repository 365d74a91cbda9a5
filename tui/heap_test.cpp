#include "tui/heap.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quarn::tui {
namespace {

// The mappings of this process as (start, end, VmFlags).
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string flags;
};

[[maybe_unused]] std::vector<Mapping> mappings() {
    std::vector<Mapping> found;
    std::ifstream smaps("/proc/self/smaps");
    for (std::string line; std::getline(smaps, line);) {
        if (line.starts_with("VmFlags:")) {
            if (!found.empty()) found.back().flags = line.substr(8) + " ";
            continue;
        }
        std::istringstream in(line);
        std::string range;
        in >> range;
        const auto dash = range.find('-');
        if (dash == std::string::npos || range.find(':') != std::string::npos) continue;
        try {
            found.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                             std::stoull(range.substr(dash + 1), nullptr, 16),
                             {}});
        } catch (const std::exception&) {  // a field line that happens to hold a dash
        }
    }
    return found;
}

// Only a build without AddressSanitizer grows the heap with brk: the release build runs this.
TEST(HeapGrowth, WhatTheHeapGrowsByIsAdvisedForHugePagesUntilItShrinks) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the heap is not grown with brk here";
#else
    grow_heap_ahead();
    // Blocks below the size that gets a mapping of its own, kept, as undo steps are.
    using Block = std::unique_ptr<char[]>;
    std::vector<Block> kept;
    kept.reserve(std::size_t{1} << 16);  // its own storage below the blocks, not above them
    const auto heap_end = [] { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); };
    const auto grow_by = [&](std::uintptr_t bytes) {
        const std::uintptr_t from = heap_end();
        while (heap_end() - from < bytes) kept.push_back(std::make_unique<char[]>(16 << 10));
        advise_heap_growth();
        return from;
    };
    // The bytes of [from, to) in mappings advised for huge pages.
    const auto advised = [](std::uintptr_t from, std::uintptr_t to) {
        std::uintptr_t bytes = 0;
        for (const Mapping& m : mappings()) {
            if (m.end > from && m.start < to && m.flags.find(" hg ") != std::string::npos)
                bytes += std::min(m.end, to) - std::max(m.start, from);
        }
        return bytes;
    };
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = grow_by(2 * std::uintptr_t(heap_ahead));
    // All but the page the heap ended in before.
    EXPECT_GE(advised(start, heap_end()) + page, heap_end() - start);

    // Freed and trimmed (as after a count of the words), the heap gives back all but what it
    // keeps ahead; grown again, the part it gave back is new memory to advise.
    kept.clear();
    (void)::malloc_trim(0);
    const std::uintptr_t trimmed = heap_end();
    ASSERT_LT(trimmed, start + std::uintptr_t(heap_ahead) * 3 / 2) << "the heap did not shrink";
    advise_heap_growth();
    (void)grow_by(3 * std::uintptr_t(heap_ahead));
    EXPECT_GE(advised(trimmed, heap_end()) + page, heap_end() - trimmed);
#endif
}

// The pages of [from, to) that are resident.
[[maybe_unused]] std::size_t resident_pages(std::uintptr_t from, std::uintptr_t to) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    from &= ~(page - 1);
    std::vector<unsigned char> flags((to - from + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, flags.data()) != 0) return 0;
    return static_cast<std::size_t>(
        std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return (f & 1) != 0; }));
}

TEST(HeapGrowth, WhatUseReachesNextIsFaultedInAfterAFrameOrSo) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the heap is not grown with brk here";
#else
    grow_heap_ahead();
    // Grown well past what is faulted in ahead, so that most of the heap's end is untouched.
    std::vector<std::unique_ptr<char[]> > kept;
    kept.reserve(std::size_t{1} << 16);
    const auto heap_end = [] { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); };
    const std::uintptr_t start = heap_end();
    while (heap_end() - start < std::uintptr_t(heap_ahead))
        kept.push_back(std::make_unique<char[]>(16 << 10));
    advise_heap_growth();
    const std::uintptr_t used = heap_end() - ::mallinfo2().keepcost;
    ASSERT_GE(heap_end() - used, std::uintptr_t(2 * heap_populated)) << "too little left ahead";
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t ahead_end = used + heap_populated;
    const std::uintptr_t past_end = used + 2 * std::uintptr_t(heap_populated);

    for (int frame = 0; frame < 256; ++frame) populate_heap_ahead();
    // Every page up to heap_populated past the end of use, and not the memory beyond it.
    EXPECT_EQ(resident_pages(used, ahead_end),
              (ahead_end - (used & ~(page - 1)) + page - 1) / page);
    // A huge page may bring in the rest of its 2 MiB.
    EXPECT_LT(resident_pages(ahead_end + (2 << 20), past_end) * page, (past_end - ahead_end) / 2);
#endif
}

}  // namespace
}  // namespace quarn::tui

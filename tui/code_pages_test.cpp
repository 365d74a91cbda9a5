#include "tui/code_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quarn::tui {
namespace {

// What /proc/self/smaps says of the mapping that holds `address`.
struct Mapping {
    std::string permissions;
    std::string path;  // empty for anonymous memory
    long huge_kib = -1;
};

Mapping mapping_of(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    Mapping found;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        const auto dash = first.find('-');
        if (dash != std::string::npos && first.find(':') == std::string::npos) {
            if (inside) break;
            const std::uintptr_t start = std::stoull(first.substr(0, dash), nullptr, 16);
            const std::uintptr_t end = std::stoull(first.substr(dash + 1), nullptr, 16);
            inside = start <= address && address < end;
            if (inside) {
                std::string offset, device, inode;
                in >> found.permissions >> offset >> device >> inode;
                std::getline(in >> std::ws, found.path);
            }
        } else if (inside && first == "AnonHugePages:") {
            in >> found.huge_kib;
        }
    }
    return found;
}

// The test binary is linked as the program is, so the move is made here for real. Only what the
// machine decides may keep it from happening: the link and the mappings are ours.
TEST(CodePages, TheCodeMovesOntoAHugePageAndKeepsEveryByte) {
    const auto code = reinterpret_cast<std::uintptr_t>(&mapping_of);
    const Mapping before = mapping_of(code);
    ASSERT_FALSE(before.path.empty()) << "the code is mapped from the executable at first";
    std::vector<unsigned char> bytes(4096);
    std::memcpy(bytes.data(), reinterpret_cast<const void*>(code), bytes.size());

    const CodePages moved = move_code_to_huge_page();
    if (moved == CodePages::HugePagesOff) GTEST_SKIP() << "transparent huge pages are off here";
    if (moved == CodePages::NoHugePage) GTEST_SKIP() << "the kernel gave no huge page";
    ASSERT_EQ(moved, CodePages::Moved);

    const Mapping after = mapping_of(code);
    EXPECT_EQ(after.path, "") << "anonymous memory holds the code now";
    EXPECT_EQ(after.permissions, "r-xp") << "never writable once it holds code";
    EXPECT_GE(after.huge_kib, 2048);
    // Every address holds what it held: this test, which runs on after the move, and its bytes.
    EXPECT_EQ(std::memcmp(bytes.data(), reinterpret_cast<const void*>(code), bytes.size()), 0);
}

}  // namespace
}  // namespace quarn::tui

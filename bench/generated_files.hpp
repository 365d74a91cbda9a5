#pragma once
// Generated input files for the benchmarks that open documents: the same bytes on every run, and
// written in blocks, so that making a gigabyte never holds it in memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quarn::bench {

// A small deterministic generator: the files are the same on every run.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

// Lines of C-like code: indentation, identifiers, numbers, a comment now and then.
inline void append_code_line(std::string& out, Lcg& rng) {
    static constexpr std::string_view words[] = {"value", "count", "buffer", "index",  "result",
                                                 "node",  "size",  "offset", "length", "total"};
    static constexpr std::string_view shapes[] = {"int {0} = {1}({0}, {2});",
                                                  "if ({0} < {2}) {1}({0});",
                                                  "return {1}({0}) + {2};",
                                                  "for (int i = 0; i < {2}; ++i) {0} += {1}(i);",
                                                  "// {1} the {0} before {2} is reached",
                                                  "}"};
    out.append(4 * (rng.next() % 4), ' ');
    const std::string_view shape = shapes[rng.next() % std::size(shapes)];
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '{' && i + 2 < shape.size() && shape[i + 2] == '}') {
            const char which = shape[i + 1];
            if (which == '2') {
                out += std::to_string(rng.next() % 100000);
            } else {
                out += words[rng.next() % std::size(words)];
                if (which == '1') out += "_of";
            }
            i += 2;
        } else {
            out.push_back(shape[i]);
        }
    }
    out.push_back('\n');
}

// Words in lines of 20 to 100 characters; about one character in four is non-ASCII.
inline void append_mixed_line(std::string& out, Lcg& rng) {
    static constexpr std::string_view wide[] = {"\u00E9", "\u0434", "\u2192", "\u4E2D",
                                                "\U0001F600"};
    const std::size_t length = 20 + rng.next() % 81;
    for (std::size_t column = 0; column < length; ++column) {
        const std::uint32_t roll = rng.next() % 16;
        if (roll < 4) {
            out += wide[rng.next() % std::size(wide)];
        } else if (roll < 6) {
            out.push_back(' ');
        } else {
            out.push_back(static_cast<char>('a' + rng.next() % 26));
        }
    }
    out.push_back('\n');
}

// Writes about `bytes` bytes (whole lines) in 4 MiB blocks: the generator never holds the file.
[[nodiscard]] inline bool generate(const std::filesystem::path& path, std::size_t bytes,
                                   bool mixed) {
    std::ofstream out(path, std::ios::binary);
    Lcg rng{mixed ? 7u : 3u};
    std::string block;
    std::size_t written = 0;
    while (written < bytes) {
        block.clear();
        while (block.size() < (std::size_t{4} << 20) && written + block.size() < bytes) {
            if (mixed) {
                append_mixed_line(block, rng);
            } else {
                append_code_line(block, rng);
            }
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += block.size();
    }
    return static_cast<bool>(out.flush());
}

}  // namespace quarn::bench

// Runs a libFuzzer target over every file of a corpus directory, so the normal build checks the
// seeds (and past crash inputs) under its sanitizers without needing clang's libFuzzer.
// With "--mutate SECONDS" it then keeps feeding random mutations of the seeds (byte changes,
// insertions, deletions, splices) for that long: blind fuzzing under g++'s sanitizers, for targets
// that clang 14 cannot build. Each input is written to "mutate-input" in the working directory
// before it runs, so that the one that broke an invariant is left behind.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    const bool mutate = argc == 4 && std::string(argv[2]) == "--mutate";
    if (argc != 2 && !mutate) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [--mutate SECONDS]\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (ec || files.empty()) {
        std::fprintf(stderr, "no corpus files in %s\n", argv[1]);
        return 1;
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> seeds;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     bytes.size());  // it aborts on a broken invariant
        seeds.push_back(bytes);
    }
    std::printf("%zu inputs replayed\n", files.size());
    if (!mutate) return 0;

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    std::mt19937 rng(std::random_device{}());
    const auto below = [&rng](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng);
    };
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::string input = seeds[below(seeds.size() - 1)];
        for (std::size_t edits = 1 + below(7); edits > 0; --edits) {
            const std::size_t at = below(input.size());
            switch (below(4)) {
                case 0:
                    if (at < input.size()) input[at] = static_cast<char>(below(255));
                    break;
                case 1:
                    input.insert(at, 1 + below(3), static_cast<char>(below(255)));
                    break;
                case 2:
                    input.erase(at, below(8));
                    break;
                default: {
                    const std::string& other = seeds[below(seeds.size() - 1)];
                    const std::size_t from = below(other.size());
                    input.insert(at, other.substr(from, below(32)));
                    break;
                }
            }
        }
        std::ofstream("mutate-input", std::ios::binary | std::ios::trunc) << input;
        (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()),
                                     input.size());
        ++runs;
    }
    std::printf("%zu mutated inputs run\n", runs);
    return 0;
}

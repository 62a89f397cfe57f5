// A plain driver for a fuzz target, for builds without libFuzzer (the test suite): runs the target on every
// file of the folders and files given, then on `--random N` inputs drawn from a fixed seed, so the run is
// bounded and the same each time. A broken check aborts, which fails the test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunFile(const std::filesystem::path& path) {
    const tessaro::TBytes bytes = tessaro::test::ReadFile(path.string());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--random" && i + 1 < argc) {
            const long count = std::strtol(argv[++i], nullptr, 10);
            std::mt19937 random(20261213);
            for (long n = 0; n < count; ++n, ++runs) {
                std::vector<uint8_t> input(random() % 160);
                for (uint8_t& b : input) b = static_cast<uint8_t>(random());
                LLVMFuzzerTestOneInput(input.data(), input.size());
            }
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) RunFile(entry.path()), ++runs;
        } else {
            RunFile(arg), ++runs;
        }
    }
    std::printf("replayed %zu inputs\n", runs);
    return runs > 0 ? 0 : 1;
}

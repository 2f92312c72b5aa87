// Replays saved fuzz inputs through a target's LLVMFuzzerTestOneInput, without libFuzzer, so every
// test build runs the seed corpus and the regression cases once.
//   replay_<target> <corpus folder> [<regression folder>]
// The corpus folder must hold at least one file; the regression folder may be missing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

void replay(const fs::path& file) {
    // Named before it runs: an input that breaks an invariant aborts the process.
    std::fprintf(stderr, "replay %s\n", file.c_str());
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> [<regression folder>]\n", argv[0]);
        return 2;
    }
    const std::vector<fs::path> corpus = filesIn(argv[1]);
    if (corpus.empty()) {
        std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::vector<fs::path> regressions = argc == 3 ? filesIn(argv[2]) : std::vector<fs::path>{};
    for (const auto& file : corpus) replay(file);
    for (const auto& file : regressions) replay(file);
    std::printf("replayed %zu corpus and %zu regression inputs\n", corpus.size(), regressions.size());
    return 0;
}

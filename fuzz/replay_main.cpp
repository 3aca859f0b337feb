// Runs a fuzz target over saved inputs without libFuzzer: every file named on the command line,
// or every file under a named folder, goes once through LLVMFuzzerTestOneInput. The test build
// uses it to replay the seeds on every run, with whatever compiler and sanitisers it has.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (const auto& entry : fs::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (fs::is_regular_file(arg, ec)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "The input %s is neither a file nor a folder.\n", argv[i]);
            return 2;
        }
    }
    // A missing or empty seed folder would make the replay pass without testing anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "No inputs to replay: name files or folders that hold some.\n");
        return 2;
    }
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "Could not read %s.\n", input.c_str());
            return 2;
        }
        std::fprintf(stderr, "Replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "Replayed %zu inputs.\n", inputs.size());
    return 0;
}

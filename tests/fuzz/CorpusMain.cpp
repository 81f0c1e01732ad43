// The fuzz targets without libFuzzer: every file of the corpus folders named on the
// command line goes once through the target, so the seed corpora run as ordinary tests in
// every build. A broken promise aborts with the file's name printed first.

#include "FuzzCheck.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    for (int index = 1; index < argc; ++index) {
        const std::filesystem::path given = argv[index];
        if (std::filesystem::is_directory(given)) {
            for (const auto& entry : std::filesystem::directory_iterator(given)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.push_back(given);
        }
    }
    if (files.empty()) {
        std::cerr << "no corpus files given\n";
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(stream), {}};
        std::cerr << "input " << file.filename().string() << " (" << bytes.size() << " bytes)\n";
        // A copy of exactly its size, as libFuzzer hands it over.
        std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::cerr << files.size() << " inputs passed\n";
    return 0;
}

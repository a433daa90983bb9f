// The way into a target: from libFuzzer, or from a main that replays the files of a corpus.
#include "tests/fuzz/harness/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input({data, size});
    Fuzz(input);
    return 0;
}

#ifndef QUARN_LIBFUZZER

#include <filesystem>
#include <fstream>
#include <iostream>

/// Takes the folder of a corpus, or single files. Fails if there is nothing to replay.
int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    for (const char* path : std::span(argv + 1, argc - 1)) {
        if (std::filesystem::is_directory(path))
            files.insert(files.end(), std::filesystem::directory_iterator(path), {});
        else
            files.emplace_back(path);
    }
    for (const auto& file : files) {
        std::cout << file.string() << std::endl;
        std::ifstream stream(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stream), {}};
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return files.empty();
}

#endif

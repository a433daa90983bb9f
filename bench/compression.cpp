// Speed and ratio of the compressors on text, beside the independent V.42bis.
#include "tests/support/codec_harness.h"
#include "tests/support/peer_v42bis.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

namespace {

// The modem's default sizes.
constexpr uint16_t CODEWORDS = 2048;
constexpr uint16_t MAX_STRING = 32;
constexpr V44Sizes V44_SIZES{4096, 255, 3 * 4096};

/// Real prose that every Debian system has.
const std::string TEXT = [] {
    std::ostringstream text;
    for (const std::string name : {"GPL-3", "Apache-2.0", "GFDL-1.3", "MPL-2.0", "Artistic", "LGPL-2.1"})
        text << std::ifstream("/usr/share/common-licenses/" + name).rdbuf();
    return text.str();
}();

const auto v42bis = [] { return std::make_unique<V42bisCodec>(V42bisParameters{BOTH_WAYS, CODEWORDS, MAX_STRING}); };
const auto peer = [] { return std::make_unique<PeerV42bis>(CODEWORDS, MAX_STRING); };
const auto v44 = [] { return std::make_unique<V44Codec>(V44Parameters{BOTH_WAYS, V44_SIZES, V44_SIZES}); };
const auto mnp5 = [] { return std::make_unique<Mnp5Codec>(); };

void Compress(benchmark::State& state, auto make)
{
    size_t size = 0;
    for (auto _ : state)
        size = make()->Compress(TEXT).size();
    state.SetBytesProcessed(int64_t(state.iterations() * TEXT.size()));
    state.counters["ratio"] = double(TEXT.size()) / double(size);
}

void Expand(benchmark::State& state, auto make)
{
    const std::string encoded = make()->Compress(TEXT);
    for (auto _ : state)
        if (make()->Expand(encoded) != TEXT)
            state.SkipWithError("the text came back wrong");
    state.SetBytesProcessed(int64_t(state.iterations() * TEXT.size()));
}

BENCHMARK_CAPTURE(Compress, V42bis, v42bis);
BENCHMARK_CAPTURE(Compress, PeerV42bis, peer);
BENCHMARK_CAPTURE(Compress, V44, v44);
BENCHMARK_CAPTURE(Compress, Mnp5, mnp5);
BENCHMARK_CAPTURE(Expand, V42bis, v42bis);
BENCHMARK_CAPTURE(Expand, PeerV42bis, peer);
BENCHMARK_CAPTURE(Expand, V44, v44);
BENCHMARK_CAPTURE(Expand, Mnp5, mnp5);

} // namespace

BENCHMARK_MAIN();

// The independent V.42bis implementation, on strings.
#pragma once

#include <spandsp.h>

#include <string>
#include <utility>

class PeerV42bis {
public:
    PeerV42bis(int codewords, int maxString)
        : state(v42bis_init(nullptr, V42BIS_P0_BOTH_DIRECTIONS, codewords, maxString, Append, &output, 512, Append,
                            &output, 512))
    {}
    PeerV42bis(const PeerV42bis&) = delete;
    // The library's own v42bis_free leaves the memory to the caller.
    ~PeerV42bis() { free(state); }

    /// Encodes and flushes.
    std::string Compress(std::string_view data)
    {
        v42bis_compress(state, reinterpret_cast<const uint8_t*>(data.data()), int(data.size()));
        v42bis_compress_flush(state);
        return std::exchange(output, {});
    }

    std::string Expand(std::string_view encoded)
    {
        v42bis_decompress(state, reinterpret_cast<const uint8_t*>(encoded.data()), int(encoded.size()));
        v42bis_decompress_flush(state);
        return std::exchange(output, {});
    }

private:
    static void Append(void* to, const uint8_t* octets, int count)
    {
        static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(octets), count);
    }

    std::string output;
    v42bis_state_t* state;
};

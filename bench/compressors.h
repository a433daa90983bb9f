// The compressors at the modem's default sizes, and a text for them.
#pragma once

#include "tests/support/codec_harness.h"
#include "tests/support/peer_v42bis.h"

#include <fstream>
#include <sstream>

/// Real prose that every Debian system has.
inline const std::string PROSE = [] {
    std::ostringstream text;
    for (const std::string name : {"GPL-3", "Apache-2.0", "GFDL-1.3", "MPL-2.0", "Artistic", "LGPL-2.1"})
        text << std::ifstream("/usr/share/common-licenses/" + name).rdbuf();
    return text.str();
}();

constexpr uint16_t DEFAULT_CODEWORDS = 2048;
constexpr uint16_t DEFAULT_MAX_STRING = 32;

inline auto MakeV42bis()
{
    return std::make_unique<V42bisCodec>(V42bisParameters{BOTH_WAYS, DEFAULT_CODEWORDS, DEFAULT_MAX_STRING});
}

inline auto MakePeerV42bis()
{
    return std::make_unique<PeerV42bis>(DEFAULT_CODEWORDS, DEFAULT_MAX_STRING);
}

inline auto MakeV44()
{
    constexpr V44Sizes SIZES{4096, 255, 3 * 4096};
    return std::make_unique<V44Codec>(V44Parameters{BOTH_WAYS, SIZES, SIZES});
}

inline auto MakeMnp5()
{
    return std::make_unique<Mnp5Codec>();
}

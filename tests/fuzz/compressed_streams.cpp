// The three decoders on any stream, and the promise that each gives back what its encoder was given.
#include "tests/fuzz/harness/input.h"
#include "tests/support/codec_harness.h"

namespace {

uint16_t Between(Input& input, int least, int most)
{
    return uint16_t(least + input.Below(most - least + 1));
}

std::unique_ptr<Codec> Choose(Input& input)
{
    switch (input.Below(3)) {
    case 0:
        return std::make_unique<V42bisCodec>(
            V42bisParameters{BOTH_WAYS, Between(input, V42BIS_MIN_CODEWORDS, V42BIS_MAX_CODEWORDS),
                             Between(input, V42BIS_MIN_STRING, V42BIS_MAX_STRING)});
    case 1: {
        const V44Sizes sizes{Between(input, V44_MIN_SIZES.codewords, V44_MAX_SIZES.codewords),
                             Between(input, V44_MIN_SIZES.maxString, V44_MAX_SIZES.maxString),
                             Between(input, V44_MIN_SIZES.history, V44_MAX_SIZES.history)};
        return std::make_unique<V44Codec>(V44Parameters{BOTH_WAYS, sizes, sizes});
    }
    default: return std::make_unique<Mnp5Codec>();
    }
}

} // namespace

void Fuzz(Input& input)
{
    const auto codec = Choose(input);
    const bool hostile = input.Below(2);
    std::string data, encoded;
    while (!input.Empty() && data.size() < 20000) {
        const auto piece = input.Piece();
        std::string text;
        for (int copies = hostile ? 1 : 1 + input.Below(8); copies > 0; --copies)
            text.append(piece.begin(), piece.end());
        data += text;
        encoded += hostile ? text : codec->Compress(text);
    }
    Require(codec->Expand(encoded, 300) == data || hostile);
}

#include "tests/support/codec_harness.h"
#include "tests/support/peer_v42bis.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace {

using namespace std::string_literals;

constexpr V44Sizes V44_DEFAULT{1024, 255, 3072};

/// Compresses in pieces of 1 to `longest` bytes, each with a flush.
std::string CompressInPieces(auto& codec, std::string_view data, size_t longest)
{
    std::mt19937 random;
    std::string encoded;
    for (size_t piece; !data.empty(); data.remove_prefix(piece)) {
        piece = std::min(data.size(), 1 + random() % longest);
        encoded += codec.Compress(data.substr(0, piece));
    }
    return encoded;
}

template <typename Kind, auto... parameters>
std::unique_ptr<Codec> Make()
{
    return std::make_unique<Kind>(parameters...);
}

template <V44Sizes sizes>
constexpr auto MakeV44 = Make<V44Codec, V44Parameters{BOTH_WAYS, sizes, sizes}>;

const std::pair<const char*, std::unique_ptr<Codec> (*)()> CODECS[] = {
    {"V.42bis, largest", Make<V42bisCodec, V42bisParameters{BOTH_WAYS, 2048, 250}>},
    {"V.42bis, smallest", Make<V42bisCodec, V42bisParameters{BOTH_WAYS, 512, 6}>},
    {"V.44", MakeV44<V44_DEFAULT>},
    {"V.44, largest", MakeV44<V44_MAX_SIZES>},
    {"V.44, smallest", MakeV44<V44_MIN_SIZES>},
    {"V.44, few codewords", MakeV44<V44Sizes{256, 100, 20000}>},
    {"MNP 5", Make<Mnp5Codec>},
};

TEST(Compressors, GiveBackTheDataHoweverItIsCutAndHoweverSlowTheReader)
{
    const std::string data = MixedData(60000);
    for (const auto& [name, make] : CODECS)
        for (const size_t longest : {1, 40, 100000}) {
            const auto codec = make();
            EXPECT_TRUE(codec->Expand(CompressInPieces(*codec, data, longest), 17) == data) << name << ", " << longest;
            EXPECT_EQ(codec->Seen(CompressionEvent::DECODER_ERROR), 0);
        }
}

TEST(Compressors, ShortenTextAndLeaveRandomDataNearlyAsItIs)
{
    const std::string text = RandomText(50000);
    const std::string noise = RandomBytes(50000);
    for (const auto make : {CODECS[0].second, CODECS[2].second}) {
        const auto codec = make();
        EXPECT_LT(codec->Compress(text).size(), 30000u);
        EXPECT_LT(codec->Compress(noise).size(), 51000u);
        EXPECT_LT(codec->Compress(text).size(), 30000u);
    }
}

TEST(Compressors, SurviveDamagedStreamsAndStopAtTheFirstError)
{
    std::mt19937 random;
    for (const auto& [name, make] : CODECS) {
        const std::string good = make()->Compress(RandomText(6000));
        for (int trial = 0; trial < 100; ++trial) {
            std::string damaged = good;
            for (int hit = 0; hit <= trial; ++hit)
                damaged[random() % damaged.size()] = char(random());
            const auto codec = make();
            codec->Expand(damaged);
            EXPECT_LE(codec->Seen(CompressionEvent::DECODER_ERROR), 1) << name;
        }
    }
}

TEST(V42bis, AgreesWithThePeerBothWays)
{
    const std::string data = MixedData(60000);
    for (const uint16_t codewords : {512, 1024, 2048})
        for (const uint16_t maxString : {6, 32})
            for (const size_t longest : {1, 100000}) {
                SCOPED_TRACE(testing::Message() << codewords << ", " << maxString << ", " << longest);
                V42bisCodec ours({BOTH_WAYS, codewords, maxString});
                PeerV42bis peer(codewords, maxString);
                EXPECT_TRUE(peer.Expand(CompressInPieces(ours, data, longest)) == data);
                EXPECT_TRUE(ours.Expand(CompressInPieces(peer, data, longest)) == data);
                // The random parts are sent transparently, by each encoder.
                EXPECT_GT(ours.Seen(CompressionEvent::ENCODER_TRANSPARENT), 1);
                EXPECT_GT(ours.Seen(CompressionEvent::DECODER_TRANSPARENT), 0);
            }
}

TEST(V42bis, RefusesHostileCodewords)
{
    const auto errorAfter = [](std::vector<uint32_t> codewords) {
        ByteRing<1024> stream{};
        BitQueue bits{};
        bits.Send(0, 16, stream);
        for (uint32_t codeword : codewords)
            bits.Send(codeword, 9, stream);
        bits.Pad(stream);
        V42bisCodec codec({BOTH_WAYS, 512, 250});
        stream.Drain(FakeDte::Take);
        codec.Expand(std::string(codec.received));
        return codec.events.back().Get<CompressionError>(2);
    };
    EXPECT_EQ(errorAfter({2}), CompressionError::CODEWORD_SIZE);
    EXPECT_EQ(errorAfter({70, 300}), CompressionError::UNDEFINED_CODEWORD);

    // 253 single characters leave one node free; the next string takes it and recycles the first.
    std::vector<uint32_t> filling(253);
    std::iota(filling.begin(), filling.end(), V42BIS_FIRST_ROOT);
    filling.push_back(V42BIS_FIRST_STRING);
    EXPECT_EQ(errorAfter(filling), CompressionError::UNDEFINED_CODEWORD);
}

TEST(V44, MatchesTheExampleOfAppendixII)
{
    V44Codec codec({BOTH_WAYS, V44_DEFAULT, V44_DEFAULT});
    EXPECT_EQ(codec.Compress("CCCCCCCCCCX"), "\x86\x09\x41\xB0\x03");
    EXPECT_EQ(codec.Expand("\x86\x09\x41\xB0\x03"), "CCCCCCCCCCX");
}

TEST(Mnp5, CodesRanksAndRunsMostSignificantBitFirst)
{
    // Rank 65 as 110 000001, rank 0 twice, the count 2 as 001 0, then the flush code.
    EXPECT_EQ(Mnp5Codec().Compress("AAAAA"), "\xC0\x80\x17\xFF"s);
}

} // namespace

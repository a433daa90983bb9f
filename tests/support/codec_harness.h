// Runs the compressors on strings. Their callbacks carry no context, so one harness exists at a time.
#pragma once

#include "link/compression/mnp5.h"
#include "link/compression/v42bis.h"
#include "link/compression/v44.h"

#include <memory>
#include <string>
#include <vector>

inline ConstBytes AsBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

/// The DTE on both sides of a compressor.
struct FakeDte {
    static inline std::string_view unsent;
    static inline std::string received;
    static inline size_t room;
    static inline std::vector<StatusRecord> events;

    FakeDte()
    {
        unsent = {};
        received.clear();
        room = SIZE_MAX;
        events.clear();
    }

    static int Give(Bytes buffer)
    {
        const size_t count = unsent.copy(reinterpret_cast<char*>(buffer.data()), buffer.size());
        unsent.remove_prefix(count);
        return int(count);
    }

    static int Take(ConstBytes bytes)
    {
        const size_t count = std::min(room, bytes.size());
        received.append(reinterpret_cast<const char*>(bytes.data()), count);
        room -= count;
        return int(count);
    }

    static void Note(StatusRecord& record) { events.push_back(record); }

    static long Seen(CompressionEvent event)
    {
        return std::ranges::count(events, event, [](const StatusRecord& s) { return s.Get<CompressionEvent>(1); });
    }
};

/// Both directions of a compressor, driven as the link drives them.
class Codec : public FakeDte {
public:
    virtual ~Codec() = default;

    /// Encodes and flushes.
    std::string Compress(std::string_view data)
    {
        unsent = data;
        std::string encoded;
        std::array<uint8_t, 128> frame;
        for (int quiet = 0; quiet < 3;) {
            const int length = NextFrame(frame);
            encoded.append(reinterpret_cast<const char*>(frame.data()), length);
            quiet = length > 0 || !unsent.empty() ? 0 : quiet + 1;
        }
        return encoded;
    }

    /// Decodes into a DTE that takes at most `pace` bytes a block.
    std::string Expand(std::string_view encoded, size_t pace = SIZE_MAX)
    {
        received.clear();
        for (int quiet = 0; quiet < 20;) {
            room = pace;
            const int taken = Offer(AsBytes(encoded.substr(0, 128)));
            encoded.remove_prefix(taken);
            quiet = taken > 0 || room != pace ? 0 : quiet + 1;
        }
        return std::move(received);
    }

private:
    virtual int NextFrame(Bytes frame) = 0;
    virtual int Offer(ConstBytes octets) = 0;
};

template <typename State, typename Parameters, auto Init, auto Poll, auto Read, auto Write>
class LapmCodec : public Codec {
public:
    explicit LapmCodec(const Parameters& parameters) { Init(state, parameters, Take, Give, Note); }

private:
    int NextFrame(Bytes frame) override
    {
        Poll(state, 0);
        return Read(state, frame);
    }

    int Offer(ConstBytes octets) override
    {
        const int taken = Write(state, octets);
        Poll(state, 0);
        return taken;
    }

    State state;
};

using V42bisCodec =
    LapmCodec<V42bisState, V42bisParameters, V42bisInit, V42bisPoll, V42bisReadEncoded, V42bisWriteCompressed>;
using V44Codec = LapmCodec<V44State, V44Parameters, V44Init, V44Poll, V44ReadEncoded, V44WriteCompressed>;

class Mnp5Codec : public Codec {
public:
    Mnp5Codec() { Mnp5Reset(state); }

private:
    int NextFrame(Bytes frame) override { return Mnp5Compress(state, Give, frame); }
    int Offer(ConstBytes octets) override { return Mnp5Decompress(state, octets, Take); }

    Mnp5State state;
};

constexpr uint8_t BOTH_WAYS = COMPRESS_TX | COMPRESS_RX;

// What V.42bis and V.44 have in common: the transparent mode, and the rule for entering and leaving it.
#pragma once

#include "base/hooks.h"
#include "base/status.h"

/// Which ways a compressor works, seen from this modem.
constexpr uint8_t COMPRESS_TX = Bit(0);
constexpr uint8_t COMPRESS_RX = Bit(1);

/// What may follow the escape character in transparent mode.
enum class EscapeCommand : uint8_t { ENTER_COMPRESSED = 0, ESCAPE_IN_DATA = 1, RESET = 2 };

/// The escape character moves on each time the data holds it, so that no run of one character costs double.
struct EscapeCharacter {
    uint8_t value;

    /// Answers whether the octet was the escape character.
    bool Pass(uint8_t octet)
    {
        constexpr uint8_t STEP = 51;
        if (octet != value)
            return false;
        value += STEP;
        return true;
    }

    template <typename Queue>
    void SendData(uint8_t octet, Queue& queue)
    {
        queue.Push(octet);
        if (Pass(octet))
            queue.Push(Raw(EscapeCommand::ESCAPE_IN_DATA));
    }

    template <typename Queue>
    void SendCommand(EscapeCommand command, Queue& queue) const
    {
        queue.Push(value);
        queue.Push(Raw(command));
    }
};

// What the V.42bis and V.44 decoders do alike, each reporting under its own status code.

template <typename Decoder>
void DecoderSetMode(Decoder& d, Status code, bool compressed)
{
    d.compressed = compressed;
    Report(d.events, code, compressed ? CompressionEvent::DECODER_COMPRESSED : CompressionEvent::DECODER_TRANSPARENT);
}

/// The decoder is out of step with the encoder for good.
template <typename Decoder>
void DecoderFail(Decoder& d, Status code, CompressionError error)
{
    d.failed = true;
    Report(d.events, code, CompressionEvent::DECODER_ERROR, error);
}

/// Offers the DTE what it has not yet taken of `decoded`. Answers whether it has taken everything.
template <typename Decoder>
bool DecoderDeliver(Decoder& d, ConstBytes decoded)
{
    if (d.delivered < Count(decoded)) {
        const int taken = d.sink(decoded.subspan(d.delivered));
        d.delivered += taken;
        d.totalOut += taken;
    }
    return d.delivered == Count(decoded);
}

/// The cost of compressing the latest input, which is counted in either mode.
struct CompressionTrial {
    int octetsIn;
    int bitsOut;

    bool Complete() const { return octetsIn > 1024; }
    bool Gains() const { return bitsOut / 8 < octetsIn; }
};

/// Runs out every 30 s, when a compressor reports its totals.
struct StatisticsTimer {
    uint32_t time; ///< 1/256 ms

    bool Advance(Elapsed elapsed)
    {
        constexpr uint32_t PERIOD = 30000 * 256;
        time += elapsed / (ELAPSED_PER_MS / 256);
        if (time < PERIOD)
            return false;
        time -= PERIOD;
        return true;
    }
};

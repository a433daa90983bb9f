// The frames in which V.34 and PCM modems tell each other their parameters, with any contents, framed and checked as on
// the line.
#include "pumps/pcm/control.h"
#include "pumps/v34/datapump/mp.h"
#include "pumps/v34/datapump/state.h"
#include "pumps/v34/phase2/info_frame.h"
#include "pumps/v34/phase2/state.h"
#include "tests/fuzz/harness/moment.h"

namespace {

constexpr Scene SCENES[] = {Scene::V34_LAPM, Scene::V90, Scene::V92_PCM_UPSTREAM, Scene::V92_HOLD};

/// A frame of any contents and a good CRC, after a few bits of anything, found by the collector's own search for its
/// sync. Now and then one bit of it is wrong.
void GiveInfo(Input& input)
{
    InfoCollector& collector = V34Phase2().collector;
    const int length = input.OneOf(collector.lengths);
    if (length == 0)
        return;
    InfoPayload payload{.length = length};
    for (int bit = 0; bit < length; bit += 8)
        payload.Put({bit, std::min(8, length - bit)}, input.Next());
    TxBitQueue queue{};
    V34Phase2AppendTxBits(queue, input.Below(17), input.Next<uint16_t>());
    V34Phase2QueueFrame(queue, payload);
    if (input.Below(4) == 0)
        queue.ring[input.Below(queue.write)] ^= 1;
    Phase2Events events{};
    while (queue.Queued() > 0) {
        const int count = 1 + input.Below(8);
        V34Phase2CollectBits(collector, count, V34Phase2ReadTxBits(queue, count, events));
    }
}

void GiveBits(V34BitSink& sink, Bytes bits)
{
    if (!sink.descrambler)
        return;
    uint32_t history = sink.descramblerState;
    (sink.descrambler == DspDescrambleGpa ? DspScrambleGpa : DspScrambleGpc)(bits, bits, history);
    for (size_t i = 0; i < bits.size(); i += 8)
        V34RxDeliverBits(sink, bits.subspan(i, std::min<size_t>(8, bits.size() - i)));
}

void GiveFrame(Input& input, V34BitSink& sink)
{
    auto fields = input.Piece(input.Below(2) ? 20 : 1500);
    fields.resize(fields.size() & ~size_t{1});
    std::vector<uint8_t> bits(fields.size() * 9 / 8 + 12);
    V34PackMpFrame(fields, bits);
    if (input.Below(4) == 0)
        bits[input.Below(Count(bits))] ^= 1 << input.Below(8);
    GiveBits(sink, bits);
}

void GiveRateChange(Input& input, V34BitSink& sink)
{
    if (sink.auxFraming)
        for (const uint8_t byte : V34PackRateChange(input.Next<uint16_t>()))
            V34RxDeliverAuxBits(sink, byte);
}

} // namespace

void Fuzz(Input& input)
{
    Moment modem(input, SCENES, [] { return Core().pumpRate == CODEC_RATE_HZ && V34Phase2().record; });
    for (int step = 0; step < 6 && !input.Empty(); ++step) {
        V34BitSink& sink = PcmPump().downstream.sink.descrambler ? PcmPump().downstream.sink : V34DataPump().rx.bits;
        switch (input.Below(4)) {
        case 0: GiveInfo(input); break;
        case 1: GiveFrame(input, sink); break;
        case 2: GiveRateChange(input, sink); break;
        default: auto bits = input.Piece(16); GiveBits(sink, bits);
        }
        modem.Replay(2 * input.Next());
    }
}

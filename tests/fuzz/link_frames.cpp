// What a far end may put into the data link: frames with a good check sequence, or any octets at all.
#include "link/data_link.h"
#include "link/framers/framers.h"
#include "link/mnp/async_framing.h"
#include "tests/fuzz/harness/moment.h"

namespace {

constexpr Scene SCENES[] = {Scene::V34_LAPM, Scene::V34_MNP, Scene::V34_MNP_START_STOP, Scene::V34_SYNC_ACCESS,
                            Scene::V90};

/// Time passes for the link alone, so that the pump keeps its carrier.
void RunLink(int blocks)
{
    for (std::array<uint8_t, 24> sent; blocks-- > 0;) {
        DpLinkTick(6 * ELAPSED_PER_MS);
        DpFetchTxOctets(sent);
    }
}

} // namespace

void Fuzz(Input& input)
{
    Moment modem(input, SCENES, [] { return Core().rxDataMode && Core().txDataMode; });
    for (int step = 0; step < 60 && !input.Empty(); ++step) {
        const int kind = input.Below(6);
        const auto piece = input.Piece(kind == 2 ? MNP_MAX_FRAME : HDLC_MAX_FRAME);
        const FramerStates& framers = Framers();
        if (kind == 0) {
            DpDeliverRxOctets(piece);
        } else if (kind == 1 && framers.hdlc.port.rxSink && !piece.empty()) {
            framers.hdlc.port.rxSink(piece);
        } else if (kind == 2 && framers.async.port.rxSink) {
            MnpAsyncTransmitter framed;
            MnpLoadFrame(framed, piece);
            framers.async.port.rxSink(ConstBytes(framed.characters).first(framed.end));
        } else if (kind == 3) {
            modem.Type(piece);
        } else if (kind == 4) {
            modem.Replay(2);
        }
        RunLink(kind == 5 ? Count(piece) : 1);
    }
}

// The shape that every pump has: a start function, and handlers for receive blocks, transmit blocks and messages.
//
// A start function resets the pump's state, keeps the sinks and the address of the parameters, reports the pump's
// sample rate and answers whether it started. A pump ends by reporting a cleardown; it is never told to stop.
#pragma once

#include "base/hooks.h"
#include "base/status.h"
#include "signal/framework/start_parameters.h"

struct PumpHandlers {
    BlockHandler receive;
    BlockHandler transmit;
    MessageHandler control;
};

constexpr PumpHandlers NO_PUMP{DpNoOp, CoreTxSilence, CtlDeclineRequest};

/// Hands a block on in pieces of at most BLOCK_SAMPLES. The block with which a 7200 Hz pump starts may still be one of
/// the codec's, of any length.
template <typename Handler>
void InFrames(Samples block, Handler handle)
{
    for (size_t done = 0; done < block.size(); done += BLOCK_SAMPLES)
        handle(block.subspan(done, std::min<size_t>(BLOCK_SAMPLES, block.size() - done)));
}

/// Fills a block with the whole frames that make(frame) writes; the end of a last one that does not fit is lost.
template <typename Maker>
void FillWithFrames(Samples block, Maker make)
{
    InFrames(block, [&](Samples piece) {
        std::array<Sample, BLOCK_SAMPLES> frame;
        make(Samples{frame});
        std::copy_n(frame.begin(), piece.size(), piece.begin());
    });
}

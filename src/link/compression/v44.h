// V.44 data compression between the DTE and LAPM.
#pragma once

#include "link/compression/v44_decoder.h"
#include "link/compression/v44_encoder.h"

struct V44Parameters {
    uint8_t direction; ///< COMPRESS_TX, COMPRESS_RX
    V44Sizes tx;
    V44Sizes rx;
};

struct V44State {
    uint8_t direction;
    StatisticsTimer statistics;
    V44Encoder encoder;
    V44Decoder decoder;
};

void V44Init(V44State& state, const V44Parameters& parameters, ByteSink rxSink, ByteSource txSource, StatusSink events);

/// One block's share of the work in both directions.
void V44Poll(V44State& state, Elapsed elapsed);

/// The link's side of the two queues. Both answer how many octets they moved.
int V44ReadEncoded(V44State& state, Bytes buffer);
int V44WriteCompressed(V44State& state, ConstBytes octets);

#include "link/compression/v44.h"

void V44Init(V44State& state, const V44Parameters& parameters, ByteSink rxSink, ByteSource txSource, StatusSink events)
{
    state.direction = parameters.direction;
    state.statistics = {};
    V44EncoderInit(state.encoder, parameters.tx, txSource, events);
    V44DecoderInit(state.decoder, parameters.rx, rxSink, events);
}

void V44Poll(V44State& state, Elapsed elapsed)
{
    V44Encoder& e = state.encoder;
    V44Decoder& d = state.decoder;
    if (state.direction & COMPRESS_TX)
        V44Encode(e);
    if (state.direction & COMPRESS_RX)
        V44Decode(d);
    if (state.statistics.Advance(elapsed)) {
        Report(e.events, Status::V44, CompressionEvent::ENCODER_STATISTICS, e.totalIn, e.encoded.Taken());
        Report(d.events, Status::V44, CompressionEvent::DECODER_STATISTICS, d.received.Written(), d.totalOut);
    }
}

int V44ReadEncoded(V44State& state, Bytes buffer)
{
    return state.encoder.encoded.Read(buffer);
}

int V44WriteCompressed(V44State& state, ConstBytes octets)
{
    return state.decoder.received.Write(octets);
}

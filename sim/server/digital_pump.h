// The digital modem's phases 3 and 4 and its data mode (V.90 clause 9, V.92 clause 9). It runs inside the server's core
// and reports through that core's pump manager.
#pragma once

#include "pumps/manager/events.h"
#include "sim/server/encoder.h"
#include "sim/server/estimation.h"
#include "sim/server/settings.h"
#include "sim/server/upstream.h"

#include <memory>

struct PumpManagerState;

namespace sim {

/// Something that holds the line in place of the core, codeword by codeword.
class CodewordPump {
public:
    virtual ~CodewordPump() = default;

    /// Returns false when it has given the line back.
    virtual bool Transfer(ConstBytes upstream, Bytes downstream) = 0;
    virtual bool Control(Message) { return false; }
};

class DigitalPump : public CodewordPump {
public:
    /// Phase 2 has just ended.
    DigitalPump(const ServerSettings& serverSettings, PumpManagerState& pumpManager);

    bool Transfer(ConstBytes upstream, Bytes downstream) override;
    bool Control(Message request) override;

private:
    /// Each state adds some whole data frames to `codes`, or names the next state.
    using State = void (DigitalPump::*)();

    void Enter(State next, int timeoutSeconds = 0);
    bool Withholds(Withheld signal) const { return settings.withheld == signal; }
    double Decode(uint8_t code, size_t interval);
    void Listen(ConstBytes upstream);
    void Retrain(bool asked);
    void End(Status report);

    void Send(int ucode, bool positive);
    void SendSilence(int symbols);
    void SendSd(int periods, bool reversed);
    void SendSigns(const Bits& bits, bool differential);
    /// `signs` has a bit for each of 12 symbols.
    void SendPattern(uint32_t signs, int symbols);
    void SendEncoded(Bits bits);
    void SendFrame(Words body, bool acknowledge);
    void SendRun(int frames, bool bit);

    // Phase 3.
    void AwaitJa();
    void Trn1d();
    void Jd();
    void Jp();
    void JdPrime();
    void Dil();
    // Phase 4.
    void Ri();
    void Trn2d();
    void Mp();
    void Suvd();
    void SilentRound();
    void Cpd();
    void SuvdPrime();
    void EndExchange();
    // Data mode.
    void Data();
    void Renegotiate();
    void FastExchange();

    const ServerSettings& settings;
    PumpManagerState& manager;
    const bool pcmUpstream;
    const int trainingUcode;
    std::unique_ptr<Upstream> heard;
    std::array<int, DATA_FRAME> lowBitRuns{};
    HybridCanceller hybrid;
    ToneWatch retrainTone;

    State state = &DigitalPump::AwaitJa;
    int sent = 0; ///< symbols in this state
    int timeout = 0;
    bool finished = false;
    std::deque<uint8_t> codes;

    DownstreamScrambler scrambler;
    bool lastSign = false;
    size_t segment = 0;
    std::optional<Encoder> encoder;
    std::optional<Constellations> dataConstellations;
    Words parameters;
    bool acknowledged = false;
    bool rxDataMode = false;
    std::optional<Message> pendingRequest;
    bool clearing = false;
};

} // namespace sim

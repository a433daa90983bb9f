#include "sim/server/digital_pump.h"

#include "pumps/manager/manager.h"
#include "sim/server/pcm_upstream.h"
#include "sim/server/v34_upstream.h"

#include <utility>

namespace sim {
namespace {

constexpr double TONE_A_HZ = 2400;
/// The guard tone has the rest.
constexpr double TONE_A_SHARE = 0.3;
constexpr int RETRAIN_TONE_BLOCKS = 9;

constexpr int ROBBED_AFTER = 64;

// In symbols.
constexpr int SD_PERIODS = 64;
constexpr int SD_BAR_PERIODS = 8;
constexpr int JD_PRIME_SYMBOLS = 12;
constexpr int SHORTEST_RI = 192;
constexpr int R_SYMBOLS = 384;
constexpr int R_BAR_SYMBOLS = 24;
constexpr int TRN2D_SYMBOLS = 2040;
constexpr int B1D_FRAMES = 48;
constexpr int ED_FRAMES = 2;
constexpr int SILENT_SYMBOLS = 2400;
constexpr int CLEARDOWN_TAIL = 1200;
/// Until then the end of Ja may still be on its way.
constexpr int QUIET_AFTER = 4000;

constexpr uint32_t R_SIGNS = 0b000111'000111;
constexpr uint32_t RF_SIGNS = 0b0011'0011'0011;

// The second word of Jd and Jp.
constexpr uint16_t JD_DENSE_TRAINING = 0x3000;
constexpr uint16_t JP_IDENTIFIER = 0x1000;
constexpr uint16_t JP_DENSE_TRAINING = 0x6000;
constexpr int JD_BITS = 72;

constexpr uint16_t SUVD = 0x0001;
constexpr uint16_t SUVD_SILENT_ROUND = 0x4000;

constexpr int LOWEST_DOWNSTREAM_BITS = 18;

} // namespace

DigitalPump::DigitalPump(const ServerSettings& serverSettings, PumpManagerState& pumpManager)
    : settings(serverSettings), manager(pumpManager), pcmUpstream(manager.record.pcmUpstream),
      trainingUcode(manager.record.pcmFrameCode), retrainTone(TONE_A_HZ, TONE_A_SHARE)
{
    const TrainingRecord& record = manager.record;
    if (pcmUpstream)
        heard = std::make_unique<PcmUpstream>(settings, manager.rxSink);
    else
        heard = std::make_unique<V34Upstream>(record.rxSymbolRate, record.rxHighCarrier, settings.denseTraining,
                                              manager.rxSink);
    heard->silentRound = pcmUpstream && settings.silentRound;
    DpSendEvent(Status::RX_SYMBOL_RATE, record.rxSymbolRate);
    DpSendEvent(Status::TX_SYMBOL_RATE, record.txSymbolRate);
    Enter(&DigitalPump::AwaitJa, 10);
}

bool DigitalPump::Transfer(ConstBytes upstream, Bytes downstream)
{
    Listen(upstream);
    while (!finished && codes.size() < downstream.size()) {
        if (timeout > 0 && sent > timeout)
            Retrain(false);
        else
            (this->*state)();
    }
    if (finished)
        return false;
    for (uint8_t& code : downstream) {
        code = codes.front();
        codes.pop_front();
        hybrid.Sent(G711Decode(settings.law, code));
    }
    return true;
}

bool DigitalPump::Control(Message request)
{
    const bool known = request == Message::CLEARDOWN || request == Message::RETRAIN ||
                       request == Message::RENEGOTIATE || (request == Message::FAST_PARAMETER_EXCHANGE && pcmUpstream);
    if (known)
        pendingRequest = request;
    return known;
}

double DigitalPump::Decode(uint8_t code, size_t interval)
{
    // Where signalling holds the lowest bit, a code stands for its neighbour too.
    int& run = lowBitRuns[interval];
    run = code & 1 ? run + 1 : 0;
    return (G711Decode(settings.law, code) + G711Decode(settings.law, code ^ (run > ROBBED_AFTER))) / 2.0;
}

void DigitalPump::Listen(ConstBytes upstream)
{
    std::vector<double> samples(upstream.size());
    for (size_t i = 0; i < upstream.size(); ++i)
        samples[i] = Decode(upstream[i], i % DATA_FRAME);
    hybrid.adapting = state == &DigitalPump::Trn1d && sent > QUIET_AFTER;
    hybrid.Cancel(samples);
    heard->Receive(samples);

    if (retrainTone.Blocks(samples) == RETRAIN_TONE_BLOCKS)
        return Retrain(true);
    if (heard->exchange.ended && heard->exchange.cp && !std::exchange(rxDataMode, true)) {
        DpSendEvent(Status::RX_DATA_MODE);
        DpSendEvent(Status::RX_RATE, heard->Rate());
    }
}

void DigitalPump::Enter(State next, int timeoutSeconds)
{
    state = next;
    sent = 0;
    timeout = timeoutSeconds * CODEC_RATE_HZ;
}

void DigitalPump::Retrain(bool asked)
{
    finished = true;
    DpSendEvent(asked ? Status::REMOTE_RETRAIN : Status::RETRAIN);
    // It is for the caller to give up on PCM.
    manager.retrains = manager.dataRetrains = 0;
    const ExceptionFamily family = manager.selected == Modulation::V92 ? ExceptionFamily::V92 : ExceptionFamily::V90;
    DpHandleException(family | (asked ? Exception::V90_REMOTE_RETRAIN : Exception::V90_RETRAIN));
}

void DigitalPump::End(Status report)
{
    finished = true;
    DpSendEvent(report);
}

void DigitalPump::Send(int ucode, bool positive)
{
    codes.push_back(G711Code(settings.law, ucode, positive));
    ++sent;
}

void DigitalPump::SendSilence(int symbols)
{
    for (int i = 0; i < symbols; ++i)
        Send(0, true);
}

void DigitalPump::SendSd(int periods, bool reversed)
{
    for (int i = 0; i < periods * DATA_FRAME; ++i)
        Send(i % 3 == 1 ? 0 : trainingUcode + 16, (i % DATA_FRAME < 3) != reversed);
}

void DigitalPump::SendSigns(const Bits& bits, bool differential)
{
    for (const bool bit : bits)
        Send(trainingUcode, lastSign = scrambler.Scramble(bit) != (differential && lastSign));
}

void DigitalPump::SendPattern(uint32_t signs, int symbols)
{
    for (int i = 0; i < symbols; ++i)
        Send(encoder ? encoder->Top(i % DATA_FRAME) : trainingUcode, signs >> i % 12 & 1);
}

void DigitalPump::SendEncoded(Bits bits)
{
    for (; !bits.empty(); sent += DATA_FRAME)
        std::ranges::copy(encoder->Encode(bits), std::back_inserter(codes));
}

void DigitalPump::SendFrame(Words body, bool acknowledge)
{
    body[0] |= acknowledge ? ACKNOWLEDGE : 0;
    SendEncoded(Framed(body, encoder->FrameBits()));
}

void DigitalPump::SendRun(int frames, bool bit)
{
    SendEncoded(Bits(frames * encoder->FrameBits(), bit));
}

void DigitalPump::AwaitJa()
{
    if (!heard->ja || Withholds(Withheld::SD))
        return SendSilence(DATA_FRAME);
    SendSd(SD_PERIODS, false);
    SendSd(SD_BAR_PERIODS, true);
    Enter(&DigitalPump::Trn1d, 10);
}

void DigitalPump::Trn1d()
{
    if (sent < settings.trn1dSymbols || Withholds(Withheld::JD))
        SendSigns(Bits(DATA_FRAME, true), false);
    else
        Enter(&DigitalPump::Jd, 10);
}

void DigitalPump::Jd()
{
    if (heard->jdAnswered && !Withholds(Withheld::JD_PRIME))
        return Enter(pcmUpstream ? &DigitalPump::Jp : &DigitalPump::JdPrime, 5);
    const uint16_t options = settings.denseTraining && !pcmUpstream ? JD_DENSE_TRAINING : 0;
    const Words jd{uint16_t(settings.downstreamRates), uint16_t(settings.downstreamRates >> 16 | options)};
    SendSigns(Framed(jd, JD_BITS), true);
}

void DigitalPump::Jp()
{
    if (heard->jpAnswered)
        return Enter(&DigitalPump::JdPrime);
    const Words jp{settings.samplingShift, uint16_t(JP_IDENTIFIER | (settings.denseTraining ? JP_DENSE_TRAINING : 0))};
    SendSigns(Framed(jp, JD_BITS), true);
}

void DigitalPump::JdPrime()
{
    SendSigns(Bits(JD_PRIME_SYMBOLS, false), true);
    Enter(&DigitalPump::Dil, 10);
}

void DigitalPump::Dil()
{
    const DilRequest& request = *heard->ja;
    if (heard->dilEnded || request.ucodes.empty())
        return Enter(&DigitalPump::Ri, 10);
    const int ucode = request.ucodes[segment++ % request.ucodes.size()];
    const int chord = ucode / 16;
    for (int i = 0; i < DATA_FRAME * request.segmentFrames[chord]; ++i)
        Send(request.training[i % request.training.size()] ? ucode : request.references[chord],
             request.signs[i % request.signs.size()]);
}

void DigitalPump::Ri()
{
    if (Withholds(Withheld::R))
        return SendSigns(Bits(DATA_FRAME, true), false);
    if (!heard->cpt || sent < SHORTEST_RI)
        return SendPattern(R_SIGNS, DATA_FRAME);
    SendPattern(~R_SIGNS, R_BAR_SYMBOLS);
    encoder.emplace(settings.law, *heard->cpt);
    Enter(&DigitalPump::Trn2d, 10);
}

void DigitalPump::Trn2d()
{
    // With a PCM upstream it is the caller that opens the exchange.
    if (sent < TRN2D_SYMBOLS || Withholds(Withheld::MP) || (pcmUpstream && !heard->exchange.suv))
        return SendRun(1, true);
    parameters = heard->Parameters(clearing ? 0 : settings.maxUpstreamBps);
    acknowledged = false;
    Enter(pcmUpstream ? &DigitalPump::Suvd : &DigitalPump::Mp, 5);
}

void DigitalPump::Mp()
{
    const Upstream::Exchange& exchange = heard->exchange;
    if (acknowledged && exchange.Settled())
        return Enter(&DigitalPump::EndExchange);
    acknowledged = exchange.cp.has_value();
    SendFrame(parameters, acknowledged);
}

void DigitalPump::Suvd()
{
    const Upstream::Exchange& exchange = heard->exchange;
    if (heard->silentRound && exchange.acknowledged) {
        SendFrame({SUVD | SUVD_SILENT_ROUND}, true);
        SendRun(ED_FRAMES, false);
        Enter(&DigitalPump::SilentRound, 5);
    } else if (exchange.cp) {
        Enter(&DigitalPump::Cpd, 5);
    } else {
        SendFrame({uint16_t(SUVD | (heard->silentRound ? SUVD_SILENT_ROUND : 0))}, false);
    }
}

void DigitalPump::SilentRound()
{
    if (sent < SILENT_SYMBOLS || !heard->exchange.ended)
        return SendSilence(DATA_FRAME);
    heard->silentRound = false;
    heard->exchange = {};
    SendPattern(R_SIGNS, R_SYMBOLS);
    SendPattern(~R_SIGNS, R_BAR_SYMBOLS);
    encoder.emplace(settings.law, *heard->cpt);
    Enter(&DigitalPump::Trn2d, 10);
    sent = TRN2D_SYMBOLS;
}

void DigitalPump::Cpd()
{
    SendFrame(parameters, true);
    Enter(&DigitalPump::SuvdPrime, 5);
}

void DigitalPump::SuvdPrime()
{
    SendFrame({SUVD}, true);
    if (heard->exchange.Settled())
        Enter(&DigitalPump::EndExchange);
    else if (sent > CODEC_RATE_HZ)
        state = &DigitalPump::Cpd;
}

void DigitalPump::EndExchange()
{
    const Constellations& cp = *heard->exchange.cp;
    if (clearing || cp.frameBits == 0) {
        if (sent < CLEARDOWN_TAIL)
            return SendFrame(pcmUpstream ? Words{SUVD} : parameters, true);
        return End(clearing ? Status::CLEARDOWN : Status::REMOTE_CLEARDOWN);
    }
    SendRun(ED_FRAMES, false);
    dataConstellations = cp;
    encoder.emplace(settings.law, cp);
    SendRun(B1D_FRAMES, true);
    heard->renegotiates = heard->fastExchange = false;
    DpSendEvent(Status::TX_DATA_MODE);
    DpSendEvent(Status::TX_RATE, RATE_PCM | Bit(cp.frameBits - LOWEST_DOWNSTREAM_BITS));
    Enter(&DigitalPump::Data);
}

void DigitalPump::Data()
{
    const std::optional<Message> request = rxDataMode ? std::exchange(pendingRequest, {}) : std::nullopt;
    clearing = request == Message::CLEARDOWN;
    if (request == Message::RETRAIN)
        return Retrain(false);
    if (request == Message::FAST_PARAMETER_EXCHANGE || heard->fastExchange) {
        DpSendEvent(request ? Status::FAST_EXCHANGE : Status::REMOTE_FAST_EXCHANGE);
        return FastExchange();
    }
    if (request || heard->renegotiates) {
        DpSendEvent(clearing  ? Status::CLEARDOWN_INITIATED
                    : request ? Status::RENEGOTIATION
                              : Status::REMOTE_RENEGOTIATION);
        return Renegotiate();
    }

    // Eight frames make whole bytes.
    std::vector<uint8_t> bytes(encoder->FrameBits(), 0xFF);
    manager.txSource(bytes);
    Bits data;
    for (size_t i = 0; i < 8 * bytes.size(); ++i)
        data.push_back(bytes[i / 8] >> i % 8 & 1);
    SendEncoded(std::move(data));
    sent = 0;
}

void DigitalPump::Renegotiate()
{
    heard->exchange = {};
    rxDataMode = false;
    SendPattern(R_SIGNS, R_SYMBOLS);
    SendPattern(~R_SIGNS, R_BAR_SYMBOLS);
    encoder.emplace(settings.law, *heard->cpt);
    Enter(&DigitalPump::Trn2d, 10);
}

void DigitalPump::FastExchange()
{
    heard->exchange = {};
    rxDataMode = false;
    SendPattern(RF_SIGNS, R_SYMBOLS);
    SendPattern(~RF_SIGNS, R_BAR_SYMBOLS);
    encoder.emplace(settings.law, *dataConstellations);
    Enter(&DigitalPump::Trn2d, 5);
    sent = TRN2D_SYMBOLS;
}

} // namespace sim

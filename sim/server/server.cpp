#include "sim/server/server.h"

#include "base/settings.h"
#include "pumps/manager/manager.h"
#include "pumps/pcm/line_data.h"
#include "signal/dsp/fixed_point.h"
#include "signal/v8/engine.h"
#include "sim/server/quick_connect.h"

namespace sim {
namespace {

/// From the trunk's scale to that of a modem's codec.
constexpr double TO_CODEC = RMS_AT_0_DBM / RMS_AT_0_DBM0;

} // namespace

Server::Server(const ServerSettings& serverSettings) : settings(serverSettings)
{
    // INFO0 promises -12 dBm0.
    Command("ATE0S7=255S91=12");
    Post(Message::SET_CODEC_DELAY, 2 * CODEC_LATENCY_SAMPLES - 1);
}

Server::~Server() = default;

void Server::Answer()
{
    answered = true;
    offered = false;
    Send("ATA\r");
}

void Server::Release()
{
    pump.reset();
    if (offHook)
        Post(Message::END_CALL);
    Run(2);
}

void Server::Obey(const StatusRecord& record)
{
    if (record.code == Status::HOOK_STATE) {
        offHook = record.Get(1) == OFF_HOOK;
        answered &= offHook;
    } else if (record.Is(Status::TRAINING, Training::PHASE2_STARTED)) {
        pump.reset();
    } else if (record.Is(Status::TRAINING, Training::PHASE2_FINISHED) && record.Get<uint32_t>(2) != Modulation::V34) {
        TakeLine(std::make_unique<DigitalPump>(settings, PumpManager()));
    } else if (record.Is(Status::TRAINING, Training::V8_FINISHED) && record.Get<uint32_t>(2) == Modulation::V92) {
        AllowPcmUpstream(false);
        TakeLine(std::make_unique<QuickConnectPump>(settings.law, PumpManager()));
    }
}

void Server::TakeLine(std::unique_ptr<CodewordPump> next)
{
    pump = std::move(next);
    Core().rxPreHook = DpNoOp; // the automode monitor
    PumpManager().phase = NO_PUMP;
    PumpManager().phase.control = [](CoreMessage& message) {
        const Server& server = static_cast<Server&>(*static_cast<CoreHost*>(Core().shellDevice));
        return server.pump && server.pump->Control(message.type);
    };
}

/// The core allows either that or quick connect, and only the caller's first signal tells which it wants.
void Server::AllowPcmUpstream(bool allowed)
{
    const uint32_t others = CtlGetExtRegister(Reg::V92_START_OPTIONS) & ~V92Withheld::PCM_UPSTREAM;
    Dispatch(Message::SET_REGISTER, Reg::V92_START_OPTIONS, allowed ? others : others | V92Withheld::PCM_UPSTREAM);
}

/// The controller has started V.8 as an analogue modem would.
void Server::OfferPcm()
{
    using namespace CallFunction;
    PumpManagerState& manager = PumpManager();
    PumpStartParameters& parameters = manager.parameters;
    parameters.callFunction &= ~(PCM_ANALOGUE_CAPABLE | DIGITAL_MU_LAW);
    parameters.callFunction |= PCM_DIGITAL_CAPABLE | DIGITAL_ACCESS | PCM_DIGITAL_SIDE | UPSTREAM_3429 |
                               (settings.law == Law::MU ? DIGITAL_MU_LAW : 0);
    if (settings.v92)
        manager.mask |= Modulation::V92;
    if (settings.v92 && settings.quickConnect && StoredLineData().valid) {
        parameters.startOptions |= StartOption::ANSWER_EVERY_QC | StartOption::END_AFTER_QCA | StartOption::QC_LAPM;
        parameters.startOptions &= ~(StartOption::QC_DIGITAL_FIRST | StartOption::QC_DIGITAL_SECOND);
        V8().quickConnect = manager.record.quickConnect = true;
        Core().connectedSinceDial = false;
    }
    AllowPcmUpstream(true);
    offered = true;
}

bool Server::Transfer(ConstBytes upstream, Bytes downstream)
{
    std::array<Sample, BLOCK_SAMPLES> rx, tx{};
    for (int i = 0; i < BLOCK_SAMPLES; ++i)
        rx[i] = Saturate16(int32_t(std::lround(G711Decode(settings.law, upstream[i]) * TO_CODEC)));
    const bool coreSpeaks = !pump;
    Process(rx, tx);

    const Scope scope(*this);
    if (!offered && offHook && PumpManager().phase.receive == V8RxBlock)
        OfferPcm();
    if (!offHook)
        pump.reset();
    if (coreSpeaks)
        std::ranges::transform(tx, downstream.begin(),
                               [&](Sample x) { return G711Encode(settings.law, int(std::lround(x / TO_CODEC))); });
    else if (pump && !pump->Transfer(upstream, downstream))
        pump.reset();
    return answered;
}

} // namespace sim

#include "phase2_call.h"

#include "signal/framework/data_pumps.h"

#include <utility>

Phase2Modem::Phase2Modem(sim::Jack& socket)
    : LineModem(socket, {.controller = false}), parameters{.v34Options =
                                                               V34Option::ANALOGUE_SYMBOL_RATES | V34Option::PCM,
                                                           .rateMask = RateRange(2400, 33600),
                                                           .pcmRateMask = Bit(RATE_BITS) - 1,
                                                           .modeOptions = 0xFFFF3970,
                                                           .callFunction = CallFunction::DIGITAL_MU_LAW |
                                                                           CallFunction::UPSTREAM_3429}
{
    jack.SetOffHook(true);
    jack.onPlay = [this](ConstSamples block) {
        sent.insert(sent.end(), block.begin(), block.end());
        if (onBlock)
            onBlock();
    };
    jack.onRecord = [this](ConstSamples block) { heard.insert(heard.end(), block.begin(), block.end()); };
    onStatus = [this](const StatusRecord& record) {
        if (record.Is(Status::TRAINING, Training::PHASE2_FINISHED) ||
            record.Is(Status::TRAINING, Training::RETURN_TO_V8) || record.code == Status::CLEARDOWN) {
            ended = true;
            Core().rxHook = DpNoOp;
            Core().txHook = CoreTxSilence;
        }
    };
}

void Phase2Modem::Resume()
{
    ended = false;
    Core().rxHook = DpRxTrampoline;
    Core().txHook = DpTxTrampoline;
    Core().modeHook = DpHandleControl;
}

void Phase2Modem::Start(Role role, ModulationMask mask)
{
    const Scope scope(*this);
    if ((mask & Modulation::V90) && role == Role::CALLING)
        parameters.callFunction |= CallFunction::PCM_DIGITAL_SIDE;
    statuses.clear();
    Resume();
    DpStartV34Family(role, mask, parameters, CoreReturnZero, CoreReturnZero, CoreDefaultStatusSink, CODEC_DELAY);
}

void Phase2Modem::Raise(Exception code)
{
    const Scope scope(*this);
    Resume();
    DpHandleException(code);
    statuses.clear();
}

std::optional<int> Phase2Modem::Reported(Training code) const
{
    const StatusRecord* record = Last(Status::TRAINING, code);
    return record ? std::optional{record->Get(2)} : std::nullopt;
}

std::optional<int> Phase2Modem::Reported(Measurement code) const
{
    const StatusRecord* record = Last(Status::MEASUREMENT, code);
    return record ? std::optional{record->Get(2)} : std::nullopt;
}

std::vector<uint32_t> Phase2Modem::Exceptions() const
{
    std::vector<uint32_t> codes;
    for (const StatusRecord& record : statuses) {
        if (record.code == Status::EXCEPTION && ConditionOf(record.Get<Exception>(1)) != Exception::FRESH_START)
            codes.push_back(record.Get<uint32_t>(1));
    }
    return codes;
}

TrainingRecord Phase2Modem::Record()
{
    const Scope scope(*this);
    return PumpManager().record;
}

void Phase2Modem::Tamper(Phase2Signal signal, std::function<void(TxBitQueue&)> change)
{
    onBlock = [this, signal, change, done = false]() mutable {
        const Scope scope(*this);
        if (V34Phase2().txSignal == signal && !std::exchange(done, true))
            change(V34Phase2().transmitter.bits);
    };
}

Phase2Call::Phase2Call(const sim::LineSettings& line)
    : exchange(line), caller(exchange.AddSubscriber("101")), answerer(exchange.AddSubscriber("102"))
{
    exchange.Lease(caller.jack, answerer.jack);
}

void Phase2Call::Start(ModulationMask callerMask, ModulationMask answererMask)
{
    caller.Start(Role::CALLING, callerMask);
    answerer.Start(Role::ANSWERING, answererMask);
}

testing::AssertionResult Phase2Call::Finishes(ModulationMask modulation, double seconds)
{
    clock.RunUntil([&] { return caller.ended && answerer.ended; }, seconds);
    const auto finished = [&](Phase2Modem& m) { return m.Reported(Training::PHASE2_FINISHED) == int(modulation); };
    if (finished(caller) && finished(answerer))
        return Agrees();

    auto failure = testing::AssertionFailure();
    for (const Phase2Modem* modem : {&caller, &answerer}) {
        std::ostringstream text;
        for (const StatusRecord& s : modem->statuses) {
            if (s.code == Status::EXCEPTION)
                text << " !" << std::hex << s.Get(1) << std::dec;
            else if (s.code != Status::MEASUREMENT)
                text << ' ' << Raw(s.code) << '.' << s.Get(1);
        }
        failure << "\n" << text.str();
    }
    return failure;
}

testing::AssertionResult Phase2Call::Agrees()
{
    const TrainingRecord ends[] = {caller.Record(), answerer.Record()};
    for (const int side : {0, 1}) {
        const TrainingRecord& tx = ends[side];
        const TrainingRecord& rx = ends[1 - side];
        const bool alike = tx.txSymbolRate == SYMBOL_RATE_PCM ||
                           (tx.txPreEmphasis == rx.rxPreEmphasis && tx.txMaxRate == rx.rxMaxRate &&
                            (tx.txHighCarrier == rx.rxHighCarrier || tx.txSymbolRate == SYMBOL_RATE_3429));
        if (tx.txSymbolRate != rx.rxSymbolRate || !alike)
            return testing::AssertionFailure() << "the transmitter of role " << side << " is not the one expected";
    }
    return testing::AssertionSuccess();
}

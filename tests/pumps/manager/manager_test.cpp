// The pump manager, with the test playing the phases under it.
#include "pumps/manager/manager.h"
#include "pumps/pcm/line_data.h"
#include "pumps/v34/phase2/state.h"
#include "signal/framework/data_pumps.h"
#include "sim/host/core_host.h"

#include <gmock/gmock.h>

namespace {

constexpr ModulationMask ALL = Modulation::V8 | Modulation::V32 | Modulation::V34 | Modulation::V90 | Modulation::V92;

class PumpManagerTest : public testing::Test {
protected:
    bool Start(ModulationMask mask = ALL)
    {
        return DpStartV34Family(Role::CALLING, mask, parameters, CoreReturnZero, CoreReturnZero, CoreDefaultStatusSink,
                                51);
    }

    void Block()
    {
        std::array<Sample, BLOCK_SAMPLES> silence{};
        DpRxTrampoline(silence);
    }

    void Train(int symbolRate)
    {
        DpSendTrainingEvent(Training::PHASE2_FINISHED,
                            symbolRate == SYMBOL_RATE_PCM ? Modulation::V90 : Modulation::V34);
        DpSendEvent(Status::RX_SYMBOL_RATE, symbolRate);
    }

    void Fail(int symbolRate, int times, Exception code = Exception::CALL_PHASE3_TIMEOUT)
    {
        for (; times > 0; --times) {
            Train(symbolRate);
            DpHandleException(code);
        }
    }

    void Connect(int symbolRate, uint32_t rxBps, uint32_t txBps)
    {
        Train(symbolRate);
        DpSendEvent(Status::RX_RATE, RateBit(rxBps));
        DpSendEvent(Status::TX_RATE, RateBit(txBps));
        DpSendEvent(Status::RX_DATA_MODE);
        DpSendEvent(Status::TX_DATA_MODE);
    }

    void LoseConnection(int times, int symbolRate, uint32_t rxBps, uint32_t txBps)
    {
        for (; times > 0; --times) {
            Connect(symbolRate, rxBps, txBps);
            DpHandleException(Exception::CALL_RETRAIN);
        }
    }

    bool Control(CoreMessage message) { return DpHandleControl(message); }
    bool Allows(int symbolRate) const { return manager.parameters.v34Options & V34Option::SymbolRate(symbolRate); }

    /// The circuit changes so far, negative for off.
    std::vector<int> Circuits() const
    {
        std::vector<int> changes;
        for (const StatusRecord& record : host.statuses) {
            if (record.code == Status::CIRCUIT)
                changes.push_back(record.Get<bool>(2) ? record.Get(1) : -record.Get(1));
        }
        return changes;
    }

    sim::CoreHost host{{.controller = false}};
    sim::CoreHost::Scope scope{host};
    PumpManagerState& manager = PumpManager();
    PumpStartParameters parameters{.v34Options = V34Option::ANALOGUE_SYMBOL_RATES | V34Option::PCM,
                                   .rateMask = RateRange(300, 33600),
                                   .pcmRateMask = Bit(RATE_BITS) - 1};
};

} // namespace

TEST_F(PumpManagerTest, GivesUpASymbolRateAfterThreeFailuresAndTheCallAfterFiveWithTheLast)
{
    Start();
    for (int symbolRate = SYMBOL_RATE_3429; symbolRate > SYMBOL_RATE_2400; --symbolRate) {
        Fail(symbolRate, 2);
        EXPECT_TRUE(Allows(symbolRate));
        Fail(symbolRate, 1);
        EXPECT_FALSE(Allows(symbolRate));
    }
    Fail(SYMBOL_RATE_2400, 4);
    EXPECT_TRUE(Allows(SYMBOL_RATE_2400));
    EXPECT_EQ(host.Seen(Status::CLEARDOWN), 0);
    Fail(SYMBOL_RATE_2400, 1);
    EXPECT_EQ(host.Seen(Status::CLEARDOWN), 1);
}

TEST_F(PumpManagerTest, ClearsDownWhenTheFarModemInsistsOnARateThatFails)
{
    Start();
    Fail(SYMBOL_RATE_3200, 3 + 5);
    EXPECT_EQ(host.Seen(Status::CLEARDOWN), 1);
}

TEST_F(PumpManagerTest, GivesUpPcmOnlyForV34)
{
    constexpr Exception NO_JD = ExceptionFamily::V90 | Exception::V90_NO_JD;
    Start();
    Fail(SYMBOL_RATE_PCM, 1, NO_JD);
    EXPECT_EQ(CallFunction::PCM_SHAPING_BITS.Of(manager.parameters.callFunction), 1u);
    EXPECT_TRUE(Allows(SYMBOL_RATE_PCM));
    Fail(SYMBOL_RATE_PCM, 1, NO_JD);
    Block();
    EXPECT_EQ(V34Phase2().mode, Modulation::V34);

    Start();
    Fail(SYMBOL_RATE_PCM, 1, ExceptionFamily::V90 | Exception::V90_NO_USABLE_RATE);
    EXPECT_FALSE(Allows(SYMBOL_RATE_PCM));

    Start();
    LoseConnection(5, SYMBOL_RATE_PCM, 33600, 28800);
    EXPECT_TRUE(Allows(SYMBOL_RATE_PCM));
    LoseConnection(1, SYMBOL_RATE_PCM, 33600, 28800);
    EXPECT_FALSE(Allows(SYMBOL_RATE_PCM));

    Start(ALL & ~Modulation::V34);
    Fail(SYMBOL_RATE_PCM, 5, NO_JD);
    EXPECT_TRUE(Allows(SYMBOL_RATE_PCM));
    EXPECT_EQ(host.Seen(Status::CLEARDOWN), 1);
}

TEST_F(PumpManagerTest, GivesUpLineRatesThatKeepNeedingRetrains)
{
    Start();
    LoseConnection(2, SYMBOL_RATE_3429, 33600, 31200);
    EXPECT_EQ(manager.parameters.rateMask, RateRange(300, 33600));
    LoseConnection(1, SYMBOL_RATE_3429, 33600, 31200);
    EXPECT_EQ(manager.parameters.rateMask, RateRange(300, 28800));
    LoseConnection(1, SYMBOL_RATE_3000, 24000, 26400);
    EXPECT_EQ(manager.parameters.rateMask, RateRange(300, 28800) & ~RateBit(26400));

    Control({Message::SET_RATE_MASK, RateRange(300, 4800)});
    LoseConnection(3, SYMBOL_RATE_2400, 2400, 4800);
    EXPECT_EQ(manager.parameters.rateMask, RateRange(300, 4800)) << "V.34 has no other rate left";
}

TEST_F(PumpManagerTest, ForgivesOldRetrainsAndThoseThatTheControllerAskedFor)
{
    Start();
    LoseConnection(2, SYMBOL_RATE_3429, 33600, 33600);
    manager.phase = {DpNoOp, CoreTxSilence, [](CoreMessage&) { return true; }};
    for (int block = 0; block <= 180000; ++block)
        Block();
    LoseConnection(2, SYMBOL_RATE_3429, 33600, 33600);

    Connect(SYMBOL_RATE_3429, 33600, 33600);
    EXPECT_TRUE(Control({Message::RETRAIN}));
    DpHandleException(Exception::CALL_RETRAIN);
    EXPECT_EQ(manager.parameters.rateMask, RateRange(300, 33600));
}

TEST_F(PumpManagerTest, CarrierStaysOnThroughARetrain)
{
    Start();
    Connect(SYMBOL_RATE_3429, 33600, 33600);
    DpHandleException(Exception::CALL_REMOTE_RETRAIN);
    Connect(SYMBOL_RATE_3429, 33600, 33600);
    DpSendEvent(Status::REMOTE_CLEARDOWN);
    EXPECT_THAT(Circuits(), testing::ElementsAre(109, 106, -106, 106, -109, -107, -106));
    EXPECT_EQ(host.Seen(Status::REMOTE_RETRAIN), 1);
}

TEST_F(PumpManagerTest, StoresTheLineOfAV92CallThatDidNotStartFromStoredData)
{
    const struct {
        ModulationMask modulation;
        bool recognised, stored;
    } cases[] = {{Modulation::V90, false, false}, {Modulation::V92, true, false}, {Modulation::V92, false, true}};
    for (const auto& c : cases) {
        Start();
        manager.record.shortPhase2 = c.recognised;
        DpSendTrainingEvent(Training::PHASE2_FINISHED, c.modulation);
        DpSendEvent(Status::RX_DATA_MODE);
        EXPECT_EQ(StoredLineData().valid, c.stored);
        EXPECT_EQ(host.Seen(Status::V92_DATA_CHANGED), c.stored);
    }
}

TEST_F(PumpManagerTest, TheResultOfV8ChoosesTheModeAndTheRoleOfPhase2)
{
    const struct {
        bool afterReturn;
        ModulationMask result, mode;
        Role role;
    } cases[] = {
        {false, Modulation::V34, Modulation::V34, Role::CALLING},
        {false, Modulation::V90, Modulation::V90, Role::ANSWERING},
        {true, Modulation::V90, Modulation::V92, Role::ANSWERING},
        {true, Modulation::V34, Modulation::V34, Role::CALLING},
    };
    for (const auto& c : cases) {
        Start();
        if (c.afterReturn) {
            DpSendTrainingEvent(Training::V8_FINISHED, Modulation::V90);
            DpSendTrainingEvent(Training::RETURN_TO_V8, Raw(V8Return::AWAIT_ANSAM));
            Block();
        }
        host.statuses.clear();
        DpSendTrainingEvent(Training::V8_FINISHED, c.result);
        Block();
        EXPECT_EQ(V34Phase2().mode, c.mode);
        EXPECT_EQ(host.Seen(Status::TRAINING, Training::V8_FINISHED), !c.afterReturn);
        EXPECT_EQ(host.Last(Status::TRAINING, Training::PHASE2_STARTED)->Get<Role>(2), c.role);
    }
}

TEST_F(PumpManagerTest, AReturnToV8ThatEndsInAnotherPumpIsPassedOn)
{
    Start();
    DpSendTrainingEvent(Training::RETURN_TO_V8, Raw(V8Return::SEND_ANSAM_ON_HOLD));
    Block();
    EXPECT_EQ(manager.parameters.startOptions, StartOption::ON_HOLD);
    DpSendTrainingEvent(Training::V8_FINISHED, Modulation::V32);
    EXPECT_EQ(host.Seen(Status::TRAINING, Training::V8_FINISHED), 1);
}

TEST_F(PumpManagerTest, HoldCanBeAskedForOnlyInDataMode)
{
    Start();
    EXPECT_FALSE(Control({Message::PUMP_HOLD_REQUEST, 1}));
    Connect(SYMBOL_RATE_PCM, 33600, 28800);
    EXPECT_FALSE(Control({Message::PUMP_HOLD_REQUEST, 5}));
    EXPECT_TRUE(Control({Message::PUMP_HOLD_REQUEST, 3}));
    Block();
    EXPECT_EQ(host.Last(Status::EXCEPTION)->Get(1), 0x6009A212);
    EXPECT_EQ(host.Last(Status::TRAINING, Training::MH_SENT)->Get<HoldCode>(2), HoldCode::REQ);
}

TEST_F(PumpManagerTest, StartsWithoutV8)
{
    parameters.v34Options = V34Option::SymbolRate(SYMBOL_RATE_2800);
    EXPECT_FALSE(Start(Modulation::V90)) << "PCM is not allowed";

    parameters.callFunction = CallFunction::FORCED | CallFunction::PRESET_PREEMPHASIS.Placed(3);
    parameters.modeOptions = ModeOption::PresetHighCarrier(SYMBOL_RATE_2800);
    EXPECT_TRUE(Start());
    Block();
    EXPECT_EQ(host.Seen(Status::TRAINING, Training::PHASE2_STARTED), 0);
    EXPECT_EQ(manager.record.txSymbolRate, SYMBOL_RATE_2800);
    EXPECT_EQ(manager.record.rxHighCarrier, 1);
    EXPECT_EQ(manager.record.txPreEmphasis, 3);
}

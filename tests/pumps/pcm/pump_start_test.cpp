// The start of the PCM pump on its own: which control it runs, how loud it may send, and which of the pump manager's
// messages it takes.
#include "pumps/manager/manager.h"
#include "pumps/pcm/control.h"
#include "pumps/pcm/pump.h"
#include "pumps/v34/training_record.h"
#include "sim/host/core_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

namespace {

class PcmPumpStart : public testing::Test {
protected:
    PcmPumpStart() { PumpManager().eventSink = CoreDefaultStatusSink; }

    void Start(ModulationMask modulation)
    {
        DpStartPcmPump(Role::CALLING, modulation, parameters, record, CoreReturnZero, CoreReturnZero);
    }

    sim::CoreHost host{{.controller = false}};
    const sim::CoreHost::Scope scope{host};
    PumpStartParameters parameters{};
    TrainingRecord record{.txSymbolRate = SYMBOL_RATE_3429, .remoteBit27Clear = true, .pcmFrameCode = 78};
};

TEST_F(PcmPumpStart, RunsThePcmUpstreamOnlyWhereV92AgreedOnIt)
{
    const struct {
        ModulationMask modulation;
        bool agreed;
        const PcmVariant* variant;
    } cases[] = {{Modulation::V90, false, &V34_UPSTREAM_VARIANT},
                 {Modulation::V90, true, &V34_UPSTREAM_VARIANT},
                 {Modulation::V92, false, &V34_UPSTREAM_VARIANT},
                 {Modulation::V92, true, &PCM_UPSTREAM_VARIANT}};
    for (const auto& c : cases) {
        record.pcmUpstream = c.agreed;
        Start(c.modulation);
        EXPECT_EQ(PcmPump().variant, c.variant) << c.modulation << " " << c.agreed;
    }
}

TEST_F(PcmPumpStart, SendsAtLeastThreeDecibelsDown)
{
    for (const int reduction : {0, 1, 2, 3, 7}) {
        record.txPowerReduction = int16_t(reduction / 2);
        record.txAdditionalPowerReduction = int16_t(reduction - reduction / 2);
        Start(Modulation::V90);
        ASSERT_NE(host.Last(Status::TX_POWER_ADJUST), nullptr);
        EXPECT_EQ(host.Last(Status::TX_POWER_ADJUST)->Get<int32_t>(1), -16 * std::max(reduction, 3)) << reduction;
    }
}

TEST_F(PcmPumpStart, TakesOnlyTheManagersRequestsAndLeavesOtherMessages)
{
    Start(Modulation::V90);
    // As bytes, since copying a struct need not copy its padding.
    const auto control = [] { return std::as_bytes(std::span{static_cast<const PcmControlState*>(&PcmPump()), 1}); };
    std::array<std::byte, sizeof(PcmControlState)> before;
    std::ranges::copy(control(), before.begin());
    // The neighbours of the six that it maps.
    for (const Message other : {Message::SET_CODEC_DELAY, Message::DIAL_TONE_CONFIRMED, Message::CONTROL_FRAMER,
                                Message::ANALYSE_RING_FREQUENCY, Message::START_JAPAN_CALLER_ID}) {
        CoreMessage message{other};
        EXPECT_FALSE(Dp8kHandleControl(message));
    }
    EXPECT_TRUE(std::ranges::equal(control(), before)) << "and changes nothing";

    CoreMessage cleardown{Message::CLEARDOWN};
    EXPECT_TRUE(Dp8kHandleControl(cleardown));
    EXPECT_TRUE(PcmPump().flags.cleardownRequest);
    CoreMessage renegotiate{Message::RENEGOTIATE};
    EXPECT_TRUE(Dp8kHandleControl(renegotiate));
    EXPECT_TRUE(PcmPump().flags.renegotiationRequest);
}

} // namespace

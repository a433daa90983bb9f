// The line rings at their limits.
#include "link/line_rings.h"
#include "sim/host/core_host.h"

#include <gtest/gtest.h>

namespace {

TEST(LineRings, TakeReceivedFramesWholeAndCutThemToTheReadersBuffer)
{
    sim::CoreHost host({.controller = false});
    const sim::CoreHost::Scope scope(host);
    const std::vector<uint8_t> longFrame(274, 1), shortFrame{2, 3};
    std::vector<uint8_t> buffer(262);

    EXPECT_EQ(CoreReadRxFrame(buffer), 0);
    EXPECT_EQ(CorePumpPutRxFrame(longFrame), 274);
    EXPECT_EQ(host.Seen(Status::IO, IoEvent::READ_READY), 1);
    EXPECT_EQ(CorePumpPutRxFrame(longFrame), 0);
    for (int queued = 1; queued < MAX_QUEUED_FRAMES; ++queued)
        EXPECT_EQ(CorePumpPutRxFrame(shortFrame), 2);
    EXPECT_EQ(CorePumpPutRxFrame(shortFrame), 0);
    EXPECT_EQ(host.Seen(Status::IO, IoEvent::RX_OVERFLOW), 2);

    EXPECT_EQ(CoreReadRxFrame(buffer), 262);
    EXPECT_EQ(CoreReadRxFrame(buffer), 2);
    EXPECT_EQ(buffer[0], 2);
}

TEST(LineRings, TellAWriterThatWasTurnedAwayWhenThereIsSpace)
{
    sim::CoreHost host({.controller = false});
    const sim::CoreHost::Scope scope(host);
    std::vector<uint8_t> bytes(600);

    EXPECT_EQ(CorePutTxBytes(bytes), 511);
    EXPECT_EQ(CorePumpGetTxBytes(Bytes(bytes).first(11)), 11);
    EXPECT_EQ(host.Seen(Status::IO, IoEvent::TX_DRAINED), 0);
    EXPECT_EQ(CorePumpGetTxBytes(bytes), 500);
    EXPECT_EQ(host.Seen(Status::IO, IoEvent::TX_DRAINED), 1);
    EXPECT_EQ(host.Seen(Status::IO, IoEvent::SPACE_AVAILABLE), 1);
}

} // namespace

// A simulated PC on an exchange, for tests of the whole driver. When it ends, the driver must have left nothing behind.
#pragma once

#include "base/control_codes.h"
#include "controller/core/entry_points.h"
#include "driver/device_extension.h"
#include "sim/line/exchange.h"
#include "sim/pc/com_port.h"
#include "sim/pc/pc.h"

#include <gmock/gmock.h>

namespace sim {

struct PcBench {
    explicit PcBench(const MachineOptions& options = {}) : pc(options) {}
    ~PcBench() { EXPECT_THAT(pc.ShutDown(), testing::IsEmpty()); }

    /// The modems are COM3, COM4 and so on, with the numbers 101, 102 and so on.
    Modem& Install(std::string_view hardware = DEFAULT_HARDWARE) { return pc.Install(NewJack(), hardware); }
    Modem& Plug(std::string_view hardware = DEFAULT_HARDWARE) { return pc.Plug(NewJack(), hardware); }
    Jack& NewJack() { return exchange.AddSubscriber(std::to_string(101 + pc.modems.size())); }

    /// One request to the control device, over a handle of its own.
    RequestPtr Xface(uint32_t code, const Buffer& input = {}, size_t outputLength = 0)
    {
        File device;
        EXPECT_EQ(device.Open(CONTROL_DEVICE), STATUS_SUCCESS);
        return device.Control(code, input, outputLength);
    }

    Exchange exchange;
    Pc pc;
};

inline ModemDeviceExtension& RecordOf(const Modem& modem)
{
    return *PortOf(modem.node.physicalDevice.AttachedDevice);
}

/// As if the modem's core had reported it.
template <typename... Values>
void ReportFromCore(const Modem& modem, Status code, Values... values)
{
    const CoreLock lock(RecordOf(modem).hw);
    CoreGetShellDevice(); // any entry makes the instance the core's current one
    Report(Core().shellStatusCallback, code, values...);
}

/// Dials 102, answers at the first ring, and leaves both ports with nothing received.
[[nodiscard]] inline bool PlaceCall(ComPort& caller, ComPort& answerer, const std::string& dial = "ATDT102")
{
    caller.Send(dial + '\r');
    if (!answerer.Await("RING\r\n", 20s))
        return false;
    answerer.Send("ATA\r");
    const auto connected = [](const ComPort& port) { return port.Heard("CONNECT") && port.received.ends_with("\r\n"); };
    const bool up = TheMachine().scheduler.RunUntil([&] { return connected(caller) && connected(answerer); }, 40s);
    caller.Take();
    answerer.Take();
    return up;
}

inline std::string RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, 0);
    std::ranges::generate(bytes, [&] { return char(random()); });
    return bytes;
}

} // namespace sim

// The service against the real driver, on a line with a dial tone.
#include "sim/line/exchange.h"
#include "sim/pc/com_port.h"
#include "sim/pc/pc.h"
#include "tests/service/simulated_host.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>

namespace {

using namespace std::chrono_literals;

struct ControlDevice : SvcDevice {
    static std::unique_ptr<SvcDevice> Open()
    {
        auto device = std::make_unique<ControlDevice>();
        return NT_SUCCESS(device->file.Open(sim::CONTROL_DEVICE)) ? std::move(device) : nullptr;
    }

    std::optional<size_t> Control(uint32_t code, ConstBytes input, Bytes output) override
    {
        const sim::RequestPtr request = file.Control(code, {input.begin(), input.end()}, output.size());
        request->Wait();
        std::ranges::copy(request->output, output.begin());
        return NT_SUCCESS(request->status) ? std::optional{request->information} : std::nullopt;
    }

    sim::File file;
};

/// Whether some 100 ms of the sound are mostly North American dial tone.
bool HasDialTone(std::span<const Sample> sound)
{
    constexpr size_t WINDOW = CODEC_RATE_HZ / 10;
    for (; sound.size() >= WINDOW; sound = sound.subspan(WINDOW)) {
        double energy = 0, inTones = 0;
        for (const Sample sample : sound.first(WINDOW))
            energy += sample * sample;
        for (const double hertz : {350, 440}) {
            std::complex<double> sum;
            for (size_t n = 0; n < WINDOW; ++n)
                sum += std::polar(1.0, 2 * std::numbers::pi * hertz * double(n) / CODEC_RATE_HZ) * double(sound[n]);
            inTones += 2 * std::norm(sum) / WINDOW;
        }
        if (inTones > 0.9 * energy)
            return true;
    }
    return false;
}

std::string DigitsIn(std::span<const Sample> sound)
{
    sim::DtmfReceiver receiver;
    std::string digits;
    for (const Sample sample : sound)
        if (const char key = receiver.Take(sample))
            digits += key;
    return digits;
}

struct ServiceAndDriver : testing::Test {
    void SetUp() override { host.StartService(); }
    void TearDown() override { EXPECT_TRUE(host.StopService(600ms)); }

    /// What the speaker plays while the modem dials.
    std::vector<Sample> Dial(sim::Modem& modem, std::string_view settings)
    {
        sim::ComPort port(modem.portName);
        pc.Run(1s);
        host.played.clear();
        port.Command(settings);
        port.Send("ATDT147;\r");
        pc.Run(8s);
        EXPECT_TRUE(port.Heard("OK"));
        port.Command("ATH");
        pc.Run(2s);
        return host.played[CODEC_RATE_HZ];
    }

    sim::Exchange exchange;
    sim::Pc pc;
    SimulatedHost host{ControlDevice::Open};
};

TEST_F(ServiceAndDriver, TheSpeakerPlaysTheDiallingUnlessItIsSwitchedOff)
{
    sim::Modem& modem = pc.Plug(exchange.AddSubscriber("101"));
    const std::vector<Sample> sound = Dial(modem, "ATM1L2");
    EXPECT_TRUE(HasDialTone(sound));
    EXPECT_EQ(DigitsIn(sound), "147");
    EXPECT_EQ(host.openWaves, 0);

    EXPECT_TRUE(Dial(modem, "ATM0").empty());
}

TEST_F(ServiceAndDriver, PlaysAgainAfterTheDriverHasBeenReloaded)
{
    sim::Modem& modem = pc.Plug(exchange.AddSubscriber("101"));
    ASSERT_TRUE(HasDialTone(Dial(modem, "ATM1")));

    pc.ShutDown();
    pc.Run(5s);
    ASSERT_TRUE(NT_SUCCESS(pc.Start(modem)));
    pc.Run(5s);
    EXPECT_TRUE(HasDialTone(Dial(modem, "ATM1")));
}

} // namespace

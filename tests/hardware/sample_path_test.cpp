// The way of the samples between the core and the line, through each back-end's rings.
#include "sim/devices/usb_modem.h"
#include "tests/hardware/hardware_bench.h"

using namespace sim;
using namespace testing;

namespace {

/// Sees each block after the core has, and may replace what the core sends.
std::function<void(ConstSamples rx, Samples tx)> script;

} // namespace

void RealCore(Samples rx, Samples tx) asm("__real__Z22CoreProcessSampleBlockSt4spanIsLm18446744073709551615EES0_");
void ScriptedCore(Samples rx, Samples tx) asm("__wrap__Z22CoreProcessSampleBlockSt4spanIsLm18446744073709551615EES0_");

void ScriptedCore(Samples rx, Samples tx)
{
    const std::vector<Sample> received(rx.begin(), rx.end());
    RealCore(rx, tx);
    if (script)
        script(received, tx);
}

namespace {

/// Has the core answer its n-th sample with the number n, and notes everything on both sides of the rings.
class CountingPattern {
public:
    explicit CountingPattern(Jack& socket) : jack(socket)
    {
        jack.onRecord = [this](ConstSamples block) { recorded.insert(recorded.end(), block.begin(), block.end()); };
        jack.onPlay = [this](ConstSamples block) { played.insert(played.end(), block.begin(), block.end()); };
        TheMachine().scheduler.Sleep(50ms);
        script = [this](ConstSamples rx, Samples tx) {
            for (size_t i = 0; i < rx.size(); ++i) {
                tx[i] = Sample(heard.size());
                heard.push_back(rx[i]);
            }
        };
    }
    ~CountingPattern()
    {
        script = nullptr;
        jack.onRecord = jack.onPlay = nullptr;
    }

    /// Where in the line's samples the core's begin; none unless the core had every one from there on, unchanged.
    std::optional<int> Received() const
    {
        const auto found = std::ranges::search(recorded, heard);
        return found.empty() ? std::nullopt : std::optional(int(found.begin() - recorded.begin()));
    }

    /// Each distance, in samples, that the answer kept from what it answered, in order of time.
    std::vector<int> Leads(int start) const
    {
        constexpr int SETTLED = 1000;
        std::vector<int> leads;
        for (int i = start + SETTLED; i < Count(played); ++i)
            if (const int lead = Sample(i - start - played[size_t(i)]); leads.empty() || leads.back() != lead)
                leads.push_back(lead);
        return leads;
    }

    std::vector<Sample> recorded, played, heard;

private:
    Jack& jack;
};

class SamplePath : public TestWithParam<std::string> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(BackEnds, SamplePath, ValuesIn(ONE_OF_EACH_BACK_END),
                         [](const auto& test) { return NameOfTest(test.param); });

TEST_P(SamplePath, LosesNothingAndKeepsItsLeadAlsoAcrossACut)
{
    constexpr int SHORT_LEAD = 288, LONG_LEAD = 672;
    const std::string& hardware = GetParam();
    const bool longByDefault =
        std::ranges::count(std::array{"corvane", "halvet", "tolmere", "hda-jarnell", "usb-brisell"}, hardware);
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        PcBench bench;
        if (cut)
            bench.pc.productKey.Set("QUARNSetup", Option::EXTRA_LEAD.Placed(4));
        Modem& modem = bench.Plug(hardware);
        HwContext& hw = RecordOf(modem).hw;
        ComPort port("COM3");
        port.Command("ATH1");
        bench.pc.Run(1200ms);

        CountingPattern pattern(modem.jack);
        bench.pc.Run(cut ? 1s : 9s);
        hw.leadCutRequested = cut;
        bench.pc.Run(1s);

        EXPECT_GT(pattern.heard.size(), cut ? 15'900u : 79'900u);
        const std::optional<int> start = pattern.Received();
        ASSERT_TRUE(start) << "the core did not get what the line gave";
        std::vector<int> leadBytes = pattern.Leads(*start);
        for (int& lead : leadBytes)
            lead = (lead + Converter::Prefetch(int(hw.chipKind))) * 2;
        if (cut)
            EXPECT_THAT(leadBytes, ElementsAre(LONG_LEAD, SHORT_LEAD));
        else
            EXPECT_THAT(leadBytes, ElementsAre(longByDefault ? LONG_LEAD : SHORT_LEAD));
    }
}

TEST(UsbSamplePath, FollowsTheDevicesClockWithoutASlip)
{
    struct Case {
        bool bulk, highSpeed;
        double ppm;
    };
    // A bulk packet has no room for a faster clock.
    for (const auto [bulk, highSpeed, ppm] :
         {Case{true, true, -200}, {false, false, -200}, {false, false, 200}, {false, true, -200}, {false, true, 200}}) {
        SCOPED_TRACE(testing::Message() << bulk << highSpeed << ' ' << ppm);
        Exchange exchange({.clockOffsetPpm = ppm});
        exchange.AddSubscriber("100");
        PcBench bench;
        bench.pc.machine.registry[USB_PARAMETERS_KEY].Set("UseBulk", bulk);
        Modem& modem = bench.pc.Install(exchange.AddSubscriber("101"), "usb-brisell");
        UsbModem& device = modem.As<UsbModem>();
        device.highSpeed = highSpeed;
        bench.pc.Start(modem);
        ComPort port("COM3");
        port.Command("ATH1");
        bench.pc.Run(300ms);

        // Long enough for the clocks to part by more than a block.
        CountingPattern pattern(modem.jack);
        bench.pc.Run(32s);
        const std::optional<int> start = pattern.Received();
        ASSERT_TRUE(start) << "the core did not get what the line gave";
        EXPECT_THAT(pattern.Leads(*start), SizeIs(1));
        EXPECT_EQ(device.slips, 0);
        EXPECT_EQ(device.Bulk(), bulk);
    }
}

// How the Tolmere group's DSP is loaded, with images made up for the purpose.
#include "sim/devices/tolmere.h"
#include "tests/hardware/hardware_bench.h"

using namespace sim;
using namespace testing;

namespace {

/// An address, and a number of words.
using Image = std::pair<int, int>;
using Images = std::vector<Image>;

Images operator+(Images first, const Images& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

/// The whole images among what has been written to the DSP, in order.
Images Loaded(const Tolmere& chip)
{
    Images loaded;
    for (std::span rest(chip.dspWrites); !rest.empty(); rest = rest.subspan(1)) {
        for (const FirmwareImage& image : SyntheticFirmware()) {
            size_t word = 0;
            while (word < std::min<size_t>(image.slot.words, rest.size()) &&
                   rest[word] == std::pair<uint16_t, uint16_t>(image.slot.address + word, image.contents[word]))
                ++word;
            if (word == image.slot.words)
                loaded.emplace_back(image.slot.address, word);
        }
    }
    return loaded;
}

} // namespace

TEST(TolmereDsp, GetsTheImagesOfItsLineSideAndVersion)
{
    const Images common = {{0x2800, 769}, {0x2600, 411}}, tail = {{0x1F6E, 8}};
    const Images body = {{0x27FD, 3}, {0x1FFD, 3},  {0x1AA1, 235}, {0x18A1, 468},
                         {0x18A0, 1}, {0x1FC8, 24}, {0x1F60, 14}};
    const Images grenmoor = {{0x18A0, 1},    {0x1AA1, 567}, {0x1A80, 19}, {0x18A1, 468}, {0x2400, 414},
                             {0x2000, 1009}, {0x1F60, 14},  {0x1FC8, 24}, {0x1FFD, 3}};
    const std::tuple<const char*, uint32_t, Images> cases[] = {
        {"tolmere", 0, body + tail + common},
        {"si3034", 0, body + Images{{0x18A0, 443}, {0x1FC8, 18}, {0x1F60, 14}} + tail + common},
        {"grenmoor", 0, grenmoor + tail + common},
        {"tolwick", Tolmere::EARLY_DSP, {{0x0400, 114}, {0x02D0, 117}}},
        {"tolwick", Tolmere::LATE_DSP + 7, {{0x0400, 581}, {0x02D0, 117}}},
        {"grenlet", Tolmere::EARLY_DSP, {{0x0400, 114}, {0x03A0, 19}, {0x02D0, 201}}},
        {"grenlet", Tolmere::LATE_DSP, {{0x0400, 581}, {0x03A0, 19}, {0x02D0, 207}}},
    };
    for (const auto& [hardware, version, images] : cases) {
        SCOPED_TRACE(hardware);
        PcBench bench;
        Modem& modem = bench.Plug(hardware);
        Tolmere& chip = modem.As<Tolmere>();
        chip.board.dspVersion = version;
        const ComPort port("COM3");
        EXPECT_EQ(Loaded(chip), images);

        chip.dspWrites.clear();
        modem.node.SetSystemPower(PowerSystemSleeping3);
        EXPECT_EQ(Loaded(chip), (version == 0 ? Images{{0x0E60, 154}} : Images{}));
        modem.node.SetSystemPower(PowerSystemWorking);
    }
}

TEST(TolmereDsp, FailsTheOpenUnlessItCanBeLoaded)
{
    const std::pair<const char*, void (*)(Tolmere&)> faults[] = {
        {"tolmere", [](Tolmere& chip) { chip.deadWord = 0x1AA1 + 234; }},
        {"si3034", [](Tolmere& chip) { chip.deadWord = 0x2600; }},
        {"grenlet", [](Tolmere& chip) { chip.deadWord = 0x02D0; }},
        {"tolwick", [](Tolmere& chip) { chip.board.dspVersion = 0x0200'0100; }},
        {"tolmere", [](Tolmere& chip) { chip.stuckBusy = true; }},
        {"grenmoor", [](Tolmere& chip) { chip.stuckBusy = true; }},
    };
    for (const auto& [hardware, fault] : faults) {
        PcBench bench;
        fault(bench.Plug(hardware).As<Tolmere>());
        EXPECT_NE(ComPort().Open("COM3"), STATUS_SUCCESS) << hardware;
        EXPECT_LT(bench.pc.Now(), 5) << hardware;
    }

    const NoFirmware none;
    for (const char* hardware : {"tolmere", "grenmoor", "si3034", "tolwick", "grenlet"}) {
        PcBench bench;
        bench.Plug(hardware);
        EXPECT_NE(ComPort().Open("COM3"), STATUS_SUCCESS) << hardware;
    }
}

// The chip reads 50 mA at every seizure, and the controller assumes 40 at each until it is told.
TEST(TolmereLine, LetsGoOfALineWithTooMuchCurrentAtEverySeizure)
{
    PcBench bench;
    Modem& modem = bench.Plug("tolmere");
    ComPort port(modem.portName);
    DrvPost(RecordOf(modem).hw, ::Message::SET_REGISTER, Reg::OVERCURRENT_THRESHOLD, 45);
    for (int seizure = 0; seizure < 2; ++seizure) {
        port.Command("ATH1");
        EXPECT_TRUE(bench.pc.RunUntil([&] { return !modem.jack.OffHook(); }, 400ms)) << seizure;
    }
}

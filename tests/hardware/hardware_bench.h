// What the tests of the back-ends share.
#pragma once

#include "hardware/firmware.h"
#include "tests/support/pc_bench.h"

namespace sim {

/// A model of each back-end, with the chip sets taking turns.
inline const std::vector<std::string> ONE_OF_EACH_BACK_END = {
    "corvane",        "halvet",       "vandry",      "tolmere",        "usb-brisell",
    "hda-jarnell",    "intel-si3038", "amd-jarnell", "nvidia-pellask", "sis-jarnell",
    "realtek-si3038", "via-jarnell",  "ati-si3038",  "ali-jarnell",    "ali1535-si3038",
};

constexpr char USB_PARAMETERS_KEY[] = "System\\CurrentControlSet\\SERVICES\\ISOUSB\\Parameters";

inline std::string NameOfTest(std::string hardware)
{
    std::ranges::replace(hardware, '-', '_');
    return hardware;
}

/// The images that LinkedFirmware gives in these tests: for every slot, words that no other image has.
std::vector<FirmwareImage>& SyntheticFirmware();

/// Empties that table for a scope, as it is in the driver that ships.
struct NoFirmware {
    ~NoFirmware() { SyntheticFirmware() = images; }

    const std::vector<FirmwareImage> images = std::exchange(SyntheticFirmware(), {});
};

/// Starts a Corvane on the next port, and has it call the first modem.
struct Caller {
    explicit Caller(PcBench& bench) : port(bench.Plug().portName) { port.Send("ATS6=2S11=50DT101\r"); }

    ComPort port;
};

/// Collects the status texts of the first modem.
struct StatusLog {
    bool Await(std::string_view wanted, Duration limit)
    {
        const auto heard = [&] {
            for (std::string line; !(line = bench.Xface(XFACE_READ_STATUS_TEXT, Pack(1u), 512)->Text()).empty();)
                text += line;
            return text.find(wanted) != std::string::npos;
        };
        for (; limit > 0s && !heard(); limit -= 20ms)
            bench.pc.Run(20ms);
        return heard();
    }

    PcBench& bench;
    std::string text;
};

} // namespace sim

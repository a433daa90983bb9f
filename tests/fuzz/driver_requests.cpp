// Whatever a program asks of the COM port and the control device, and what the modem's class driver asks of the port
// through the internal serial requests, among changes of power and of the device's presence.
#include "base/control_codes.h"
#include "sim/kernel/bug_check.h"
#include "sim/line/exchange.h"
#include "sim/pc/com_port.h"
#include "sim/pc/pc.h"
#include "tests/fuzz/harness/input.h"

#include <ntddser.h>

namespace {

using namespace std::chrono_literals;

constexpr int SERIAL_FUNCTIONS = 40;
/// The internal requests are numbered from 1, and a few numbers beyond them.
constexpr int INTERNAL_SERIAL_FUNCTIONS = 8;
constexpr int XFACE_FUNCTIONS = 96;
constexpr int LONGEST_REPLY = 4200;

constexpr const char* COMMANDS[] = {"ATM2X0D\r", "ATA\r", "ATH\r", "AT&W\r", "AT+FCLASS=8;+VLS=7\r", "ATDP1;\r"};

/// One, two or four processors, each of the others with jitter that shakes the order of what they do.
sim::MachineOptions AnyMachine(Input& input)
{
    constexpr int PROCESSORS[] = {1, 2, 4};
    constexpr int LONGEST_JITTER_US = 25;
    const int processors = input.OneOf(PROCESSORS);
    const auto jitter = processors > 1 ? input.Below(LONGEST_JITTER_US + 1) * 1us : 0us;
    return {.timing = {.processors = processors, .jitter = jitter, .seed = uint32_t(input.Next())}};
}

class Program {
public:
    explicit Program(Input& choices) : input(choices)
    {
        port.Open(modem.portName);
        control.Open(sim::CONTROL_DEVICE);
    }

    void Act()
    {
        switch (input.Below(13)) {
        case 0:
        case 1: Control(port, SerialControlCode(input.Below(SERIAL_FUNCTIONS)), input.Piece(40)); break;
        case 12:
            Control(port, SerialControlCode(input.Below(INTERNAL_SERIAL_FUNCTIONS)), input.Piece(40),
                    IRP_MJ_INTERNAL_DEVICE_CONTROL);
            break;
        case 2:
        case 3: ControlTheModem(); break;
        case 4: Control(control, XFACE_REGISTER_EVENTS, sim::Pack(events[0].Handle(), events[1].Handle())); break;
        case 5: Ask([&] { return port.Read(input.Below(LONGEST_REPLY)); }); break;
        case 6: Ask([&] { return port.Write(input.Piece()); }); break;
        case 7: Ask([&] { return port.Write(input.OneOf(COMMANDS)); }); break;
        case 8:
            if (!requests.empty())
                input.OneOf(requests)->Cancel();
            break;
        case 9: port.IsOpen() ? port.Close() : void(port.Open(modem.portName)); break;
        case 10: ChangeTheDevice(); break;
        default: pc.Run(input.Next() * 1ms);
        }
    }

    void End()
    {
        if (asleep)
            modem.node.SetSystemPower(PowerSystemWorking);
        port.Close();
        control.Close();
        Require(pc.RunUntil([this] { return std::ranges::all_of(requests, &sim::Request::Done); }, 1s));
        events.clear();
        const std::vector<std::string> leaks = pc.ShutDown();
        if (!leaks.empty())
            sim::BugCheck("left behind: " + leaks[0]);
    }

private:
    void Ask(auto request)
    {
        if (port.IsOpen())
            requests.push_back(request());
    }

    void Control(sim::File& file, ULONG code, const sim::Buffer& bytes, UCHAR major = IRP_MJ_DEVICE_CONTROL)
    {
        const size_t replyLength = input.Below(2) ? input.Below(72) : input.Below(LONGEST_REPLY);
        if (file.IsOpen())
            requests.push_back(file.Control(code, bytes, replyLength, major));
    }

    void ControlTheModem()
    {
        const int function = input.Below(XFACE_FUNCTIONS);
        const ULONG code = function ? XFACE_READ_CAPTURE_FIRST + 4 * (function - 3) : XFACE_READ_CALL_STATS;
        sim::Buffer bytes = input.Piece(48);
        if (input.Below(4) == 0)
            bytes.resize(sizeof(XfaceVoiceExchange));
        if (const uint32_t firstModem = 1; bytes.size() >= sizeof firstModem && input.Below(4))
            std::memcpy(bytes.data(), &firstModem, sizeof firstModem);
        Control(control, code, bytes);
    }

    void ChangeTheDevice()
    {
        if (gone)
            return;
        if (asleep || input.Below(4)) {
            const NTSTATUS status = modem.node.SetSystemPower(asleep ? PowerSystemWorking : PowerSystemSleeping3);
            asleep = !asleep && NT_SUCCESS(status);
        } else if (input.Below(2)) {
            gone = NT_SUCCESS(modem.node.SurpriseRemove());
        } else if (NT_SUCCESS(modem.node.Stop())) {
            Require(NT_SUCCESS(modem.node.Start()));
        }
    }

    Input& input;
    sim::Exchange exchange;
    sim::Pc pc{AnyMachine(input)};
    sim::Modem& modem = pc.Plug(exchange.AddSubscriber("101"), input.OneOf(sim::HardwareCatalogue()).name);
    std::deque<sim::UserEvent> events{2};
    sim::File port, control;
    std::vector<sim::RequestPtr> requests;
    bool asleep = false, gone = false;
};

} // namespace

void Fuzz(Input& input)
{
    Program program(input);
    for (int step = 0; step < 48 && !input.Empty(); ++step)
        program.Act();
    program.End();
}

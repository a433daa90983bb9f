#include "sim/app/rig.h"

#include "base/control_codes.h"
#include "driver/diagnostics/status_text.h"
#include "hardware/firmware.h"
#include "sim/app/status_names.h"
#include "sim/devices/catalogue.h"

#include <cstdio>
#include <sstream>

namespace sim {
namespace {

constexpr Duration STEP = 4ms;
constexpr size_t LONGEST_STATUS_LINE = 512;

void NoteConnection(Connection& connection, const std::string& line)
{
    constexpr std::string_view MODULATION = "Modulation: ";
    if (line.starts_with(MODULATION))
        connection.modulation = line.substr(MODULATION.size());
    std::sscanf(line.c_str(), "RxRate: %d", &connection.rxBps);
    std::sscanf(line.c_str(), "TxRate: %d", &connection.txBps);
    connection.retrains += line.starts_with("Retraining!");
    connection.renegotiations += line.starts_with("Rate Renegotiation!");
}

/// With each run of blanks and line ends as one space.
std::string Tidied(const std::string& text)
{
    std::istringstream words(text.c_str());
    std::string line;
    for (std::string word; words >> word;)
        line += line.empty() ? word : ' ' + word;
    return line;
}

} // namespace

void Rig::Port::Open()
{
    if (NT_SUCCESS(ComPort::Open(modem.portName)))
        return;
    const bool lacksFirmware = FindHardware(hardware).needsFirmware && LinkedFirmware().empty();
    throw std::runtime_error("the driver cannot open " + modem.portName +
                             (lacksFirmware ? ": the " + hardware + "'s DSP firmware is not included" : ""));
}

Rig::Rig(const RigOptions& options)
    : showStatus(options.showStatus), exchange(options.line),
      pc({.timing = {.processors = options.processors, .jitter = options.jitter, .seed = options.line.seed}}),
      caller(pc.Plug(exchange.AddSubscriber(CALLER_NUMBER), options.hardware), options.hardware)
{
    if (options.server) {
        server.emplace(ServerSettings{.law = options.server->law});
        trunk.emplace(exchange, ANSWERER_NUMBER, *server, *options.server);
        if (showStatus)
            server->onStatus = [this](const StatusRecord& record) { ShowServerStatus(record); };
    } else {
        answerer.emplace(pc.Plug(exchange.AddSubscriber(ANSWERER_NUMBER)));
    }
    if (!options.wavFile.empty())
        recording.emplace(options.wavFile, caller.modem.jack, trunk ? trunk->jack : answerer->modem.jack);
    controlDevice.Open(CONTROL_DEVICE);
}

void Rig::ReadStatusLines(Port& port)
{
    const Buffer number = Pack(uint32_t(port.modem.node.number + 1));
    while (port.file.IsOpen()) {
        const RequestPtr reply = controlDevice.Control(XFACE_READ_STATUS_TEXT, number, LONGEST_STATUS_LINE);
        if (reply->output.empty())
            break;
        const std::string line = Tidied(reply->Text());
        NoteConnection(port.connection, line);
        if (showStatus)
            std::printf("%7.2f  %s        %s\n", Now(), port.modem.jack.Number().c_str(),
                        NamedStatusLine(line).c_str());
    }
}

void Rig::ShowServerStatus(const StatusRecord& record) const
{
    std::array<char, STATUS_LINE_LENGTH + 1> text;
    TextWriter line(text);
    StatFormatStatusRecord(record, line);
    if (line.Length() > 0)
        std::printf("%7.2f  server     %s\n", Now(), NamedStatusLine(Tidied(line.Text())).c_str());
}

void Rig::Step()
{
    pc.Run(STEP);
    ReadStatusLines(caller);
    if (answerer)
        ReadStatusLines(*answerer);
}

bool Rig::RunUntil(const std::function<bool()>& done, double seconds)
{
    for (const double end = Now() + seconds; !done(); Step())
        if (Now() >= end)
            return false;
    return true;
}

std::vector<std::string> Rig::ShutDown()
{
    caller.Close();
    if (answerer)
        answerer->Close();
    controlDevice.Close();
    return pc.ShutDown();
}

} // namespace sim

// Whatever an installation, a tweaking tool or a user has left in the registry: every value that the driver reads, of
// any type, length and content. The device must start or be refused, and a port that opens must answer.
#include "sim/line/exchange.h"
#include "sim/pc/com_port.h"
#include "sim/pc/pc.h"
#include "tests/fuzz/harness/input.h"

namespace {

using namespace std::chrono_literals;

enum class Place { DRIVER, HARDWARE, PRODUCT, COUNTRY, DIRECTORY, LOCATIONS, LOCATION, USB, OEM, COUNT };

constexpr const char* DRIVER_NAMES[] = {
    "CodecType",
    "MatchingDeviceId",
    "CodecFlags",
    "DisableTxRxDpc",
    "WasReboot",
    "ModemProfile",
    "HomolTimeStamp",
    "V92Data",
    "KORDLSave",
    "LastCloseTime",
    "DisableWOR",
    "DisableStandby",
    "CountryID",
    "MSCurrentCountry",
    "TAPICountryIDMirror",
    "Default",
    "DCOffset",
    "OffHook_W",
    "DisableWaitForDialTone",
    "SetSpeakerVolumeMax",
};
constexpr const char* PRODUCT_NAMES[] = {
    "CodecFlags",     "QUARNSetup",       "QUARNSetupGlobal", "FullProductName",
    "DeferCloseTime", "MsgAppletDisable", "CountryID",        "CallProgressPlayThreshold",
    "HomolTimeStamp", "OCPEnable",        "Status",           "ActiveModems",
    "ATI0Response",   "ATI3Response",     "ATI9Response",     "GMIResponse",
    "GMMResponse",    "GMRResponse",      "GSNResponse",      "GOIResponse",
    "FMIResponse",    "FMMResponse",      "FMRResponse",
};
constexpr const char* LOCATION_NAMES[] = {"CurrentID", "NumEntries", "Country", "ID"};
constexpr const char* COMMANDS[] = {"ATI3", "AT&V", "AT&W", "ATZ", "AT+GCI?", "ATX0DT1;", "ATH"};
/// Those whose sizes are checked, so that a fuzzer reaches beyond them.
constexpr std::pair<const char*, size_t> RECORDS[] = {{"ModemProfile", 1668}, {"KORDLSave", 16448}, {"Default", 20}};
constexpr ULONG TYPES[] = {REG_NONE,  REG_SZ,       REG_EXPAND_SZ, REG_BINARY,          REG_DWORD,
                           REG_DWORD, REG_MULTI_SZ, REG_QWORD,     REG_DWORD_BIG_ENDIAN};

std::string CountryName(Input& input)
{
    const int number = input.Below(2) ? input.Below(100) : 516 + input.Below(86);
    constexpr const char* SUFFIXES[] = {"", "_max", "_min"};
    return "S" + std::to_string(number) + input.OneOf(SUFFIXES);
}

std::string Hex(int code)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", code);
    return text;
}

class Registry {
public:
    Registry(Input& choices, sim::Pc& pc, sim::Modem& installed)
        : input(choices), machine(pc.machine.registry), modem(installed)
    {}

    void Write()
    {
        std::string name;
        sim::Key& key = Where(name);
        sim::Key::Value& value = key.values[name];
        value.type = input.Below(8) ? input.OneOf(TYPES) : input.Next();
        value.data = input.Piece(input.Below(4) ? 8 : 255);
        for (const auto& [record, size] : RECORDS)
            if (name == record && input.Below(2))
                value.data.resize(size, input.Next());
    }

private:
    sim::Key& Where(std::string& name)
    {
        switch (static_cast<Place>(input.Below(Raw(Place::COUNT)))) {
        case Place::DRIVER: name = input.OneOf(DRIVER_NAMES); return modem.node.driverKey;
        case Place::HARDWARE: name = input.Below(2) ? "PortName" : "AttachedTo"; return modem.node.hardwareKey;
        case Place::COUNTRY: {
            const std::string code = Hex(input.Next());
            name = CountryName(input);
            return machine["SOFTWARE\\Norva\\Tarvelink\\Country"][input.Below(8) ? code : "Disabled\\" + code];
        }
        case Place::DIRECTORY:
            name = "Phone" + std::to_string(input.Below(22));
            return machine["SOFTWARE\\Norva\\Tarvelink\\PhoneDirectory"];
        case Place::LOCATIONS:
        case Place::LOCATION: {
            sim::Key& locations = machine["Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations"];
            name = input.OneOf(LOCATION_NAMES);
            return input.Below(2) ? locations : locations["Location" + std::to_string(input.Below(8))];
        }
        case Place::USB:
            name = input.Below(2) ? "UseBulk" : "EnableSelSusp";
            return machine["System\\CurrentControlSet\\SERVICES\\ISOUSB\\Parameters"];
        case Place::OEM:
            if (input.Below(2)) {
                name = "Count";
                return machine["SYSTEM\\CurrentControlSet\\Services\\HXCTL\\Enum"];
            }
            name = "DeviceReference";
            return machine["SYSTEM\\CurrentControlSet\\Enum\\ACPI\\VTR6200\\" + std::to_string(input.Below(2))];
        default: name = input.OneOf(PRODUCT_NAMES); return machine["SOFTWARE\\Norva\\Tarvelink"];
        }
    }

    Input& input;
    sim::Key& machine;
    sim::Modem& modem;
};

/// A port that is open must answer, whatever the registry held when it opened.
void Answers(sim::ComPort& port)
{
    port.Take();
    port.Send("AT\r");
    Require(port.Await("OK\r\n", 3s));
}

} // namespace

void Fuzz(Input& input)
{
    sim::Exchange exchange;
    sim::Pc pc;
    sim::Modem& modem = pc.Install(exchange.AddSubscriber("101"), input.OneOf(sim::HardwareCatalogue()).name);
    Registry registry(input, pc, modem);
    for (int values = input.Below(24); values > 0; --values)
        registry.Write();

    if (const NTSTATUS status = pc.Start(modem); NT_SUCCESS(status)) {
        sim::ComPort port;
        for (int step = 0; step < 6 && !input.Empty(); ++step) {
            if (port.file.IsOpen() || NT_SUCCESS(port.Open(modem.portName))) {
                Answers(port);
                port.Command(input.OneOf(COMMANDS));
            }
            switch (input.Below(4)) {
            case 0: registry.Write(); break;
            case 1: port.Close(); break;
            case 2:
                port.Close();
                if (NT_SUCCESS(modem.node.Stop()))
                    Require(NT_SUCCESS(modem.node.Start()));
                break;
            default: pc.Run(input.Next() * 10ms);
            }
        }
    } else {
        Require(status == STATUS_DEVICE_CONFIGURATION_ERROR || status == STATUS_INSUFFICIENT_RESOURCES);
    }
    const std::vector<std::string> leaks = pc.ShutDown();
    Require(leaks.empty());
}

// quarn-sim: a simulated PC with two modems on a simulated telephone exchange.
#include "sim/app/call.h"
#include "sim/app/line_options.h"
#include "sim/app/ports.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace {

void AddLineOptions(CLI::App& command, sim::RigOptions& rig)
{
    sim::LineSettings& line = rig.line;
    const auto add = [&](const char* name, auto& value, const char* unit, double least, double most,
                         const char* meaning) {
        return command.add_option(name, value, meaning)
            ->type_name(unit)
            ->check(CLI::Range(least, most).description(""));
    };
    add("--snr", line.snrDb, "DB", -30, 100, "Received signal over white noise in 0-4000 Hz")->capture_default_str();
    add("--loss", line.lossDb, "DB", 0, 80, "Loss from one modem to the other")->capture_default_str();
    add("--delay", line.delayMs, "MS", 0, 1000, "Delay each way")->capture_default_str();
    add("--ppm", line.clockOffsetPpm, "N", -1000, 1000, "Offset between the two sample clocks");
    add("--shift", line.shiftHz, "HZ", -50, 50, "Frequency shift");
    add("--near-echo", line.nearEchoDb, "DB", 0, 120, "Near echo, below the modem's own signal (18)");
    add("--far-echo", line.farEchoDb, "DB", 0, 120, "Far echo, below the modem's own signal (none)");
    sim::AddImpairmentOptions(command, line);
    sim::AddNetworkOption(command, rig);
    command.add_option("--seed", line.seed, "Seed of the noise and the data")->type_name("N")->capture_default_str();
    std::vector<std::string> hardware;
    for (const sim::HardwareKind& kind : sim::HardwareCatalogue())
        hardware.push_back(kind.name);
    command.add_option("--hardware", rig.hardware, "The first modem's hardware; the second is a Corvane")
        ->type_name("NAME")
        ->check(CLI::IsMember(hardware))
        ->capture_default_str();
    command.add_option("--processors", rig.processors, "The simulated PC's processors")
        ->type_name("N")
        ->check(CLI::Range(1, sim::MOST_PROCESSORS).description(""))
        ->capture_default_str();
    command
        .add_option_function<double>(
            "--jitter",
            [&rig](double us) {
                rig.jitter = std::chrono::round<sim::Duration>(std::chrono::duration<double, std::micro>(us));
            },
            "Up to this much more time at each step of a processor where interrupts could come between, and now and "
            "then a DPC held back for up to " +
                std::to_string(sim::HELD_DPC_SPAN) + " times as long, which shakes the order of what runs (0)")
        ->type_name("US")
        ->check(CLI::Range(0, 1000).description(""));
    command.add_option("--wav", rig.wavFile, "Record what the two modems hear, in stereo")->type_name("FILE");
    command.add_flag("--status", rig.showStatus, "Show the modems' status lines");
}

CLI::App& AddCallCommand(CLI::App& app, sim::CallOptions& call)
{
    CLI::App& command = *app.add_subcommand("call", "Dial, answer, pass data both ways and hang up");
    command.add_option("--caller", call.callerSettings, "Command line for the calling modem")->type_name("AT");
    command.add_option("--answerer", call.answererSettings, "Command line for the answering modem")->type_name("AT");
    CLI::Option* file = command.add_option("--send", call.sendFile, "Send this file each way")->type_name("FILE");
    command.add_option("--bytes", call.bytes, "Send this many random bytes each way")
        ->type_name("N")
        ->check(CLI::Range(0, 1 << 30).description(""))
        ->excludes(file);
    command.add_option("--calls", call.calls, "Make the call this many times, one after the other")
        ->type_name("N")
        ->check(CLI::Range(1, 100).description(""))
        ->capture_default_str();
    return command;
}

CLI::App& AddPortsCommand(CLI::App& app, sim::PortsOptions& ports)
{
    CLI::App& command = *app.add_subcommand("ports", "Offer the modems' COM ports as pseudo-terminals, in real time");
    command.add_option("--dir", ports.directory, "Where the terminals 101 and 102 appear; made if it is missing")
        ->type_name("DIR")
        ->capture_default_str();
    return command;
}

/// Call after AddLineOptions.
void AddServerOptions(CLI::App& command, sim::RigOptions& rig)
{
    constexpr int FRAME_SAMPLES = 6;
    const auto trunk = std::make_shared<sim::TrunkSettings>();
    CLI::Option* server =
        command.add_flag("--server")
            ->description("Dial a provider's V.90 and V.92 modem, over a short loop (--loss 6 --snr 58)");
    command
        .add_option_function<std::string>(
            "--law", [trunk](const std::string& law) { trunk->law = law == "a" ? sim::Law::A : sim::Law::MU; },
            "The trunk's G.711 law")
        ->type_name("mu|a")
        ->check(CLI::IsMember({"mu", "a"}).description(""))
        ->needs(server);
    command.add_option("--pad", trunk->padDb, "Digital attenuation towards the caller")
        ->type_name("DB")
        ->check(CLI::Range(0, 12).description(""))
        ->needs(server);
    command
        .add_option_function<int>(
            "--robbed-bits", [trunk](int count) { trunk->robbedBits = Bit(count) - 1; },
            "Samples in six that lose a bit to signalling")
        ->type_name("N")
        ->check(CLI::Range(0, FRAME_SAMPLES).description(""))
        ->needs(server);

    command.callback([&command, &rig, server, trunk] {
        if (!*server)
            return;
        rig.server = *trunk;
        const sim::LineSettings loop = sim::PcmLoop();
        rig.line.sendLevelDbm = loop.sendLevelDbm;
        if (!command.count("--loss") && !rig.network)
            rig.line.lossDb = loop.lossDb;
        if (!command.count("--snr") && !rig.network)
            rig.line.snrDb = loop.snrDb;
    });
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Runs two modems on a simulated telephone line.", "quarn-sim");
    sim::RigOptions rig;
    sim::CallOptions call;
    CLI::App& callCommand = AddCallCommand(app, call);
    AddLineOptions(callCommand, rig);
    AddServerOptions(callCommand, rig);
    sim::PortsOptions ports;
    CLI::App& portsCommand = AddPortsCommand(app, ports);
    AddLineOptions(portsCommand, rig);
    AddServerOptions(portsCommand, rig);
    app.require_subcommand(1);

    try {
        app.parse(argc, argv);
        sim::ApplyNetwork(*app.get_subcommands().front(), rig);
        return callCommand ? sim::RunCall(rig, call) : sim::RunPorts(rig, ports);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? sim::SUCCEEDED : sim::BAD_USAGE;
    } catch (const std::invalid_argument& error) {
        std::cerr << "quarn-sim: " << error.what() << '\n';
        return sim::BAD_USAGE;
    } catch (const std::runtime_error& error) {
        std::cerr << "quarn-sim: " << error.what() << '\n';
        return sim::CALL_FAILED;
    }
}

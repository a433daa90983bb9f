#include "sim/app/line_options.h"

#include <cstdio>
#include <utility>

namespace sim {
namespace {

using Pair = std::pair<double, double>;

/// An option of two numbers, written N,N, each in its range.
CLI::Option* AddPair(CLI::App& command, const char* name, const char* units, Pair first, Pair second,
                     const char* meaning, std::function<void(double, double)> set)
{
    return command
        .add_option_function<Pair>(
            name,
            [=](const Pair& values) {
                const auto within = [](double value, Pair range) {
                    return value >= range.first && value <= range.second;
                };
                if (!within(values.first, first) || !within(values.second, second))
                    throw CLI::ValidationError(name, "out of range");
                set(values.first, values.second);
            },
            meaning)
        ->type_name(units)
        ->delimiter(',');
}

/// Where such an option puts its numbers.
std::function<void(double, double)> Into(double& first, double& second)
{
    return [&first, &second](double a, double b) {
        first = a;
        second = b;
    };
}

} // namespace

void AddImpairmentOptions(CLI::App& command, LineSettings& line)
{
    Impairments& impaired = line.impairments;
    AddPair(command, "--group-delay", "MS,MS", {0, 10}, {0, 10}, "Envelope delay at 600 and at 3000 Hz over 1800 Hz",
            Into(impaired.groupDelayLowMs, impaired.groupDelayHighMs));
    command.add_option("--phase-jitter", impaired.jitterDegrees, "Phase jitter, peak to peak")
        ->type_name("DEG")
        ->check(CLI::Range(0, 90).description(""));
    command.add_option("--phase-jitter-hz", impaired.jitterHz, "The phase jitter's frequency")
        ->type_name("HZ")
        ->check(CLI::Range(1, 1000).description(""))
        ->capture_default_str();
    const auto recurring = [&command](const char* name, const char* units, Pair sizes, const char* meaning,
                                      Recurring& change) {
        AddPair(command, name, units, sizes, {0.01, 3600}, meaning, Into(change.size, change.everySeconds));
    };
    recurring("--phase-hits", "DEG,S", {-180, 180}, "A phase step every S seconds, there and back", impaired.phaseHits);
    recurring("--gain-hits", "DB,S", {-20, 20}, "A gain step every S seconds, there and back", impaired.gainHits);
    recurring("--dropouts", "MS,S", {0, 10000}, "The signal gone for MS every S seconds", impaired.dropouts);
    AddPair(command, "--impulses", "DB,N", {-30, 100}, {0, 1000},
            "Bursts of noise of 1 ms, DB below the signal, N a second",
            Into(impaired.impulseDb, impaired.impulsesPerSecond));
    AddPair(command, "--tone", "HZ,DB", {1, 3999}, {-30, 100}, "A tone DB below the signal",
            Into(impaired.toneHz, impaired.toneDb));
    AddPair(command, "--harmonics", "DB,DB", {0, 100}, {0, 100}, "Second and third harmonics below the signal",
            [&impaired](double second, double third) {
                impaired.secondHarmonicDb = second;
                impaired.thirdHarmonicDb = third;
            });
    command.add_option("--codecs", impaired.codecConversions, "G.711 conversions in the path, each way")
        ->type_name("N")
        ->check(CLI::Range(0, 8).description(""));
    command
        .add_option_function<std::string>(
            "--codec-law", [&impaired](const std::string& law) { impaired.codecLaw = law == "a" ? Law::A : Law::MU; },
            "Their G.711 law")
        ->type_name("mu|a")
        ->check(CLI::IsMember({"mu", "a"}).description(""));
    command.add_option("--codec-pad", impaired.codecPadDb, "A digital pad in the first conversion")
        ->type_name("DB")
        ->check(CLI::Range(0, 12).description(""));
}

void AddNetworkOption(CLI::App& command, RigOptions& rig)
{
    constexpr std::string_view LIST = "list";
    const CLI::Validator known(
        [](const std::string& name) {
            return name == LIST || FindNetwork(name) ? "" : "there is no network " + name + ": see --network list";
        },
        "");
    command
        .add_option_function<std::string>(
            "--network",
            [&rig](const std::string& name) {
                if (name != LIST) {
                    rig.network = FindNetwork(name);
                    return;
                }
                for (const NetworkModel& model : NetworkModels())
                    std::printf("%-22s %s\n", model.name, model.description);
                throw CLI::Success();
            },
            "A network model between the two modems, or from the first to the server; list shows them")
        ->type_name("NAME")
        ->check(known);
}

void ApplyNetwork(CLI::App& command, RigOptions& rig)
{
    if (!rig.network)
        return;
    const uint32_t seed = rig.line.seed;
    rig.line = rig.server ? LoopToTrunk(*rig.network) : AnalogueCall(*rig.network);
    rig.line.seed = seed;
    for (CLI::Option* option : command.get_options())
        if (option->count() > 0)
            option->run_callback();
}

} // namespace sim

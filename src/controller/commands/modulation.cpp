// The commands that choose modulations and rates: +MS, +MA, +MR, +MSC and -V90.
#include "controller/commands/handlers.h"
#include "controller/settings/modulations.h"

#include <bit>

using namespace Modulation;

namespace {

using Rows = std::span<const ModulationRow>;

constexpr ModulationMask PCM = V92 | V90 | X2;
constexpr ModulationMask BELL = BELL103 | BELL212;
constexpr ModulationMask BELOW_V34 = V21 | V22 | V23 | V32;

constexpr uint32_t LOWEST_BPS = 300;
constexpr uint32_t HIGHEST_DATA_BPS = 33600;
constexpr uint32_t HIGHEST_BPS = PCM_RATES_BPS.back();
/// From 28000 bit/s up.
constexpr RateMask OFFERED_PCM_RATES = Bit(RATE_BITS) - Bit(3);

/// The three rows of V.32 share one modulation bit.
constexpr int V32T_ROW = 3;
constexpr int V32B_ROW = 4;
constexpr int V32_ROW = 5;

RateMask PcmRates()
{
    return CtlGetExtRegister(Reg::PCM_RATES);
}

/// The rows from the one that the line names next; empty if it names none.
Rows ParseCarrier(CommandLine& line, Rows rows)
{
    while (!rows.empty() && !line.Accept(rows.front().name))
        rows = rows.subspan(1);
    return rows;
}

/// The rows from the one in force.
Rows CurrentRows(const ModulationSettings& settings)
{
    const Rows rows = MODULATION_ROWS;
    const auto current = std::ranges::find_if(rows, [&](const ModulationRow& row) {
        return (settings.modulations & row.modulations) == row.modulations && (settings.rates & row.rates) &&
               (!(row.modulations & PCM) || PcmRates());
    });
    auto index = current == rows.end() ? 0 : current - rows.begin();
    if (index == V32T_ROW)
        index = setting::V32BIS_CHOSEN.IsOn() ? V32B_ROW : setting::PLAIN_V32_CHOSEN.IsOn() ? V32_ROW : V32T_ROW;
    return rows.subspan(index);
}

void StoreModulations(ModulationMask modulations)
{
    setting::V92_OFFERED.Set((modulations & V92) != 0);
    CtlSetRegister(Reg::MODULATIONS_MIDDLE, MIDDLE_MODULATIONS.Of(modulations));
}

bool ShowSelection()
{
    const ModulationSettings settings = CtlGetModulationSettings();
    const ModulationRow& row = CurrentRows(settings).front();
    const bool automode = setting::AUTOMODE.IsOn();
    const RateMask dataRates = settings.modulations & (BELOW_V34 | V34 | BELL) ? settings.rates : 0;
    const RateMask pcmRates = settings.modulations & PCM ? PcmRates() : 0;

    const bool pcmOnly = (row.modulations & PCM) && !automode;
    const uint32_t lowestData = pcmOnly ? 0 : CtlLowestRate(DATA_RATES_BPS, dataRates & ~RateBit(75));
    const uint32_t lowestPcm = CtlLowestRate(PCM_RATES_BPS, pcmRates);
    const uint32_t lowest = lowestData && lowestPcm ? std::min(lowestData, lowestPcm) : lowestData + lowestPcm;
    const uint32_t highest =
        std::max(CtlHighestRate(DATA_RATES_BPS, dataRates), CtlHighestRate(PCM_RATES_BPS, pcmRates));
    return AtReply("\r\n+MS:%s,%L,%L,%L\r\n", row.name, automode, lowest, highest);
}

bool ShowSelectionRange()
{
    const bool hideV92 = CtlGetExtRegister(Reg::FEATURE_OPTIONS) == FEATURES_WITHOUT_V92;
    const Rows rows = Rows(MODULATION_ROWS).subspan(hideV92 ? 1 : 0);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        CtlPrintf(row == rows.rbegin() ? "\r\n+MS:(%s" : ",%s", row->name);
    return AtReply("),(0,1),(0,%L-%L),(0,%L-%L)\r\n", LOWEST_BPS, HIGHEST_BPS, LOWEST_BPS, HIGHEST_BPS);
}

/// The settings that depend on the carrier alone, not on what automode adds to it.
void StoreCarrier(const ModulationRow& row)
{
    const bool bell = row.modulations & BELL;
    setting::V32BIS_CHOSEN.Set(&row == &MODULATION_ROWS[V32B_ROW]);
    setting::PLAIN_V32_CHOSEN.Set(&row == &MODULATION_ROWS[V32_ROW]);
    CtlSetRegister(Reg::LINE_RATE, row.modulations & V23 ? LINE_RATE_V23 : 0);
    setting::BELL103_OFFERED.Set((row.modulations & BELL103) != 0);
    setting::ITU_ANSWER_TONE.Set(!bell);
    setting::BELL_MODE.Set(bell);
}

void Select(Rows rows, bool automode, uint32_t lowest, uint32_t highest)
{
    const bool pcm = rows.front().modulations & PCM;
    ModulationMask modulations = pcm ? V34 | V90 : NONE;
    RateMask rates = 0;
    for (const ModulationRow& row : automode ? rows : rows.first(1)) {
        modulations |= row.modulations;
        rates |= row.rates;
    }

    // A minimum that only PCM can meet leaves the V.34 rates alone: they are also those of the upstream direction.
    const bool limitsDataRates = lowest <= HIGHEST_DATA_BPS && (automode || !pcm);
    if (!limitsDataRates && pcm)
        modulations &= ~BELOW_V34;

    StoreCarrier(rows.front());
    StoreModulations(modulations);
    setting::AUTOMODE.Set(automode);
    CtlSetRegister(Reg::LINE_RATES, CtlLimitByRate(DATA_RATES_BPS, rates, limitsDataRates ? lowest : 0, highest));
    CtlSetRegister(Reg::PCM_RATES, pcm ? CtlLimitByRate(PCM_RATES_BPS, OFFERED_PCM_RATES, lowest, highest) : 0);
}

bool AtModulationSelection(CommandLine& line)
{
    if (line.Accept("?"))
        return ShowSelection();
    if (line.Accept("=?"))
        return ShowSelectionRange();
    if (!line.Accept("="))
        return false;

    const Rows rows = line.Peek() == ',' ? MODULATION_ROWS : ParseCarrier(line, MODULATION_ROWS);
    std::array<uint32_t, 3> values{1, 0, 0};
    if (line.Accept(","))
        AtParseNumberList(line, DECIMAL, values);
    const auto [automode, lowest, highest] = values;
    if (rows.empty() || automode > 1 || (lowest && lowest < LOWEST_BPS) ||
        (highest && (highest > HIGHEST_BPS || highest < lowest)))
        return false;
    Select(rows, automode, lowest ? lowest : LOWEST_BPS, highest ? highest : HIGHEST_BPS);
    return true;
}

void ListCarriers(Rows rows, ModulationMask within)
{
    const char* format = "%s";
    for (const ModulationRow& row : rows) {
        if ((within & row.modulations) == row.modulations) {
            CtlPrintf(format, row.name);
            format = ",%s";
        }
    }
}

bool AtAutomodeCarriers(CommandLine& line)
{
    const ModulationSettings settings = CtlGetModulationSettings();
    const Rows rows = CurrentRows(settings);
    if (line.Accept("?")) {
        CtlPrintf("\r\n+MA:");
        ListCarriers(rows.subspan(1), settings.modulations);
        return AtReply("\r\n");
    }
    if (line.Accept("=?")) {
        CtlPrintf("\r\n+MA:(");
        ListCarriers(rows.subspan(1), ~NONE);
        return AtReply(")\r\n");
    }
    if (!line.Accept("="))
        return false;

    ModulationMask modulations = rows.front().modulations;
    do {
        const Rows named = ParseCarrier(line, rows);
        if (named.empty())
            return false;
        modulations |= named.front().modulations;
    } while (line.Accept(","));
    if (!line.AtEnd() && line.Peek() != ';')
        return false;
    StoreModulations(modulations);
    return true;
}

constexpr Command COMMANDS[] = {
    {"MSC", [](CommandLine& line) { return AtFlagCommand(line, "MSC", setting::SEAMLESS_RATE_CHANGE); }},
    {"MS", AtModulationSelection},
    {"MA", AtAutomodeCarriers},
    {"MR", [](CommandLine& line) { return AtFlagCommand(line, "MR", setting::MODULATION_REPORT); }},
};

/// -V90 numbers the PCM rates one below their bits, from 2 for 28000 bit/s.
constexpr uint32_t V90_OFF = 0;
constexpr uint32_t V90_AUTO_RATE = 1;
constexpr uint32_t V90_56000 = 23;

bool ShowPcmRateLimit()
{
    if (!(CtlGetModulationSettings().modulations & V90))
        return AtReply("\r\n0 (Disabled)\r\n");
    const uint32_t highest = CtlHighestRate(PCM_RATES_BPS, PcmRates());
    if (highest >= PCM_RATES_BPS[V90_56000 + 1])
        return AtReply("\r\n1 (Auto Rate)\r\n");
    const int position = std::bit_width(PcmRates()) - 1;
    return AtReply("\r\n%L (%L)\r\n", std::max(position - 1, 0), highest);
}

} // namespace

std::span<const Command> AtModulationCommands()
{
    return COMMANDS;
}

bool AtPcmRateLimit(CommandLine& line)
{
    if (line.Accept("?"))
        return ShowPcmRateLimit();
    if (line.Accept("=?"))
        return AtReply("\r\n[0-23]\r\n");
    if (!line.Accept("="))
        return false;

    const uint32_t limit = AtParseNumber(line);
    if (limit > V90_56000)
        return false;
    setting::V90_OFFERED.Set(limit != V90_OFF);
    if (limit != V90_OFF) {
        const uint32_t highest = limit == V90_AUTO_RATE ? HIGHEST_BPS : PCM_RATES_BPS[limit + 1];
        setting::PCM_ALLOWED.Set(true);
        CtlSetRegister(Reg::PCM_RATES, CtlLimitByRate(PCM_RATES_BPS, OFFERED_PCM_RATES, 0, highest));
    }
    return true;
}

// From the registers to what a handshake offers.
#include "controller/settings/modulations.h"

#include "controller/call/call.h"
#include "controller/call/v8bis_start.h"
#include "controller/dte/port.h"
#include "controller/settings/fields.h"
#include "controller/v80/v80.h"
#include "controller/v8bis/a8.h"
#include "link/compression/transparency.h"
#include "pumps/pcm/line_data.h"
#include "signal/framework/start_parameters.h"

using namespace Modulation;

namespace {

constexpr ModulationMask V34_AND_PCM = V34 | X2 | V90 | QUIBRAX | V92;
constexpr ModulationMask ABOVE_2400 = V34_AND_PCM | V32;
constexpr ModulationMask ABOVE_300 = ABOVE_2400 | V23 | V22 | BELL212;

/// Fastest first. With automode off, only the first that is offered stays.
constexpr ModulationMask FAMILIES[] = {V34_AND_PCM, V32, V22 | BELL212, V21 | BELL103, V23};

/// Further values of Reg::LINE_RATE; those from LINE_RATE_4800 on go up by 2400 bit/s each.
constexpr uint8_t LINE_RATE_300 = 3;
constexpr uint8_t LINE_RATE_1200 = 5;
constexpr uint8_t LINE_RATE_2400 = 6;
constexpr uint8_t LINE_RATE_4800 = 7;
constexpr uint8_t LINE_RATE_33600 = 19;

constexpr uint32_t GUARD_TONE_BY_SETTING[4] = {0, ModeOption::GUARD_TONE_1800, ModeOption::GUARD_TONE_550, 0};

ModulationMask Offered()
{
    ModulationMask mask = setting::START_UP_SIGNALS.Get() |
                          MIDDLE_MODULATIONS.Placed(CtlGetSReg(Reg::MODULATIONS_MIDDLE)) |
                          HIGH_MODULATIONS.Placed(CtlGetSReg(Reg::MODULATIONS_HIGH));
    if (setting::V92_OFFERED.IsOn() && (mask & V90) && (mask & V34) &&
        CtlGetExtRegister(Reg::FEATURE_OPTIONS) != FEATURES_WITHOUT_V92)
        mask |= V92;
    return setting::BELL103_OFFERED.IsOn() ? mask | BELL103 : mask;
}

/// Narrows the mask to the requested line rate and answers that rate's bit, or 0.
RateMask ApplyLineRate(ModulationMask& mask, uint8_t lineRate)
{
    switch (lineRate) {
    case LINE_RATE_V23: mask &= V23 | V25; return 0;
    case LINE_RATE_300: mask &= ~ABOVE_300 | V23; return RateBit(300);
    case LINE_RATE_1200: mask &= ~ABOVE_2400; return RateBit(1200);
    case LINE_RATE_2400: mask &= ~ABOVE_2400; return RateBit(2400);
    case LINE_RATE_33600: mask &= ~(X2 | QUIBRAX); break;
    }
    return lineRate >= LINE_RATE_4800 && lineRate <= LINE_RATE_33600 ? RateBit(4800) << (lineRate - LINE_RATE_4800) : 0;
}

ModulationMask WithinRate(ModulationMask mask, uint32_t bps)
{
    return bps < 1200 ? mask & ~ABOVE_300 : bps < 4800 ? mask & ~ABOVE_2400 : mask;
}

ModulationMask HighestFamily(ModulationMask mask)
{
    const ModulationMask* family = std::ranges::find_if(FAMILIES, [mask](ModulationMask bits) { return mask & bits; });
    return family == std::end(FAMILIES) ? mask : mask & (*family | ~(ABOVE_300 | V21 | BELL103));
}

/// A modem that offers nothing but Bell 212 sends neither the ITU answer tone nor V.8.
ModulationMask WithBellMode(ModulationMask mask)
{
    if (!(mask & V22) || !setting::BELL_MODE.IsOn())
        return mask & ~BELL212;
    return (mask & (V21 | V23 | V32 | V34) ? mask : mask & ~(V25 | V8)) | BELL212;
}

/// What V.8bis or the DTE's own V.8 exchange has already agreed with the far end; 0 if nothing.
ModulationMask Agreed()
{
    if (A8().a8Result)
        return A8().a8Result;
    return CtlV8bisStart().v8Modulations ? CtlV8bisStart().v8Modulations | V25 | V8 : 0;
}

bool V8Disabled()
{
    const A8State& a8 = A8();
    if (CtlCall().role == Role::CALLING)
        return a8.a8Originate == A8Originate::DISABLED;
    return a8.a8Answer == A8Answer::DISABLED || a8.a8Answer == A8Answer::DISABLED_WITH_ANS;
}

} // namespace

uint32_t CtlHighestRate(const RateTable& table, RateMask mask)
{
    for (int position = RATE_BITS; position-- > 0;) {
        if (table[position] && (mask & Bit(position)))
            return table[position];
    }
    return 0;
}

uint32_t CtlLowestRate(const RateTable& table, RateMask mask)
{
    for (int position = 0; position < RATE_BITS; ++position) {
        if (table[position] && (mask & Bit(position)))
            return table[position];
    }
    return 0;
}

RateMask CtlLimitByRate(const RateTable& table, RateMask mask, uint32_t lowestBps, uint32_t highestBps)
{
    for (int position = 0; position < RATE_BITS; ++position) {
        if (table[position] && (table[position] < lowestBps || table[position] > highestBps))
            mask &= ~Bit(position);
    }
    return mask;
}

uint32_t CtlGetModeOptions()
{
    return (CtlGetExtRegister(Reg::MODULATION_OPTIONS) & ~(ModeOption::GUARD_TONE_1800 | ModeOption::GUARD_TONE_550)) |
           GUARD_TONE_BY_SETTING[setting::GUARD_TONE.Get()];
}

ModulationSettings CtlGetModulationSettings()
{
    ModulationSettings settings{Offered(), CtlGetExtRegister(Reg::LINE_RATES), CtlGetModeOptions()};
    ModulationMask& mask = settings.modulations;
    const bool automode = setting::AUTOMODE.IsOn();
    const uint8_t lineRate = CtlGetSReg(Reg::LINE_RATE);

    const RateMask requested = ApplyLineRate(mask, lineRate);
    if (lineRate == LINE_RATE_V23)
        settings.rates = RateBit(75) | RateBit(1200);
    else if (requested)
        settings.rates = (settings.options & ModeOption::AUTOMODE) && !automode ? requested : 2 * requested - 1;
    if (setting::LIMIT_TO_DTE_RATE.IsOn() && (requested || lineRate == 0))
        mask = WithinRate(mask, CtlRateBitToBps(requested ? requested : CtlDte().rate));
    if (!automode && lineRate == 0)
        mask = HighestFamily(mask);
    mask = WithBellMode(mask);

    if (const ModulationMask agreed = Agreed()) {
        mask = agreed;
        if (agreed & V34)
            settings.options &= ~ModeOption::AUTOMODE;
    }
    if (V8Disabled())
        mask &= ~(V8 | V34);
    if (!(mask & (V22 | V23 | V32 | V34)))
        mask &= ~V8;
    return settings;
}

uint32_t CtlGetCapabilityMask()
{
    const bool quickStart = StoredLineData().valid && !Core().connectedSinceDial && !setting::V92_BARRED.IsOn() &&
                            setting::V92_OFFERED.IsOn() && setting::V90_OFFERED.IsOn() &&
                            setting::NO_PCM_UPSTREAM.IsOn();
    uint32_t mask = CtlGetExtRegister(Reg::V92_START_OPTIONS);
    if (!quickStart)
        mask |= V92_FEATURES_WITHHELD;
    return setting::PCM_UPSTREAM_BARRED.IsOn() ? mask | setting::NO_PCM_UPSTREAM.bits.Mask() : mask;
}

uint8_t CtlV42bisDirections()
{
    if (!setting::V42BIS.IsOn())
        return 0;
    if (!setting::COMPRESS_ONE_WAY.IsOn())
        return COMPRESS_TX | COMPRESS_RX;
    return setting::COMPRESS_TRANSMIT_ONLY.IsOn() ? COMPRESS_TX : COMPRESS_RX;
}

uint32_t CtlGetCompressionRequest()
{
    const bool wanted = setting::COMPRESSION.IsOn() && !setting::V44_BARRED.IsOn() && CtlConnection().IsPcm();
    return wanted ? setting::V44_DIRECTIONS.Get() : 0;
}

bool CtlSyncAccessSelected()
{
    return setting::OPERATING_MODE.Is(OperatingMode::SYNCHRONOUS) && CtlCall().syncAccessMode == SYNC_ACCESS_MODE;
}

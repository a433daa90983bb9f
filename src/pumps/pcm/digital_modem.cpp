// The table of known digital modems.
#include "pumps/pcm/digital_modem.h"

#include "pumps/pcm/line_library.h"

namespace {

using enum DigitalModem;

struct KnownModem {
    int arrival;
    bool pcmUpstream; ///< the time also holds for its V.92 with PCM upstream
    DigitalModemProfile profile;
};

// clang-format off
constexpr KnownModem KNOWN_MODEMS[] = {
    {16176, true,  {.guess = ALTOCOM}},
    {17088, true,  {.guess = OSTREL, .earlySBar = true, .skipCpPrime = true, .delayedPhase4 = true,
                    .remoteRetrainAsRestart = true, .slowUpstream = true}},
    {20160, true,  {.guess = THREE_COM, .earlySBar = true, .eAfterMp = true}},
    {20352, false, {.guess = BAY_NETWORKS}},
    {20544, false, {.guess = BAY_NETWORKS}},
    {20688, true,  {.guess = BAY_NETWORKS}},
    {30144, false, {.guess = UNNAMED}},
    {31344, true,  {.guess = CISCO, .trnAfterSBar = true}},
    {31392, true,  {.guess = CISCO, .trnAfterSBar = true}},
    {32880, true,  {.guess = ROCKWELL, .earlySBar = true, .eAfterMp = true}},
};
// clang-format on

constexpr DigitalModemProfile UNKNOWN_MODEM{.earlySBar = true, .eAfterMp = true, .slowUpstream = true};

const DigitalModemProfile& ProfileOf(int arrival, bool pcmUpstream)
{
    for (const KnownModem& known : KNOWN_MODEMS) {
        if (known.arrival == arrival && (known.pcmUpstream || !pcmUpstream))
            return known.profile;
    }
    return UNKNOWN_MODEM;
}

} // namespace

void V90ApplyDigitalModemProfile(DigitalModemProfile& profile, int arrival)
{
    const DigitalModemProfile& found = ProfileOf(arrival, false);
    if (found.guess == UNNAMED)
        profile = {UNNAMED, profile.earlySBar, profile.eAfterMp, profile.skipCpPrime};
    else
        profile = found;
}

void V92ApplyDigitalModemProfile(DigitalModemProfile& profile, int arrival)
{
    const DigitalModemProfile& found = ProfileOf(arrival, true);
    profile = {.guess = found.guess, .remoteRetrainAsRestart = found.remoteRetrainAsRestart};
}

void V90RefineDigitalModemGuess(DigitalModemProfile& profile, const PcmFrameHead& jd)
{
    enum : int32_t { ROCKWELL_REASON = 1, THREE_COM_REASON = 2, ADI_REASON = 8, DRAVINCO_REASON = 10 };
    constexpr int LONGEST_LOOKAHEAD = 3;

    if (profile.guess == ROCKWELL) {
        const bool confirmed = jd.Has(Jd::TRAIN_16_POINTS);
        profile.guess = confirmed ? ROCKWELL : ADI;
        PcmSetConnectReason(confirmed ? ROCKWELL_REASON : ADI_REASON);
    } else if (profile.guess == THREE_COM) {
        const bool confirmed = jd.Get(Jd::LOOKAHEAD) == LONGEST_LOOKAHEAD;
        profile.guess = confirmed ? THREE_COM : DRAVINCO;
        PcmSetConnectReason(confirmed ? THREE_COM_REASON : DRAVINCO_REASON);
    }
}

// Telling makes of digital modem apart by how long they send TRN1d, and the habits of each that must be allowed for.
#pragma once

#include "pumps/pcm/frames.h"

/// The values of Training::DIGITAL_MODEM_GUESS.
enum class DigitalModem : int32_t {
    UNKNOWN,
    ROCKWELL,
    THREE_COM,
    OSTREL,
    CISCO,
    ADI,
    BAY_NETWORKS,
    ALTOCOM,
    DRAVINCO,
    UNNAMED, ///< known only to need spectral shaping
};

struct DigitalModemProfile {
    DigitalModem guess;
    bool earlySBar; ///< S-bar follows 128 symbols of S without waiting for Jd'
    bool eAfterMp;  ///< E follows CP' without waiting for MP'
    bool skipCpPrime;
    bool trnAfterSBar; ///< scrambled ones, and not silence, during the DIL
    bool delayedPhase4;
    bool remoteRetrainAsRestart; ///< its retrain before any data means that PCM will not work
    bool slowUpstream;           ///< no more than 24000 bit/s
};

/// Updates the profile from the time at which the first Jd arrived, in samples from the start of TRN1d.
void V90ApplyDigitalModemProfile(DigitalModemProfile& profile, int arrival);
void V92ApplyDigitalModemProfile(DigitalModemProfile& profile, int arrival);

/// Two of the times are shared by makes that differ in what their Jd asks for.
void V90RefineDigitalModemGuess(DigitalModemProfile& profile, const PcmFrameHead& jd);

constexpr bool NeedsShaping(DigitalModem guess)
{
    return guess == DigitalModem::ADI || guess == DigitalModem::DRAVINCO || guess == DigitalModem::UNNAMED;
}

// What the signal layers may ask of the controller's settings. The controller defines these.
#pragma once

#include "base/registers.h"

/// The current value of an S-register.
uint8_t CtlGetSReg(Reg number);

/// The current value of an extended register.
uint32_t CtlGetExtRegister(Reg number);

/// The country's line option flags, Reg::LINE_OPTIONS.
uint32_t CtlGetLineOptions();

/// Whether the caller ID of a waiting call is to be received while this V.92 call is on hold.
bool CidOnHoldEnabled();

/// With that, lets the far modem's retrain tone last two seconds before it counts.
constexpr uint32_t LINE_OPTION_PATIENT_RETRAIN = Bit(14);

/// The V.92 features that this call may not use: Reg::V92_START_OPTIONS, with most bits forced on unless there are
/// stored line data to start from.
uint32_t CtlGetCapabilityMask();

/// The bits of CtlGetCapabilityMask.
namespace V92Withheld {
constexpr uint32_t PCM_UPSTREAM = Bit(3);
constexpr uint32_t SHORT_PHASE1 = Bit(4);
constexpr uint32_t SHORT_PHASE2 = Bit(5);
constexpr uint32_t EARLY_ANSAM = Bit(23); ///< believing in ANSam before eight periods of its modulation
constexpr uint32_t STORED_ECHO_TAPS = Bit(24);
constexpr uint32_t RESERVED = Bit(25);  ///< withheld by +PQC with the others, but no start-up reads it
constexpr uint32_t SHORT_DIL = Bit(26); ///< the stored tables are aligned by ANSpcm instead
constexpr uint32_t V8BIS = Bit(27);
constexpr uint32_t SHORT_PHASE3 = Bit(28);
} // namespace V92Withheld

/// What LAPM is to propose for V.44; 0 where V.44 is not to be used.
uint32_t CtlGetCompressionRequest();

struct NumberKey;

/// The number last dialled, under which the line data of a V.92 call are filed.
const NumberKey* CtlGetDialledNumberKey();

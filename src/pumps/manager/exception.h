// The codes with which a phase of a V.34, V.90 or V.92 call gives up, and with which phase 2 is then entered.
#pragma once

#include "base/types.h"

/// The top four bits of a code name the modulation that raised it.
enum class ExceptionFamily : uint32_t { V34 = 0, V90 = 0x40000000, V92 = 0x60000000 };

/// The condition in the low 28 bits. Most spell the recovery clause of the recommendation: 0xB2211 is V.34's
/// 11.2.2.1.1, 0x9324 is V.90's 9.3.2.4. CALL and ANSWER name the role of the modem that raises the code.
enum class Exception : uint32_t {
    FRESH_START = 0,

    // V.34 phase 2.
    CALL_INFO0_LOST = 0xB2211,
    CALL_NO_SECOND_REVERSAL = 0xB2213,
    CALL_NO_REVERSAL_AFTER_PROBING = 0xB2214,
    CALL_NO_TONE_AFTER_L2 = 0xB2215,
    CALL_NO_INFO1A = 0xB2216,
    ANSWER_INFO0_LOST = 0xB2221,
    ANSWER_NO_REVERSAL = 0xB2222,
    ANSWER_NO_TONE_AFTER_L2 = 0xB2223,
    ANSWER_NO_INFO1C = 0xB2224,
    ANSWER_NO_SECOND_REVERSAL = 0xFFF21,

    // V.34 phases 3 and 4, and data mode.
    CALL_PHASE3_TIMEOUT = 0xB3211,
    ANSWER_NO_S = 0xB3221,
    ANSWER_NO_J = 0xB3222,
    CALL_NO_PHASE4_S = 0xB4211,
    CALL_NO_MP = 0xB4212,
    ANSWER_NO_J_PRIME = 0xB4221,
    ANSWER_NO_MP = 0xB4222,
    CALL_RETRAIN = 0xB511,
    CALL_REMOTE_RETRAIN = 0xB512,
    ANSWER_RETRAIN = 0xB521,
    ANSWER_REMOTE_RETRAIN = 0xB522,
    RENEGOTIATION_TIMEOUT = 0xB621,
    RENEGOTIATION_FAILED = 0xB622,

    // V.90, and V.92 with a V.34 upstream.
    V90_ECHO_TOO_STRONG = 0x9323,
    V90_NO_SD = 0x9324,
    V90_LOW_SNR = 0x9326,
    V90_NO_JD = 0x9327,
    V90_NO_JD_PRIME = 0x9328,
    V90_NO_USABLE_RATE = 0x9421,
    V90_FALL_BACK_TO_V34 = 0x94211,
    V90_NO_R = 0x9422,
    V90_NO_MP = 0x9423,
    V90_NO_MP_PRIME = 0x9424,
    V90_NO_B1 = 0x9426,
    V90_DIGITAL_RETRAIN = 0x9511,
    V90_DIGITAL_REMOTE_RETRAIN = 0x9512,
    V90_RETRAIN = 0x9521,
    V90_REMOTE_RETRAIN = 0x9522,
    V90_RENEGOTIATION_TIMEOUT = 0x96214,

    // V.92 quick connect.
    SHORT_PHASE2_START = 0x9100,
    RETURN_TO_V8_CALLING = 0x9211,
    ANSPCM_TIMEOUT = 0x9213,
    RETURN_TO_V8_ANSWERING = 0x9243,
    QC_CALL_NO_REVERSAL = 0x94122,
    QC_CALL_NO_INFO1A = 0x94123,
    QC_ANSWER_NO_REVERSAL = 0x94222,

    // V.92 with PCM upstream.
    V92_NO_SD = 0x95213,
    V92_NO_JD = 0x95215,
    V92_NO_JP = 0x95218,
    V92_NO_JD_PRIME = 0x95219,
    V92_NO_R = 0x9521A,
    V92_NO_USABLE_RATE = 0x96211,
    V92_NO_CPD = 0x96212,
    V92_NO_SUVD_PRIME = 0x962140,
    V92_NO_E = 0x96216,
    V92_RETRAIN = 0x9721,
    V92_REMOTE_RETRAIN = 0x9722,
    V92_NO_REPEATED_R = 0x98216,
    V92_FAST_EXCHANGE_TIMEOUT = 0x99222,

    // V.92 modem-on-hold. The four requests differ in what follows a refusal: see HoldDisposition.
    V8_RETURN_IN_PROGRESS = 0x9A,
    HOLD_FAILED = 0x9A11,
    HOLD_UNEXPECTED_SIGNAL = 0x9A12,
    HOLD_OR_RECONNECT = 0x9A21,
    HOLD_OR_CLEAR = 0x9A211,
    HOLD_OR_CLEAR_OUTGOING = 0x9A212,
    HOLD_OR_HANG_UP = 0x9A213,
};

constexpr uint32_t EXCEPTION_FAMILY_BITS = 0xF0000000;

/// The full code: `ExceptionFamily::V90 | Exception::V90_NO_JD`.
constexpr Exception operator|(ExceptionFamily family, Exception condition)
{
    return Exception{Raw(family) | Raw(condition)};
}

constexpr ExceptionFamily FamilyOf(Exception code)
{
    return ExceptionFamily{Raw(code) & EXCEPTION_FAMILY_BITS};
}

constexpr Exception ConditionOf(Exception code)
{
    return Exception{Raw(code) & ~EXCEPTION_FAMILY_BITS};
}

// The dialler.
#include "signal/tones/dialler.h"

#include "base/core.h"
#include "base/settings.h"
#include "signal/dsp/vector.h"
#include "signal/tones/dtmf.h"
#include "signal/tones/generator.h"

#include <utility>

namespace {

constexpr DialRequest DEFAULTS{.pulseBreakMs = 70,
                               .pulseMakeMs = 50,
                               .pulseDigitGapMs = 700,
                               .dtmfOnMs = 100,
                               .dtmfOffMs = 100,
                               .dtmfLowLevel = 4590,
                               .dtmfHighLevel = 5775,
                               .flashMs = 500,
                               .commaMs = 2000,
                               .dialToneWaitMs = 30000,
                               .blindWaitMs = 2000};

constexpr std::array DEFAULTED_FIELDS{
    &DialRequest::pulseBreakMs, &DialRequest::pulseMakeMs,    &DialRequest::pulseDigitGapMs, &DialRequest::dtmfOnMs,
    &DialRequest::dtmfOffMs,    &DialRequest::dtmfLowLevel,   &DialRequest::dtmfHighLevel,   &DialRequest::flashMs,
    &DialRequest::commaMs,      &DialRequest::dialToneWaitMs, &DialRequest::blindWaitMs};

constexpr int32_t AFTER_DIAL_TONE_MS = 100;
constexpr int32_t BEFORE_SECOND_DIAL_TONE_MS = 200;
constexpr int32_t AFTER_FLASH_MS = 500;
constexpr int32_t BONG_TAIL_MS = 500;
constexpr int32_t QUIET_ANSWER_MS = 5000;
constexpr uint32_t UNANSWERED_TONES = TONE_DIAL | TONE_RINGBACK | TONE_BUSY;
/// A bong opens with the tones of this key.
constexpr char BONG_KEY = '#';
constexpr int MAX_PULSE_DIAL_COUNT = 10;
constexpr BitField SPEAKER_VOLUME{0, 2};

void DialWalkString(DiallerState& d);

void DialOnEvent(StatusRecord& event)
{
    DiallerState& d = Dialler();
    d.waitOver = event.code == Status::TONE_FINISHED;
    d.tonesChanged = event.code == Status::CALL_PROGRESS_TONE;
    switch (event.code) {
    case Status::TONE_FINISHED: return d.nextStep(d);
    case Status::DTMF_DIGIT: d.lastDtmf = event.Get<char>(1); break;
    case Status::CALL_PROGRESS_TONE: d.toneBitmap = event.Get<uint32_t>(1); break;
    case Status::MODEM_SIGNAL:
    case Status::CUSTOM_SIGNAL: break;
    default: return d.dialStatusSink(event);
    }
    d.nextStep(d);
    d.dialStatusSink(event);
}

/// The generator takes no time at all to mean for ever.
int32_t Finite(int32_t ms)
{
    return std::max(ms, 1);
}

void Wait(DiallerState& d, int32_t ms, DiallerState::Step next)
{
    d.nextStep = next;
    ToneGenStartSilence(Finite(ms), DialOnEvent);
}

void Finish(DiallerState& d, DialEvent outcome)
{
    d.nextStep = DpNoOp;
    Report(d.dialStatusSink, Status::DIALLING, outcome);
}

bool Has(const DiallerState& d, uint32_t option)
{
    return d.request.dialOptions & option;
}

bool DialToneHeard(const DiallerState& d)
{
    return (d.toneBitmap & TONE_DIAL) || d.dialToneConfirmed;
}

void DialSetHookSwitch(const DiallerState& d, int32_t state)
{
    if (d.request.hookCallback)
        d.request.hookCallback(state);
    else
        Report(d.dialStatusSink, Status::HOOK_STATE, state);
}

void EnterPulseMode(DiallerState& d)
{
    d.toneMode = false;
    if (Core().pulseDialCount < MAX_PULSE_DIAL_COUNT)
        ++Core().pulseDialCount;
}

// The steps. Each runs on the detector's reports as well as at the end of its wait.

void DialStepFromTimer(DiallerState& d)
{
    if (d.waitOver)
        DialWalkString(d);
}

void WalkOn(DiallerState& d)
{
    Wait(d, AFTER_DIAL_TONE_MS, DialStepFromTimer);
}

void DialCheckDialTone(DiallerState& d)
{
    if (DialToneHeard(d) && CoreLineSteady())
        WalkOn(d);
    else if (d.waitOver)
        Finish(d, DialEvent::NO_DIAL_TONE);
}

void DialBlindAfterWait(DiallerState& d)
{
    if (d.waitOver)
        WalkOn(d);
}

void DialAfterDialToneOrWait(DiallerState& d)
{
    if (DialToneHeard(d) || d.waitOver)
        WalkOn(d);
}

void DialWaitDialTone(DiallerState& d)
{
    if (DialToneHeard(d))
        WalkOn(d);
    else
        Wait(d, d.request.dialToneWaitMs, DialCheckDialTone);
}

void DialRetryDialTone(DiallerState& d)
{
    if (d.waitOver)
        DialWaitDialTone(d);
}

void DialAfterToneDigit(DiallerState& d)
{
    if (d.waitOver)
        Wait(d, d.request.dtmfOffMs, DialStepFromTimer);
}

void DialEndFlash(DiallerState& d)
{
    if (!d.waitOver)
        return;
    Wait(d, AFTER_FLASH_MS, DialStepFromTimer);
    DialSetHookSwitch(d, OFF_HOOK);
}

void DialQuietAnswerWait(DiallerState& d)
{
    const bool quiet = !(d.toneBitmap & UNANSWERED_TONES);
    if (d.waitOver && quiet)
        Wait(d, d.request.dtmfOffMs, DialStepFromTimer);
    else if (d.waitOver || (quiet && d.tonesChanged))
        Wait(d, QUIET_ANSWER_MS, DialQuietAnswerWait);
}

void DialCheckBongTone(DiallerState& d)
{
    if (d.toneBitmap & TONE_BONG) {
        Report(d.dialStatusSink, Status::DIALLING, DialEvent::BONG);
        DialWalkString(d);
    } else if (d.waitOver) {
        Finish(d, DialEvent::NO_BONG);
    }
}

void DialBongTimeout(DiallerState& d)
{
    if (d.lastDtmf == BONG_KEY)
        Wait(d, BONG_TAIL_MS, DialCheckBongTone);
    else if (d.waitOver)
        Finish(d, DialEvent::NO_BONG);
}

// What the characters of the string start.

void StartKey(DtmfKey key, const DialRequest& request, StatusSink done)
{
    ToneGenStartDual(Finite(request.dtmfOnMs), {DTMF_ROW_HZ[key.row], request.dtmfLowLevel},
                     {DTMF_COLUMN_HZ[key.column], request.dtmfHighLevel}, done);
}

int PulseCount(int digit, PulseNumbering numbering)
{
    switch (numbering) {
    case PulseNumbering::N_PLUS_ONE: return digit + 1;
    case PulseNumbering::TEN_MINUS_N: return 10 - digit;
    default: return digit == 0 ? 10 : digit;
    }
}

/// False if the character is no digit in the present mode.
bool DialEmitDigit(DiallerState& d, char character)
{
    const auto key = FindDtmfKey(character);
    const bool numeral = character >= '0' && character <= '9';
    const bool letter = key && key->column == DTMF_GROUP_TONES - 1;
    if (!key || (!numeral && !d.toneMode) || (letter && Has(d, DialOption::NO_LETTERS)))
        return false;

    d.digitsDialled = d.digitSinceWait = true;
    const DialRequest& request = d.request;
    if (d.toneMode) {
        d.nextStep = DialAfterToneDigit;
        StartKey(*key, request, DialOnEvent);
    } else {
        // The line interface makes the pulses; the dialler only waits for them.
        const int pulses =
            PulseCount(character - '0', PulseNumbering{DialOption::PULSE_NUMBERING.Of(request.dialOptions)});
        Wait(d, (request.pulseBreakMs + request.pulseMakeMs) * pulses + request.pulseDigitGapMs, DialStepFromTimer);
        Report(d.dialStatusSink, Status::DIALLING, DialEvent::PULSE_DIGIT, pulses, request.pulseMakeMs,
               request.pulseBreakMs);
    }
    return true;
}

void DialPause(DiallerState& d, bool forDialTone)
{
    const bool afterDigit = std::exchange(d.digitSinceWait, false);
    if (!forDialTone)
        Wait(d, d.request.commaMs - d.request.dtmfOffMs, DialAfterToneDigit);
    else if (afterDigit)
        Wait(d, BEFORE_SECOND_DIAL_TONE_MS, DialRetryDialTone);
    else
        DialWaitDialTone(d);
}

/// False if the character takes no time.
bool StartCharacter(DiallerState& d, char character)
{
    const bool modeIsOpen = !d.digitsDialled || Has(d, DialOption::MIXED_MODES);
    switch (character) {
    case '!':
        if (!d.toneMode && !Has(d, DialOption::FLASH_IN_PULSE_MODE))
            return false;
        d.digitSinceWait = false;
        Wait(d, d.request.flashMs, DialEndFlash);
        DialSetHookSwitch(d, ON_HOOK);
        return true;
    case '$':
    case '&':
        if (d.lastDtmf == BONG_KEY)
            Wait(d, BONG_TAIL_MS, DialCheckBongTone);
        else
            Wait(d, d.request.dialToneWaitMs, DialBongTimeout);
        return true;
    case ',':
    case '<': DialPause(d, Has(d, DialOption::COMMA_AWAITS_DIAL_TONE)); return true;
    case 'W':
    case 'w': DialPause(d, !Has(d, DialOption::W_IS_PAUSE)); return true;
    case '@':
        d.digitSinceWait = false;
        Wait(d, QUIET_ANSWER_MS, DialQuietAnswerWait);
        return true;
    case 'P':
    case 'p':
        if (Has(d, DialOption::PULSE_ALLOWED) && modeIsOpen)
            EnterPulseMode(d);
        return false;
    case 'T':
    case 't': d.toneMode |= Has(d, DialOption::TONE) && modeIsOpen; return false;
    default: return DialEmitDigit(d, character);
    }
}

void DialWalkString(DiallerState& d)
{
    while (const char character = d.dialString[d.dialCursor]) {
        ++d.dialCursor;
        if (StartCharacter(d, character))
            return;
    }
    Finish(d, DialEvent::COMPLETED);
}

} // namespace

CoreMessage DialMessage(const DialRequest& r)
{
    return {Message::DIAL, r.dialString,   r.pulseBreakMs,  r.pulseMakeMs,    r.pulseDigitGapMs,  r.dtmfOnMs,
            r.dtmfOffMs,   r.dtmfLowLevel, r.dtmfHighLevel, r.flashMs,        r.commaMs,          r.dialToneWaitMs,
            r.blindWaitMs, r.dialOptions,  r.detectorMode,  r.toneClassifier, r.customClassifier, r.hookCallback};
}

DialRequest DialRequestOf(const CoreMessage& m)
{
    return {m.Get<const char*>(1),
            m.Get(2),
            m.Get(3),
            m.Get(4),
            m.Get(5),
            m.Get(6),
            m.Get(7),
            m.Get(8),
            m.Get(9),
            m.Get(10),
            m.Get(11),
            m.Get(12),
            m.Get<uint32_t>(13),
            m.Get<uint32_t>(14),
            m.Get<CpdClassifier>(15),
            m.Get<CpdClassifier>(16),
            m.Get<decltype(DialRequest::hookCallback)>(17)};
}

bool DialStart(const DialRequest& request, StatusSink statusSink)
{
    if (!request.dialString || !*request.dialString)
        return false;

    DiallerState& d = Dialler();
    d = {.request = request, .dialStatusSink = statusSink, .toneMode = true};
    DspCopyString(request.dialString, d.dialString);
    for (const auto field : DEFAULTED_FIELDS)
        if (d.request.*field == 0)
            d.request.*field = DEFAULTS.*field;
    if (!Has(d, DialOption::TONE))
        EnterPulseMode(d);

    Core().callAudioLevel = static_cast<uint8_t>(SPEAKER_VOLUME.Of(CtlGetSReg(Reg::SPEAKER_OPTIONS)));
    Core().dialPumpOption = CtlGetSReg(Reg::DIAL_PUMP_OPTION);
    CpdInit(request.detectorMode, request.toneClassifier, request.customClassifier, DialOnEvent);
    CoreResetLineMonitor();

    if (!Has(d, DialOption::BLIND))
        Wait(d, d.request.dialToneWaitMs, DialCheckDialTone);
    else
        Wait(d, d.request.blindWaitMs,
             Has(d, DialOption::DIAL_TONE_ENDS_BLIND_WAIT) ? DialAfterDialToneOrWait : DialBlindAfterWait);
    Report(statusSink, Status::DIALLING, DialEvent::STARTED);
    return true;
}

bool DialHandleMessage(CoreMessage& message)
{
    if (message.type != Message::DIAL_TONE_CONFIRMED)
        return CpdApplyParameter(message);
    Dialler().dialToneConfirmed = message.Get<bool>(1);
    return true;
}

bool DialSendDtmfDigit(char character, StatusSink done)
{
    const auto key = FindDtmfKey(character);
    if (key)
        StartKey(*key, DEFAULTS, done);
    return key.has_value();
}

void DialSendPause(StatusSink done)
{
    ToneGenStartSilence(DEFAULTS.dtmfOffMs, done);
}

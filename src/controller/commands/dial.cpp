// The dial command and the stored numbers.
#include "controller/call/hang_up.h"
#include "controller/call/line.h"
#include "controller/call/originate.h"
#include "controller/call/ring.h"
#include "controller/commands/handlers.h"
#include "controller/dte/command_line.h"
#include "controller/settings/profile.h"
#include "controller/voice/voice.h"
#include "pumps/pcm/line_library.h"

namespace {

/// +ASTO takes shorter numbers than &Z, as its own name uses up more of the line.
constexpr int MAX_ASTO_NUMBER = 119;

bool IsOneOf(char character, const char* set)
{
    return std::count(set, set + TextLength(set), character) != 0;
}

bool IsDigit(char character)
{
    return character >= '0' && character <= '9';
}

bool IsKey(char character)
{
    return IsDigit(character) || IsOneOf(character, "*#ABCD");
}

/// Keeps the dial characters of the rest of the line.
bool StoreNumber(CommandLine& line, const char* separator, int maxLength)
{
    const uint32_t slot = AtParseNumber(line);
    StoredProfileRecord* profile = CtlValidProfile();
    if (slot >= STORED_NUMBERS || !line.Accept(separator) || !profile)
        return false;

    StoredNumber& number = profile->numbers[slot] = {};
    for (int length = 0; !line.AtEnd();) {
        if (const char character = line.Take(); AtIsDialCharacter(character) && length < maxLength)
            number[length++] = character;
    }
    return CtlSealProfile();
}

/// Null if the slot that the line names holds nothing.
const char* ParseStoredNumber(CommandLine& line)
{
    const uint32_t slot = AtParseNumber(line);
    const StoredProfileRecord* profile = CtlValidProfile();
    return profile && slot < STORED_NUMBERS && profile->numbers[slot][0] ? profile->numbers[slot].data() : nullptr;
}

/// Fills the string after its mode character, up to a character that ends the dialling.
bool ParseDialString(CommandLine& line, DialString& string)
{
    string = {};
    int length = 1;
    const auto append = [&](char character) {
        if (length < MAX_DIAL_STRING)
            string[length++] = character;
    };
    while (!line.AtEnd() && !IsOneOf(line.Peek(), ";R")) {
        if (line.Accept("S=")) {
            const char* number = ParseStoredNumber(line);
            if (!number) {
                string = {};
                return false;
            }
            std::for_each_n(number, TextLength(number), append);
        } else if (const char character = line.Take(); AtIsDialCharacter(character)) {
            append(character);
        }
    }
    return true;
}

/// The exchange needs a moment after a service code such as *70, so a comma goes after each one that opens a
/// tone-dialled number. In a full string the last character gives way.
void CtlInsertServiceCodePauses(DialString& string)
{
    enum { BEFORE_TONE, BEFORE_CODE, AFTER_STAR, AFTER_DIGIT, AFTER_CODE } stage = BEFORE_TONE;
    for (int index = 0; string[index]; ++index) {
        if (stage == AFTER_CODE && IsKey(string[index])) {
            std::shift_right(string.begin() + index, string.end() - 1, 1);
            string[index] = ',';
        }

        const char character = string[index];
        const bool pause = IsOneOf(character, "W,<");
        if ((character == 'T' && stage == BEFORE_TONE) || (pause && stage == AFTER_CODE))
            stage = BEFORE_CODE;
        else if (character == '*' && stage == BEFORE_CODE)
            stage = AFTER_STAR;
        else if (IsDigit(character) && (stage == AFTER_STAR || stage == AFTER_DIGIT))
            stage = stage == AFTER_STAR ? AFTER_DIGIT : AFTER_CODE;
        else if (IsKey(character) || IsOneOf(character, "!$&@") || (character == 'P' && stage != BEFORE_TONE) ||
                 (pause && stage > BEFORE_CODE))
            return;
    }
}

bool CtlDirectoryAllows(const DialString& string)
{
    DialString digits;
    const auto end = std::copy_if(string.begin(), std::ranges::find(string, '\0'), digits.begin(), IsKey);
    bool restricted = false;
    for (const auto& entry : CtlOriginate().directory) {
        const auto length = std::ranges::find(entry, '\0') - entry.begin();
        if (length > 0 && length <= end - digits.begin() && std::equal(end - length, end, entry.begin()))
            return true;
        restricted |= length > 0;
    }
    return !restricted;
}

/// The result that refuses the call; NONE if it may be made.
ResultCode CheckCall(const DialString& string)
{
    if (setting::LINE_CURRENT_REQUIRED.IsOn() && !CtlLine().loopCurrentPresent) {
        CtlSetCause(Cause::NO_LOOP_CURRENT);
        return ResultCode::NO_LINE_CURRENT;
    }
    switch (BlkCheckDial(string.data())) {
    case DialVerdict::BARRED: CtlSetCause(Cause::BLACKLISTED); return ResultCode::BLACKLISTED;
    case DialVerdict::DELAYED: return ResultCode::DELAYED;
    case DialVerdict::ALLOWED: break;
    }
    if (CtlDirectoryAllows(string))
        return ResultCode::NONE;
    BlkDialRefused();
    return ResultCode::COMMAND_ERROR;
}

void StartDialling(OriginateState& originate)
{
    // On a line that is already seized, dialling carries on where it stopped: there will be no dial tone.
    const bool continuing = !Core().onHook;
    const uint32_t options = CtlDialOptions(continuing || CtlIsClass(ServiceClass::VOICE));
    originate.dialRequest = CtlPrepareDialMessage(originate.dialString.data(), continuing, options);
    CtlSetDialLevel();
    CtlCall().state = CtlState::DIAL_PENDING;
    CtlResetCallProgressCounters();
}

} // namespace

bool AtDial(CommandLine& line)
{
    if (PcmLineLibActive()) {
        PcmMarkDial(1);
        PcmSetConnectReason(0);
    }
    if (!CtlMayStartCall() || (CtlCall().state != CtlState::IDLE && CtlCall().state != CtlState::VOICE_COMMAND))
        return false;
    VoiceBeforeDialling();

    OriginateState& originate = CtlOriginate();
    DialString& string = originate.dialString;
    if (line.Accept("L"))
        CtlPrintf("\r\nDialing...%s", &string[1]);
    else if (!ParseDialString(line, string))
        return false;
    string[0] = setting::PULSE_DIALLING.IsOn() ? 'P' : 'T';

    const bool reverse = line.Accept("R");
    const bool dialOnly = reverse || line.Accept(";");
    CtlRing().answerPending = reverse;
    originate.postDialState = dialOnly ? CtlState::DIALLING_ONLY : CtlState::DIALLING;
    CtlBeginCall(Role::CALLING);
    if (dialOnly)
        CtlSuspendCommandLine();
    else
        CtlLeaveCommandMode();

    if (PcmLineLibActive())
        PcmStoreDialledDigits(string.data());
    if (setting::SERVICE_CODE_PAUSES.IsOn())
        CtlInsertServiceCodePauses(string);
    if (const ResultCode refusal = CheckCall(string); refusal != ResultCode::NONE)
        CtlEndCallWith(refusal);
    else
        StartDialling(originate);
    return true;
}

bool AtStoreNumber(CommandLine& line)
{
    return StoreNumber(line, "=", MAX_STORED_NUMBER);
}

bool AtStoredNumbers(CommandLine& line)
{
    const StoredProfileRecord* profile = CtlValidProfile();
    if (line.Accept("?")) {
        for (int slot = 0; profile && slot < STORED_NUMBERS; ++slot) {
            if (profile->numbers[slot][0])
                CtlPrintf("\r\n+ASTO:%D,%s", slot, profile->numbers[slot].data());
        }
        return !profile || AtReply("\r\n");
    }
    if (line.Accept("=?"))
        return AtReply("\r\n+ASTO:(0-3),(%L)\r\n", profile ? MAX_ASTO_NUMBER : 0);
    return line.Accept("=") && StoreNumber(line, ",", MAX_ASTO_NUMBER);
}

// The messages that the controller takes from the shell and the hardware layer.
#include "controller/call/blacklist.h"
#include "controller/call/hang_up.h"
#include "controller/call/hold.h"
#include "controller/call/line.h"
#include "controller/call/online.h"
#include "controller/call/tone_string.h"
#include "controller/controller.h"
#include "controller/dte/port.h"
#include "controller/settings/country.h"
#include "controller/settings/fields.h"
#include "controller/settings/identity.h"

#include <utility>

namespace {

/// `first` is the number that the message gives to the first of the texts.
bool SetText(std::span<const char*> texts, uint32_t first, const CoreMessage& message)
{
    const uint32_t index = message.Get<uint32_t>(1) - first;
    if (index < texts.size())
        texts[index] = message.Get<const char*>(2);
    return index < texts.size();
}

bool SetRegisterRange(const CoreMessage& message)
{
    return CtlFindDescriptor(message.Get<Reg>(1)) && CtlSetSRegRange({.number = message.Get<uint8_t>(1),
                                                                      .defaultValue = message.Get<uint8_t>(2),
                                                                      .maximum = message.Get<uint8_t>(4),
                                                                      .minimum = message.Get<uint8_t>(3)});
}

bool HandleSetting(CoreMessage& message)
{
    switch (message.type) {
    case Message::SET_REGISTER: return CtlSetRegisterDefault(message.Get<Reg>(1), message.Get(2));
    case Message::SET_REGISTER_RANGE: return SetRegisterRange(message);
    case Message::READ_REGISTER: message.Set(2, CtlGetRegister(message.Get<Reg>(1))); return true;
    case Message::SET_COMMAND_OPTION: return true;
    case Message::SET_IDENTIFICATION: return SetText(CtlIdentity().slots, 0, message);
    case Message::SET_MANUFACTURER_TEXT: return SetText(CtlIdentity().general, 1, message);
    case Message::SET_FAX_TEXT: return SetText(CtlIdentity().fax, 1, message);
    case Message::SET_CONTROLLER_TEXT: CtlIdentity().controllerId = message.Get(1); return true;
    case Message::SET_CODEC_TEXT: CtlIdentity().codecId = message.Get(1); return true;
    case Message::SET_COUNTRY_TABLE: CtlCountry().list = message.Get<const CountryRecord*>(1); return true;
    case Message::SELECT_COUNTRY: return CtlSelectCountry(message.Get(1));
    case Message::ADD_EXEMPT_NUMBER: return BlkAddExempt(message.Get<const char*>(1));
    case Message::SAVE_BLACKLIST: BlkSave(); return true;
    case Message::LOAD_BLACKLIST: BlkLoad(message.Get(1)); return true;
    case Message::CLEAR_BLACKLIST: BlkClearAll(); return true;
    case Message::ENABLE_CALL_WAITING_RING: setting::NO_CALL_WAITING_RING.Set(!message.Get(1)); return true;
    case Message::ENABLE_V92: CtlEnableV92(message.Get(1)); return true;
    case Message::IS_HOLD_BARRED: return setting::HOLD_BARRED.IsOn();
    default: return false;
    }
}

void OnCircuitChange(Circuit circuit, bool on)
{
    DteState& dte = CtlDte();
    if (circuit == Circuit::DTR && std::exchange(dte.dtrOn, on) && !on) {
        CtlOnDtrDrop();
    } else if (circuit == Circuit::RTS) {
        dte.rtsOn = on;
        if (on)
            CtlReportRts();
    }
}

void SetDteFormat(RateMask rate, uint32_t format)
{
    CtlDte().rate = rate;
    setting::CHARACTER_FORMAT.Set(format);
    CtlReport(Status::DTE_RATE, rate);
}

bool HandleHoldMessage(const CoreMessage& message)
{
    const bool answer = message.type == Message::HOLD_ANSWER;
    if (!CtlHoldPossible() || !Core().mohAppletPresent || CtlCall().state != CtlState::ONLINE ||
        CtlHold().inProgress != answer)
        return false;
    if (!answer)
        return CtlRequestHold();
    CtlResumeFromHold(message.Get(1) != 0);
    return true;
}

} // namespace

bool CtlFilterMessage(CoreMessage& message)
{
    if (CtlStateHandlers().preFilter(message))
        return true;

    switch (message.type) {
    case Message::SEND_BREAK: CtlOnDteBreak(message.Get(2)); return true;
    case Message::SET_DTE_FORMAT: SetDteFormat(message.Get(1), message.Get(2)); return true;
    case Message::CIRCUIT_CHANGE: OnCircuitChange(message.Get<Circuit>(1), message.Get(2)); return true;

    case Message::LOOP_CURRENT: CtlReportLoopCurrent(message.Get(1)); return true;
    case Message::LINE_CURRENT: CtlSetLineCurrent(message.Get(1)); return true;
    case Message::LINE_FAULT: CtlOnLineFault(); return true;
    case Message::EXTENSION_OFF_HOOK: CtlOnExtensionOffHook(); return false;
    case Message::END_CALL: CtlEndCall(); return false;
    case Message::HARDWARE_FAILURE:
        if (CtlCall().state != CtlState::IDLE)
            CtlEndCallWith(ResultCode::COMMAND_ERROR, Cause::HARDWARE_FAILURE);
        return true;

    case Message::HOLD_REQUEST:
    case Message::HOLD_ANSWER: return HandleHoldMessage(message);
    case Message::FLASH_ON_HOLD: CtlFlashOnHold(); return true;
    case Message::FLASH: CtlStartFlash(); return true;
    case Message::PLAY_DTMF_STRING: return CoreStartToneString(message.Get<const char*>(1));
    case Message::IS_V92_CONNECTION: return CtlConnection().rxModulation == Modulation::V92;
    default: return HandleSetting(message);
    }
}

// The call state machine: one state, and for each state a handler of events, of messages and of the tick.
#pragma once

#include "base/registers.h"
#include "controller/call/connection_info.h"
#include "controller/controller.h"
#include "controller/dte/results.h"

enum class CtlState : uint8_t {
    ONLINE,
    IDLE,
    DIALLING,
    AWAITING_ANSWER,
    DIAL_PENDING,
    ANSWERING,
    HANDSHAKE,
    DISCONNECTING_LINK,
    LINK_DISCONNECTED,
    GOING_ON_HOOK,
    NEGOTIATING_LAPM,
    NEGOTIATING_MNP,
    BUFFERED_LINK_SETTLING,
    DIRECT_LINK_SETTLING,
    RESUMING,
    DIALLING_ONLY,
    SIGNAL_TEST,
    V8BIS_ANSWERING,
    V8BIS_CALLING,

    FAX_AWAITING_SILENCE,
    FAX_PAUSING,
    FAX_TRANSMIT_TAIL,
    FAX_COMMAND,
    FAX_FRAME_WAITING,
    FAX_AWAITING_FLAGS,
    FAX_RECEIVING_FRAME,
    FAX_AWAITING_CARRIER,
    FAX_RECEIVING_DATA,
    FAX_TRANSMITTING,
    FAX_SENDING_CED,

    A8_CALLING,
    A8_AWAITING_JM,
    A8_ANSWERING,
    A8_MENUS_EXCHANGED,
    A8_AWAITING_DTE,
    A8_V8BIS,

    VOICE_COMMAND,
    VOICE_TRANSMIT,
    VOICE_RECEIVE,
    VOICE_DUPLEX,
};

struct StateHandlers {
    void (*event)(const StatusRecord&) = DpNoOp;
    void (*tick)() = DpNoOp;
    MessageHandler preFilter = CtlDeclineRequest;
};

/// Those of the current state.
StateHandlers CtlStateHandlers();

/// +FCLASS.
enum class ServiceClass : uint8_t { DATA = 0, FAX = 1, VOICE = 8 };

/// Timers count ticks, and are stopped at 0.
struct CallState {
    CtlState state;
    ServiceClass serviceClass;
    Role role;
    ResultCode pendingResult; ///< what CtlEndCall will send
    uint8_t syncAccessMode;   ///< the first value of +ES if that is 5 or 6, else 0

    uint32_t stateTimer;
    uint32_t originateTimer; ///< the wait for carrier, in either role
    uint32_t carrierLossTimer;
    uint32_t inactivityTimer;
    uint32_t ringIndicatorTimer; ///< circuit 125 is on for a waiting call

    uint32_t heardSignals;     ///< while answering: the last Status::MODEM_SIGNAL
    uint32_t fax1Activity;     ///< the last Training::COMPATIBILITY_BITMAP
    uint32_t connectionTimeMs; ///< of a PCM call: from the answer tone to data mode
    /// The message that started the handshake, which caller ID on hold sends again.
    CoreMessage startMessage{Message::START_DATA_CALL};
};

CallState& CtlCall();

inline bool CtlIsClass(ServiceClass serviceClass)
{
    return CtlCall().serviceClass == serviceClass;
}

/// For D and A: false if data calls are barred. Ends a V.8bis transaction that the DTE has abandoned.
bool CtlMayStartCall();
/// Clears the last call's figures for a new call.
void CtlBeginCall(Role role);
/// Starts the wait for carrier.
void CtlStartCarrierWait();

/// The tick of every state before CONNECT: call progress, the wait for carrier, and a key that aborts.
void CtlSetupTick();
/// The last two of these alone. False if they ended the call.
bool CtlSetupContinues();
bool CtlCallBeingSetUp();
bool CtlDialling();
bool CtlHangingUp();

/// Stops the link and whichever service or pump is running.
void CtlStopServices();
void CtlReturnToCommandMode();

/// Sets the transmit gain from a register that gives the level in -dBm.
void CtlSetTransmitLevel(Reg level);

inline bool IsCleardown(const StatusRecord& record)
{
    return record.code == Status::CLEARDOWN || record.code == Status::REMOTE_CLEARDOWN;
}

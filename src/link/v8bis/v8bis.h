// The V.8bis engine: the exchange of capabilities before a modem's start-up, by itself or step by step for the host.
#pragma once

#include "base/hooks.h"
#include "base/status.h"
#include "link/v8bis/transmitter.h"

namespace V8bisOption {
constexpr uint32_t AUTOMATIC_ANSWER = Bit(0); ///< the initiating station opens with MRe or CRe
constexpr uint32_t ASKS_CAPABILITIES = Bit(1);
constexpr uint32_t SELECTS_MODE = Bit(2);
constexpr uint32_t EXTRA_SIGNAL = Bit(3);
constexpr uint32_t ECHO_SUPPRESSOR_PAUSE = Bit(4); ///< 1.5 s between ES and its message
constexpr uint32_t HOST_SELECTS = Bit(5);          ///< the host gets a second before the intersection hook is called
constexpr uint32_t WANTS_ACK = Bit(6);
constexpr uint32_t OPENS_WITH_CAPABILITIES = Bit(7);
constexpr uint32_t WANTS_MORE = Bit(8); ///< asks for the rest of a message that comes in two frames
constexpr uint32_t HOST_MODE = Bit(11);
constexpr uint32_t QUICK_CONNECT = Bit(12);
} // namespace V8bisOption

/// A null hook keeps the default.
struct V8bisHooks {
    V8bisCompareHook compare;
    V8bisIntersectHook intersect;
    V8bisExtraHook extra;
};

/// In Status::A8R_INDICATION, the length of a damaged message.
constexpr int32_t V8BIS_DAMAGED = -1;
constexpr int V8BIS_HOST_SIGNALS = 10;

/// Reports Status::V8BIS, up to V8bisEvent::FINISHED, whose value is 1 after a quick connect. The caller then installs
/// the three hooks below.
void V8bisStartCall(Role role, uint32_t options, const V8bisRecord& capabilities, const V8bisHooks& hooks,
                    StatusSink statusSink);

void V8bisRxHook(Samples block);
void V8bisTxHook(Samples block);
/// Takes Message::CONTROL_V8BIS in host mode.
bool V8bisHandleControl(CoreMessage& message);

// A provider's modem on a digital trunk: the far end for V.90 and V.92 calls.
//
// It is a modem core of its own for all that both ends of a call do alike: V.8, phase 2, V.34, error control and the
// port. Where a call turns to PCM, the pumps of this folder take the line, and they share no code with the analogue
// modem's PCM pump.
#pragma once

#include "sim/host/core_host.h"
#include "sim/line/trunk.h"
#include "sim/server/settings.h"

#include <memory>

namespace sim {

class CodewordPump;

/// In data mode it takes the messages CLEARDOWN, RETRAIN, RENEGOTIATE and FAST_PARAMETER_EXCHANGE as any pump does.
class Server : public CoreHost, public DigitalTerminal {
public:
    explicit Server(const ServerSettings& serverSettings = {});
    ~Server() override;

    void Answer() override;
    void Release() override;
    bool Transfer(ConstBytes upstream, Bytes downstream) override;

    ServerSettings settings;

private:
    void Obey(const StatusRecord& record) override;
    void OfferPcm();
    static void AllowPcmUpstream(bool allowed);
    void TakeLine(std::unique_ptr<CodewordPump> next);

    std::unique_ptr<CodewordPump> pump;
    bool answered = false;
    bool offHook = false;
    bool offered = false;
};

} // namespace sim

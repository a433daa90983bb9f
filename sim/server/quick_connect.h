// The digital modem's side of V.92's short phase 1, from the end of QCA to TONEq (V.92 clause 9.2.4).
#pragma once

#include "sim/server/digital_pump.h"

namespace sim {

class QuickConnectPump : public CodewordPump {
public:
    QuickConnectPump(Law coding, PumpManagerState& pumpManager);

    bool Transfer(ConstBytes upstream, Bytes downstream) override;

private:
    uint8_t CodeAt(int time) const;

    Law law;
    PumpManagerState& manager;
    ToneWatch toneq;
    int sent = 0;
    std::optional<int> endsAt;
};

} // namespace sim

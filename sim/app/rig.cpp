#include "sim/app/rig.h"

#include <cstdio>
#include <map>

namespace sim {

Rig::Rig(const RigOptions& options) : exchange(options.line), caller(exchange.AddSubscriber(CALLER_NUMBER))
{
    if (options.server) {
        trunk.emplace(exchange, ANSWERER_NUMBER, server.emplace(ServerSettings{.law = options.server->law}),
                      *options.server);
        clock.emplace(std::initializer_list<Station*>{&caller});
    } else {
        answerer.emplace(exchange.AddSubscriber(ANSWERER_NUMBER));
        clock.emplace(std::initializer_list<Station*>{&caller, &*answerer});
    }
    if (!options.wavFile.empty())
        recording.emplace(options.wavFile, caller.jack, trunk ? trunk->jack : answerer->jack);
    if (options.showStatus)
        for (const auto& [port, number] : {std::pair{&Caller(), CALLER_NUMBER}, {&Answerer(), ANSWERER_NUMBER}})
            port->onStatus = [this, name = number](const StatusRecord& record) {
                std::printf("%7.2f  %s    status %d: %d %d\n", Now(), name, Raw(record.code), record.Get(1),
                            record.Get(2));
            };
}

Connection Rig::ConnectionOf(const Port& port)
{
    using namespace Modulation;
    const std::map<ModulationMask, std::string> names{
        {V21, "v.21"},        {V22, "v.22/v.22bis"}, {V23, "v.23"}, {V32, "v.32/v.32bis/v.32terbo"},
        {V34, "v.34"},        {V90, "v.90"},         {V92, "v.92"}, {BELL103, "Bell 103"},
        {BELL212, "Bell 212"}};
    const auto word = [&](Status code) { return port.Last(code) ? port.Last(code)->Get<uint32_t>(1) : 0; };
    const auto name = names.find(word(Status::MODULATION));
    return {name == names.end() ? "unknown" : name->second, int(CtlRateBitToBps(word(Status::RX_RATE))),
            int(CtlRateBitToBps(word(Status::TX_RATE)))};
}

} // namespace sim

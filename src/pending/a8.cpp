#include "controller/v8bis/a8.h"

std::span<const Command> A8Commands()
{
    return {};
}
StateHandlers A8StateHandlers(CtlState)
{
    return {};
}
void A8StartV8bis() {}
bool A8OnAnswerTone(uint32_t)
{
    return {};
}
void A8OnCallingSignals(uint32_t) {}
bool A8ContinueCall()
{
    return {};
}

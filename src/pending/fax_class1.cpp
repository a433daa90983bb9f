#include "controller/fax/class1.h"

std::span<const Command> Fax1Commands()
{
    return {};
}
StateHandlers Fax1StateHandlers(CtlState)
{
    return {};
}
void Fax1AnswerV21() {}
void Fax1StartAnswerTone() {}
bool Fax1AnswersAdaptively()
{
    return {};
}
void Fax1EchoGuardTick() {}

#include "controller/v80/v80.h"
#include "controller/dte/port.h"

std::span<const Command> V80Commands()
{
    return {};
}
void V80Reset() {}
int V80ScanDteInput(ConstBytes bytes)
{
    return Count(bytes);
}
void V80ScanInbandCommands() {}
int V80DecodeDteTransparency(Bytes, int count)
{
    return count;
}
int V80WriteDteTransparent(ConstBytes bytes)
{
    return CtlOutputToDte(bytes);
}
void V80SendIndication(V80Indication) {}
void V80IndicateEvent(Circuit, bool) {}
void V80SendLinkIndication(bool) {}
void V80SendRateIndication() {}
bool V80CapturesReply()
{
    return {};
}
void V80AppendReply(ConstBytes) {}
void V80SendPendingCodeAndReset() {}
bool V80IsSyncAccessActive()
{
    return {};
}
bool V80StartSyncAccessData()
{
    return {};
}

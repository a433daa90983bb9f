// The byte pump between the COM port and the core.
#include "controller/core/entry_points.h"
#include "driver/serial/lines.h"
#include "driver/serial/queue.h"
#include "driver/serial/receive.h"
#include "driver/serial/serial.h"
#include "driver/serial/wait.h"

#include <algorithm>

namespace {

void DrvWriteToCore(Port& port)
{
    Transfer& write = port.serial.writing;
    while (write.Active()) {
        const Bytes offered = write.Rest().first(std::min<size_t>(write.Rest().size(), UINT16_MAX));
        const size_t taken = CoreWriteFromDte(offered);
        write.done += taken;
        if (write.Finished()) {
            KeInsertQueueDpc(&port.serial.writeCompleteDpc, nullptr, nullptr);
            SerRecordEvents(port, SERIAL_EV_TXEMPTY);
        } else if (taken < offered.size()) {
            break;
        }
    }
}

void DrvReadFromCore(Port& port)
{
    ComPortState& serial = port.serial;
    uint8_t byte;
    while (serial.ring.count < serial.ring.Level80() && CoreReadToDte({&byte, 1}) == 1) {
        ++serial.perfStats.ReceivedCount;
        SerRecordEvents(port, SERIAL_EV_RXCHAR | (byte == serial.specialChars.EventChar ? SERIAL_EV_RXFLAG : 0));
        SerPutReceivedByte(port, byte);
        if (serial.escapeChar != 0 && byte == serial.escapeChar)
            SerPutReceivedByte(port, SERIAL_LSRMST_ESCAPE);
    }
}

} // namespace

void DrvPumpSerialData(Port& port)
{
    SerDeliverSignals(port);
    if (port.deferredClosePending)
        return;
    DrvSyncWithIsr(port, [&] {
        DrvWriteToCore(port);
        DrvReadFromCore(port);
    });
    SerDeliverSignals(port);
}

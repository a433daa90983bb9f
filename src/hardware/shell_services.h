// What the hardware layer asks of the shell above it. The shell defines all but the templates.
#pragma once

#include "base/message.h"
#include "base/registers.h"
#include "base/trace.h"
#include "hardware/context.h"
#include "kernel/text_writer.h"

/// The core lock for a scope. It makes the port's instance the current one. Whoever holds it may take it again;
/// anyone else waits at passive level and is refused above it, or if the port has no instance.
class CoreLock {
public:
    explicit CoreLock(HwContext& hw) : CoreLock(hw, Nesting::ALLOWED) {}
    ~CoreLock();
    CoreLock(const CoreLock&) = delete;

    explicit operator bool() const { return held; }

protected:
    enum class Nesting { ALLOWED, NEVER };

    CoreLock(HwContext& hw, Nesting nesting);

private:
    const KIRQL callerLevel = KeGetCurrentIrql();
    std::optional<KPRIORITY> callerPriority;
    bool held;
};

/// Posts under the core lock; false also when that is refused.
bool DrvPostCoreMessage(HwContext& hw, CoreMessage& message);

template <typename... Values>
bool DrvPost(HwContext& hw, Message type, Values... values)
{
    CoreMessage message{type, values...};
    return DrvPostCoreMessage(hw, message);
}

inline uint32_t HwReadCoreRegister(HwContext& hw, Reg number)
{
    CoreMessage message{Message::READ_REGISTER, number};
    DrvPostCoreMessage(hw, message);
    return message.Get<uint32_t>(2);
}

/// Sends a text to the application, under the core lock.
void DrvPrint(HwContext& hw, const char* text);

template <typename... Values>
void HwPrint(HwContext& hw, const char* format, Values... values)
{
    DrvPrint(hw, ShortText<80>(format, values...).Text());
}

/// Runs one block through the core, which uses `rx` as scratch space. Only from the sample service.
void DrvExchangeSampleBlock(HwContext& hw, Samples rx, Samples tx);

/// Whether an application has written, or DrvNoteWriteActivity was called, since the last call: the request to wake
/// a line side that has put itself to sleep.
bool DrvTakeWriteActivity();

/// The interrupt routine; an HD Audio engine's callback enters it with a null interrupt.
BOOLEAN NTAPI DrvInterruptService(PKINTERRUPT interrupt, void* deviceRecord);
/// Records that the interrupt routine can run at this level.
void DrvNoteInterruptLevel(KIRQL level);

inline bool DrvQueueSampleDpc(HwContext& hw)
{
    return KeInsertQueueDpc(&hw.sampleDpc, nullptr, nullptr);
}

/// Runs the routine at passive level, after the work queued before it and without the core lock. Any level. A request
/// equal to the last one still waiting is merged with it; false when there is no room.
using PassiveRoutine = void (*)(HwContext&, Word argument);
bool DrvQueuePassiveWork(HwContext& hw, PassiveRoutine routine, Word argument = 0);
/// Whether any such work is waiting, or running in another thread.
bool DrvPassiveWorkAhead(HwContext& hw);

/// Updates the last-call statistics and sends the record's text wherever it is wanted. Under the core lock.
void DrvLogStatus(HwContext& hw, const StatusRecord& record);
/// Adds to the current port's session recording. Under the core lock.
void RecTrace(const TraceRecord& record);

/// Empties the ring of call-progress audio.
void DrvResetCallAudio(HwContext& hw);

inline void XfaceSetNoticeFlags(HwContext& hw, uint32_t bits)
{
    hw.noticeFlags |= bits & ~hw.noticeMask;
}

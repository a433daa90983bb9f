// The DMA engine of the six controllers on Intel's model, and the table of how they differ.
#include "hardware/ac97/list_engine.h"

#include "hardware/status_handler.h"

#include <algorithm>

namespace {

using enum Direction;

struct Descriptor {
    uint32_t address;
    uint16_t length; ///< in samples; on SiS in bytes
    uint16_t flags;
};

constexpr uint16_t INTERRUPT_ON_COMPLETION = Bit(15);
constexpr uint32_t LIST_LENGTH = 32, LAST_INDEX = LIST_LENGTH - 1;
constexpr uint32_t RX_LIST_OFFSET = 0, TX_LIST_OFFSET = 272;

// The status and the control register.
constexpr uint32_t HALTED = Bit(0), AT_LAST_VALID = Bit(1), EVENTS = 0x1C;
constexpr uint32_t RUN = Bit(0), RESET = Bit(1), RUN_WITH_INTERRUPTS = 0x1D;

/// Where the two engines lie, and each one's registers.
struct EngineLayout {
    uint32_t rxUnit, txUnit;
    Register32 list;
    Register8 index, lastValid;
    uint32_t status;
    bool byteStatus;
    Register16 remaining;
    uint32_t control;
};

constexpr EngineLayout INTEL_LAYOUT = {0x00, 0x10, {0x00}, {0x04}, {0x05}, 0x06, false, {0x08}, 0x0B};
constexpr EngineLayout SIS_LAYOUT = {0x00, 0x10, {0x00}, {0x04}, {0x05}, 0x08, true, {0x06}, 0x0B};
constexpr EngineLayout REALTEK_LAYOUT = {0x10, 0x00, {0x0C}, {0x01}, {0x02}, 0x03, true, {0x06}, 0x04};
constexpr EngineLayout ALI_LAYOUT = {0x50, 0x40, {0x00}, {0x04}, {0x05}, 0x06, false, {0x08}, 0x0B};

constexpr RingLayout INTEL_RINGS = {.bufferBytes = 8192, .rxRing = 544, .txRing = 3616, .blocks = 32};
constexpr RingLayout SIS_RINGS = {.bufferBytes = 12288, .rxRing = 544, .txRing = 5152, .blocks = 48};

/// How an engine departs from Intel's.
enum Quirk : uint32_t {
    /// With nothing remaining, the index has moved on already.
    INDEX_RUNS_AHEAD = Bit(0),
    NO_STALL_STATUS = Bit(1),
    /// Lengths count bytes, descriptors cover one and two blocks in turn, and index and count are read as one.
    SIS_LISTS = Bit(2),
    /// Every transmit descriptor covers the whole ring.
    WHOLE_RING_TRANSMIT = Bit(3),
    SYNC_ONLY_OFF_HOOK = Bit(4),
};

struct Member {
    CodecType type;
    const EngineLayout& layout;
    const RingLayout& rings;
    void (*start)(HwContext&);
    void (*stop)(HwContext&);
    uint32_t syncToleranceBytes; ///< 0 for no check
    uint32_t quirks = 0;
};

const Member& MemberOf(const HwContext& hw);

bool Has(const HwContext& hw, Quirk quirk)
{
    return MemberOf(hw).quirks & quirk;
}

ListEngineState& State(HwContext& hw)
{
    return hw.backEnd.As<ListEngineState>();
}

RegisterBank Controller(HwContext& hw)
{
    return State(hw).window ? MemoryBank(State(hw).window) : PortBank(hw.ioBase);
}

struct Engine {
    Engine(HwContext& hw, Direction direction)
        : layout(MemberOf(hw).layout), unit(Controller(hw).Unit(direction == RECEIVE ? layout.rxUnit : layout.txUnit)),
          buffer(hw.dmaBuffer), listOffset(direction == RECEIVE ? RX_LIST_OFFSET : TX_LIST_OFFSET),
          ring(direction == RECEIVE ? hw.rxRingPhysical : hw.txRingPhysical)
    {}

    std::span<Descriptor> List() const
    {
        return {reinterpret_cast<Descriptor*>(buffer.memory + listOffset), LIST_LENGTH};
    }
    void LoadList() const { unit[layout.list].Write(buffer.physical + listOffset); }
    void OpenList() const { unit[layout.lastValid].Write(LAST_INDEX); }
    uint32_t Index() const { return unit[layout.index].Read() % LIST_LENGTH; }
    auto Control() const { return unit[Register8{layout.control}]; }
    auto WideControl() const { return unit[Register16{layout.control}]; }

    uint32_t ReadStatus() const
    {
        return layout.byteStatus ? unit[Register8{layout.status}].Read() : unit[Register16{layout.status}].Read();
    }

    void WriteStatus(uint32_t value) const
    {
        layout.byteStatus ? unit[Register8{layout.status}].Write(value) : unit[Register16{layout.status}].Write(value);
    }

    void ClearEvents() const { WriteStatus(ReadStatus() & EVENTS); }

    void KeepRunningPast(uint32_t index) const
    {
        const uint32_t previous = (index - 1) % LIST_LENGTH;
        if (unit[layout.lastValid].Read() != previous)
            unit[layout.lastValid].Write(previous);
    }

    const EngineLayout& layout;
    RegisterBank unit;
    const CommonBuffer& buffer;
    uint32_t listOffset, ring;
};

/// The receive engine first.
void OnBoth(HwContext& hw, auto action)
{
    action(Engine(hw, RECEIVE));
    action(Engine(hw, TRANSMIT));
}

// Starting and stopping.

void IntelStartDma(HwContext& hw)
{
    hw.rxIndex = 0;
    const InterruptsDisabled disabled;
    OnBoth(hw, [](const Engine& engine) { engine.Control().Write(0); });
    OnBoth(hw, [](const Engine& engine) { engine.LoadList(); });
    OnBoth(hw, [](const Engine& engine) { engine.OpenList(); });
    OnBoth(hw, [](const Engine& engine) { engine.ClearEvents(); });
    OnBoth(hw, [](const Engine& engine) { engine.Control().Write(RUN_WITH_INTERRUPTS); });
}

void NvidiaStopDma(HwContext& hw)
{
    const InterruptsDisabled disabled;
    for (const Direction direction : {TRANSMIT, RECEIVE}) {
        const Engine engine(hw, direction);
        engine.ClearEvents();
        engine.Control().Clear(RUN);
    }
}

void IntelStopDma(HwContext& hw)
{
    const InterruptsDisabled disabled;
    NvidiaStopDma(hw);
    OnBoth(hw, [](const Engine& engine) { engine.Control().Write(RESET); });
}

void ResetAndWait(HwContext& hw, const Engine& engine)
{
    engine.Control().Write(RESET);
    HwAwait(hw, LINK_TIMEOUT_MS, [&] { return !engine.Control().Has(RESET); });
}

void NvidiaStartDma(HwContext& hw)
{
    OnBoth(hw, [&](const Engine& engine) { ResetAndWait(hw, engine); });
    HwDelayMs(hw, 10);
    IntelStartDma(hw);
}

// The SiS does not always take the first order to run.
void SisStartDma(HwContext& hw)
{
    constexpr int PASSES_PER_ORDER = 16;
    const auto clearEvents = [](const Engine& engine) { engine.WriteStatus(EVENTS); };
    hw.rxIndex = 0;
    OnBoth(hw, [](const Engine& engine) { engine.LoadList(); });
    OnBoth(hw, [](const Engine& engine) { engine.OpenList(); });
    int pass = 0;
    HwAwait(hw, LINK_TIMEOUT_MS, [&] {
        if (pass++ % PASSES_PER_ORDER == 0) {
            OnBoth(hw, clearEvents);
            const InterruptsDisabled disabled;
            OnBoth(hw, [](const Engine& engine) { engine.Control().Write(RUN_WITH_INTERRUPTS); });
        }
        return !((Engine(hw, RECEIVE).ReadStatus() | Engine(hw, TRANSMIT).ReadStatus()) & HALTED);
    });
    OnBoth(hw, clearEvents);
}

void SisStopDma(HwContext& hw)
{
    Engine(hw, RECEIVE).Control().Read();
    OnBoth(hw, [](const Engine& engine) {
        engine.Control().Write(RESET);
        engine.WriteStatus(EVENTS);
    });
    OnBoth(hw, [](const Engine& engine) { engine.Control().Write(RESET); });
}

void RealtekReset(const Engine& engine)
{
    constexpr uint32_t REALTEK_RESET = Bit(7);
    engine.WideControl().Write(REALTEK_RESET);
}

void RealtekStartDma(HwContext& hw)
{
    constexpr Register8 START_INDEX{0x00};
    constexpr uint32_t REALTEK_RUN = 0x080D;
    hw.rxIndex = 0;
    const InterruptsDisabled disabled;
    OnBoth(hw, RealtekReset);
    OnBoth(hw, [&](const Engine& engine) { engine.unit[START_INDEX].Write(0); });
    OnBoth(hw, [](const Engine& engine) { engine.LoadList(); });
    OnBoth(hw, [](const Engine& engine) { engine.OpenList(); });
    OnBoth(hw, [](const Engine& engine) { engine.WideControl().Write(REALTEK_RUN); });
}

void RealtekStopDma(HwContext& hw)
{
    const InterruptsDisabled disabled;
    for (const Direction direction : {TRANSMIT, RECEIVE})
        Engine(hw, direction).WideControl().Clear(RUN);
    OnBoth(hw, RealtekReset);
}

// The M1535+ starts and stops its channels in registers that they share.
constexpr uint32_t ALI_TX_CHANNEL = Bit(0), ALI_RX_CHANNEL = Bit(2);

void Ali1535StartDma(HwContext& hw)
{
    constexpr Register8 CHANNEL_START{0x08};
    constexpr Register32 FIFO_CONTROL{0x0C}, INTERFACE_CONTROL{0x10};
    constexpr uint32_t INTERFACE_ENABLE = Bit(0), INTERRUPT_ENABLES = 0x14;
    const RegisterBank controller = Controller(hw);
    hw.rxIndex = 0;
    const InterruptsDisabled disabled;
    controller[FIFO_CONTROL].Write(0);
    controller[INTERFACE_CONTROL].Set(INTERFACE_ENABLE);
    OnBoth(hw, [&](const Engine& engine) {
        ResetAndWait(hw, engine);
        engine.LoadList();
        engine.Control().Write(INTERRUPT_ENABLES);
    });
    OnBoth(hw, [](const Engine& engine) { engine.OpenList(); });
    controller[CHANNEL_START].Write(ALI_RX_CHANNEL);
    controller[CHANNEL_START].Write(ALI_RX_CHANNEL | ALI_TX_CHANNEL);
}

void Ali1535StopDma(HwContext& hw)
{
    constexpr Register8 CHANNEL_STOP{0x0A};
    const InterruptsDisabled disabled;
    Controller(hw)[CHANNEL_STOP].Write(ALI_TX_CHANNEL);
    Controller(hw)[CHANNEL_STOP].Write(ALI_RX_CHANNEL);
}

constexpr Member MEMBERS[] = {
    {CodecType::INTEL, INTEL_LAYOUT, INTEL_RINGS, IntelStartDma, IntelStopDma, 16},
    {CodecType::AMD, INTEL_LAYOUT, INTEL_RINGS, IntelStartDma, IntelStopDma, 16},
    {CodecType::NVIDIA, INTEL_LAYOUT, INTEL_RINGS, NvidiaStartDma, NvidiaStopDma, 0, INDEX_RUNS_AHEAD},
    {CodecType::SIS, SIS_LAYOUT, SIS_RINGS, SisStartDma, SisStopDma, 20,
     SIS_LISTS | NO_STALL_STATUS | SYNC_ONLY_OFF_HOOK},
    {CodecType::REALTEK, REALTEK_LAYOUT, INTEL_RINGS, RealtekStartDma, RealtekStopDma, 32, INDEX_RUNS_AHEAD},
    {CodecType::ALI_1535P, ALI_LAYOUT, INTEL_RINGS, Ali1535StartDma, Ali1535StopDma, 32,
     INDEX_RUNS_AHEAD | NO_STALL_STATUS | WHOLE_RING_TRANSMIT},
};

const Member& MemberOf(const HwContext& hw)
{
    return *std::ranges::find(MEMBERS, hw.codecType, &Member::type);
}

// The lists.

uint32_t BytesPerUnit(const HwContext& hw)
{
    return Has(hw, SIS_LISTS) ? 1 : sizeof(Sample);
}

void BuildList(HwContext& hw, Direction direction)
{
    const Engine engine(hw, direction);
    uint32_t offset = 0;
    bool even = true;
    for (Descriptor& descriptor : engine.List()) {
        uint32_t bytes = BLOCK_BYTES;
        bool interrupts = direction == RECEIVE;
        if (Has(hw, SIS_LISTS) && even == (direction == TRANSMIT)) {
            bytes = 2 * BLOCK_BYTES;
            interrupts = true;
        } else if (Has(hw, WHOLE_RING_TRANSMIT) && direction == TRANSMIT) {
            bytes = hw.ringBytes;
        }
        descriptor.address = engine.ring + offset;
        descriptor.length = bytes / BytesPerUnit(hw);
        descriptor.flags = interrupts && !(hw.hwOptions & Option::POLLED_RINGS) ? INTERRUPT_ON_COMPLETION : 0;
        offset = (offset + bytes) % hw.ringBytes;
        even = !even;
    }
}

void IntelBuildDescriptorLists(HwContext& hw)
{
    BuildList(hw, RECEIVE);
    BuildList(hw, TRANSMIT);
}

// Dial pulses need an interrupt every millisecond.
void IntelShortenRxDescriptors(HwContext& hw)
{
    constexpr uint32_t MILLISECOND_BYTES = BLOCK_BYTES / BLOCK_MS;
    hw.ops.stopDma(hw);
    for (Descriptor& descriptor : Engine(hw, RECEIVE).List()) {
        descriptor.length = MILLISECOND_BYTES / BytesPerUnit(hw);
        descriptor.flags = INTERRUPT_ON_COMPLETION;
    }
    hw.ops.startDma(hw);
    State(hw).interruptCount = 0;
}

void IntelRebuildRings(HwContext& hw)
{
    hw.ops.stopDma(hw);
    IntelBuildDescriptorLists(hw);
    hw.ops.startDma(hw);
}

// Positions.

struct Progress {
    uint32_t index, count;
};

std::optional<Progress> ReadProgress(const HwContext& hw, const Engine& engine)
{
    constexpr int ATTEMPTS = 100;
    constexpr uint32_t SIS_VALID = Bit(15);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (Has(hw, SIS_LISTS)) {
            if (const uint32_t both = engine.unit[Register32{engine.layout.index.offset}].Read(); both & SIS_VALID)
                return Progress{both % LIST_LENGTH, both >> 16};
        } else if (const Progress progress{engine.Index(), engine.unit[engine.layout.remaining].Read()};
                   progress.index == engine.Index()) {
            return progress;
        }
    }
    return std::nullopt;
}

/// Also settles `progress.index` on the descriptor that is really in use.
uint32_t PositionOf(HwContext& hw, const Engine& engine, Progress& progress)
{
    if (progress.count == 0 && Has(hw, INDEX_RUNS_AHEAD))
        progress.index = (progress.index - 1) % LIST_LENGTH;
    const Descriptor descriptor = engine.List()[progress.index];
    uint32_t done = 0;
    if (progress.count <= descriptor.length)
        done = State(hw).countsUp ? progress.count : descriptor.length - progress.count;
    return (descriptor.address - engine.ring + done * BytesPerUnit(hw)) % hw.ringBytes;
}

uint32_t IntelGetTxDmaPosition(HwContext& hw)
{
    const Engine tx(hw, TRANSMIT);
    auto progress = ReadProgress(hw, tx);
    return progress ? PositionOf(hw, tx, *progress) : 0;
}

uint32_t IntelGetRxDmaPosition(HwContext& hw)
{
    const Engine rx(hw, RECEIVE), tx(hw, TRANSMIT);
    if (!Has(hw, NO_STALL_STATUS) && (tx.ReadStatus() | tx.ReadStatus()) & (HALTED | AT_LAST_VALID))
        State(hw).dmaStalled = true;
    auto progress = ReadProgress(hw, rx);
    if (!progress)
        return 0;
    const uint32_t position = PositionOf(hw, rx, *progress);
    rx.KeepRunningPast(progress->index);
    if (!Has(hw, SIS_LISTS))
        tx.KeepRunningPast(tx.Index());
    else if (const auto sent = ReadProgress(hw, tx))
        tx.KeepRunningPast(sent->index);
    return position;
}

bool IntelCheckDmaSync(HwContext& hw)
{
    const uint32_t tolerance = MemberOf(hw).syncToleranceBytes;
    if (tolerance == 0 || hw.pulseRelay || (Has(hw, SYNC_ONLY_OFF_HOOK) && !hw.offHook))
        return false;
    if (HwRestartIfApart(hw, tolerance))
        return true;
    if (!std::exchange(State(hw).dmaStalled, false))
        return false;
    HwReportCodecStatus(hw, CodecEvent::DMA_INTEGRITY);
    return true;
}

} // namespace

void ListEngineInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.startDma = MemberOf(hw).start;
    ops.stopDma = MemberOf(hw).stop;
    ops.getRxDmaPosition = IntelGetRxDmaPosition;
    ops.getTxDmaPosition = IntelGetTxDmaPosition;
    ops.checkDmaSync = IntelCheckDmaSync;
    ops.resetDmaDescriptors = IntelShortenRxDescriptors;
    ops.rebuildDmaRing = IntelRebuildRings;
}

bool ListEngineOpen(HwContext& hw)
{
    State(hw).dmaStalled = false;
    if (!Ac97AllocateRings(hw, MemberOf(hw).rings))
        return false;
    IntelBuildDescriptorLists(hw);
    hw.ops.stopDma(hw);
    return HwInitSampleDpcs(hw);
}

bool ListEngineAcknowledge(HwContext& hw, Direction direction)
{
    constexpr uint32_t LAST_VALID_DONE = Bit(2), BLOCK_DONE = Bit(3), INTEL_CLEARABLE = 0xFC;
    const Engine engine(hw, direction);
    const uint32_t status = engine.ReadStatus();
    if (hw.codecType != CodecType::ALI_1535P) {
        engine.WriteStatus(status & (hw.codecType == CodecType::SIS ? ~HALTED : INTEL_CLEARABLE));
        return status & EVENTS;
    }
    for (const uint32_t event : {LAST_VALID_DONE, BLOCK_DONE, AT_LAST_VALID}) {
        if (status & event) {
            engine.WriteStatus(event);
            return true;
        }
    }
    return false;
}

#include "sim/devices/hd_audio.h"

#include "sim/devices/codecs/gpio_codec.h"
#include "sim/devices/codecs/pellask.h"

namespace sim {
namespace {

constexpr uint8_t CODEC_ADDRESS = 1;
constexpr Duration VERB_TIME = 42us;
constexpr uint32_t LIST_CAPACITY = 256;
constexpr char ENGINE[] = "HD Audio engine";

/// The dwords that the bus driver maps for its clients.
enum : uint32_t { WALL_CLOCK, CAPTURE_POSITION, RENDER_POSITION, MAPPED_DWORDS };

enum : uint32_t { ROOT, MODEM, RENDER_NODE, CAPTURE_NODE };
enum : uint32_t { WRITE_REGISTER = 0x1, SET_FORMAT = 0x2, READ_REGISTER = 0x9 };
enum : uint32_t { SET_POWER = 0x705, SET_STREAM = 0x706, RESET = 0x7FF, GET_PARAMETER = 0xF00 };
constexpr uint32_t STREAMS_REGISTER = 4;

constexpr BitField FRAME_SAMPLE{8, 16}, FRAME_INPUTS{24, 8}, FRAME_OUTPUTS{24, 6};
constexpr uint32_t FRAME_VALID = Bit(31), FRAME_HAS_OUTPUTS = Bit(30);

std::unique_ptr<Codec> MakeCodec(Jack& jack, uint32_t id)
{
    switch (id) {
    case HdAudioModem::FALBURN: return std::make_unique<GpioCodec>(jack, GpioCodec::Kind::FALBURN);
    case HdAudioModem::JARNELL: return std::make_unique<GpioCodec>(jack, GpioCodec::Kind::JARNELL_HDA);
    default: return std::make_unique<Pellask>(jack, Pellask::Link::HD_AUDIO);
    }
}

uint16_t FormatOf(uint32_t id)
{
    return id == HdAudioModem::PELLASK_1 ? 0x0520 : id == HdAudioModem::PELLASK_2 ? 0x0530 : 0x0020;
}

} // namespace

HdAudioModem::Engine::Engine()
    : dma(sizeof(uint32_t), [this](uint32_t address) -> ListDma::Descriptor {
          const auto entry = TheMachine().bus.Load<HdaBufferDescriptor>(address);
          const uint32_t next = (address - list.address + sizeof entry) % (descriptors * sizeof entry);
          return {uint32_t(entry.busAddress), entry.length / 4, list.address + next, entry.interruptOnCompletion != 0};
      })
{}

HdAudioModem::HdAudioModem(Jack& jack, uint32_t id)
    : Device("HDAUDIO\\FUNC_02&VEN_11C1"), codecId(id), codec(MakeCodec(jack, id)),
      converter(jack, std::bind_front(&HdAudioModem::Step, this))
{
    Bus& bus = TheMachine().bus;
    const auto refuse = [](uint32_t offset, int, uint32_t) { BugCheck("a write to the HD Audio controller", offset); };
    window = static_cast<uint32_t*>(bus.MapForBusDriver(bus.Place(
        {RegisterRange::MEMORY, MAPPED_DWORDS * 4, std::bind_front(&HdAudioModem::ReadRegister, this), refuse}, this)));
    line.service = [this] {
        if (capture.callback)
            capture.callback(capture.context, 0);
        return true;
    };
}

template <auto ROUTINE, typename... Arguments>
auto NTAPI HdAudioModem::Call(void* self, Arguments... arguments)
{
    return (static_cast<HdAudioModem*>(self)->*ROUTINE)(arguments...);
}

NTSTATUS HdAudioModem::QueryInterface(const GUID& type, USHORT version, INTERFACE* out, USHORT size)
{
    using Self = HdAudioModem;
    if (std::memcmp(&type, &HDA_BUS_INTERFACE_ID, sizeof type) != 0 || version != HDA_BUS_INTERFACE_VERSION ||
        size != sizeof(HdaBusInterface))
        return STATUS_NOT_SUPPORTED;
    *reinterpret_cast<HdaBusInterface*>(out) = {
        .header = {size, version, this, [](void*) {}, [](void*) {}},
        .transferCodecVerbs = Call<&Self::TransferVerbs>,
        .allocateCaptureDmaEngine = Call<&Self::AllocateCapture>,
        .allocateRenderDmaEngine = Call<&Self::AllocateRender>,
        .allocateContiguousDmaBuffer = Call<&Self::AllocateBuffer>,
        .setupDmaEngineWithBdl = Call<&Self::SetUp>,
        .freeContiguousDmaBuffer = Call<&Self::FreeBuffer>,
        .freeDmaEngine = Call<&Self::FreeEngine>,
        .setDmaEngineState = Call<&Self::SetState>,
        .getWallClockRegister = Call<&Self::GetWallClock>,
        .getLinkPositionRegister = Call<&Self::GetPosition>,
        .getResourceInformation = Call<&Self::GetResources>,
    };
    return STATUS_SUCCESS;
}

// The bus driver.

NTSTATUS HdAudioModem::TransferVerbs(uint32_t count, HdaVerbTransfer* transfers, HdaVerbsDone done, void*)
{
    Verify(!done, "the simulated HD Audio bus only waits for verbs");
    for (HdaVerbTransfer& transfer : std::span(transfers, count)) {
        Enter(PASSIVE_LEVEL).scheduler.Step(VERB_TIME);
        if (!present)
            return STATUS_DEVICE_NOT_READY;
        transfer.response = Execute(transfer.command);
    }
    return STATUS_SUCCESS;
}

NTSTATUS HdAudioModem::Allocate(Engine& engine, const HdaStreamFormat& format, HANDLE* handle)
{
    Pool& pool = Enter(PASSIVE_LEVEL).pool;
    Verify(format.sampleRate == CODEC_RATE_HZ && format.validBitsPerSample == 24 && format.containerBits == 32 &&
               format.channels == 1,
           "a stream format that the codec does not have");
    if (engine.token || pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    *handle = engine.token = pool.Allocate(1, ENGINE);
    // The first Pellask has one stream number for both directions.
    engine.stream = &engine == &render && codecId != PELLASK_1 ? 2 : 3;
    return STATUS_SUCCESS;
}

NTSTATUS HdAudioModem::AllocateCapture(uint8_t address, HdaStreamFormat* format, HANDLE* handle, uint16_t*)
{
    Verify(address == CODEC_ADDRESS, "a capture engine for another codec");
    return Allocate(capture, *format, handle);
}

NTSTATUS HdAudioModem::AllocateRender(HdaStreamFormat* format, BOOLEAN, HANDLE* handle, uint16_t*)
{
    return Allocate(render, *format, handle);
}

HdAudioModem::Engine& HdAudioModem::EngineOf(HANDLE handle)
{
    Verify(handle && (handle == capture.token || handle == render.token), "no such HD Audio engine");
    return handle == capture.token ? capture : render;
}

NTSTATUS HdAudioModem::AllocateBuffer(HANDLE handle, uint32_t size, void** buffer, HdaBufferDescriptor** list)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    Engine& engine = EngineOf(handle);
    if (machine.pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    engine.buffer = machine.bus.AllocateDma(size);
    engine.list = machine.bus.AllocateDma(LIST_CAPACITY * sizeof **list);
    *buffer = engine.buffer.memory.data();
    *list = reinterpret_cast<HdaBufferDescriptor*>(engine.list.memory.data());
    return STATUS_SUCCESS;
}

NTSTATUS HdAudioModem::SetUp(HANDLE handle, uint32_t size, uint32_t lastIndex, HdaEngineInterrupt callback,
                             void* context, uint8_t* stream, uint32_t* fifoBytes)
{
    Enter(PASSIVE_LEVEL);
    Engine& engine = EngineOf(handle);
    Verify(size == engine.buffer.memory.size() && lastIndex < LIST_CAPACITY, "an engine set up beyond its buffer");
    engine.descriptors = lastIndex + 1;
    engine.callback = callback;
    engine.context = context;
    *stream = engine.stream;
    *fifoBytes = 64;
    return STATUS_SUCCESS;
}

NTSTATUS HdAudioModem::FreeBuffer(HANDLE handle)
{
    Bus& bus = Enter(PASSIVE_LEVEL).bus;
    Engine& engine = EngineOf(handle);
    Verify(engine.state == HdaEngineState::RESET, "the buffer of an engine that is not in reset was freed");
    bus.FreeDma(std::exchange(engine.buffer, {}));
    bus.FreeDma(std::exchange(engine.list, {}));
    engine.callback = nullptr;
    return STATUS_SUCCESS;
}

NTSTATUS HdAudioModem::FreeEngine(HANDLE handle)
{
    Enter(DISPATCH_LEVEL).pool.Free(std::exchange(EngineOf(handle).token, nullptr), ENGINE);
    return STATUS_SUCCESS;
}

// Dial pulses restart the engines from the interrupt routine, so any level is let through.
NTSTATUS HdAudioModem::SetState(HdaEngineState state, uint32_t count, HANDLE* handles)
{
    TheMachine().scheduler.Step(1us);
    for (const HANDLE handle : std::span(handles, count)) {
        Engine& engine = EngineOf(handle);
        if (std::exchange(engine.state, state) == HdaEngineState::RESET && state != HdaEngineState::RESET)
            engine.dma.Start(engine.list.address);
        if (state == HdaEngineState::RESET)
            engine.dma.Reset();
    }
    return STATUS_SUCCESS;
}

void HdAudioModem::GetWallClock(uint32_t** clock)
{
    *clock = window + WALL_CLOCK;
}

NTSTATUS HdAudioModem::GetPosition(HANDLE handle, uint32_t** position)
{
    *position = window + (&EngineOf(handle) == &capture ? CAPTURE_POSITION : RENDER_POSITION);
    return STATUS_SUCCESS;
}

void HdAudioModem::GetResources(uint8_t* address, uint8_t* firstNode)
{
    *address = CODEC_ADDRESS;
    *firstNode = MODEM;
}

// The controller and the link.

uint32_t HdAudioModem::ReadRegister(uint32_t offset, int width)
{
    Verify(width == 4, "the HD Audio controller's registers are dwords");
    if (offset / 4 == WALL_CLOCK)
        return uint32_t(TheMachine().scheduler.Now() * 24 / 1us);
    const Engine& engine = offset / 4 == CAPTURE_POSITION ? capture : render;
    return engine.state == HdaEngineState::RESET ? 0 : engine.dma.Address() - engine.buffer.address;
}

void HdAudioModem::AssignStream(uint32_t node, uint8_t stream)
{
    const bool both = node == MODEM && codecId == PELLASK_1;
    if (both || (node == CAPTURE_NODE && codecId == PELLASK_2))
        capture.codecStream = stream;
    if (both || (node == RENDER_NODE && codecId == PELLASK_2))
        render.codecStream = stream;
}

uint32_t HdAudioModem::Execute(uint32_t command)
{
    const uint32_t node = BitField{20, 8}.Of(command), verb = BitField{8, 12}.Of(command);
    const auto payload = uint16_t(command);
    Verify(command >> 28 == CODEC_ADDRESS, "a verb for another codec");
    if (verb >> 8 == READ_REGISTER)
        return codec->Read(node);
    if (verb == GET_PARAMETER && node == ROOT)
        return codecId;

    if (verb >> 8 == WRITE_REGISTER) {
        codec->Write(node, payload);
        if (node == STREAMS_REGISTER) {
            render.codecStream = payload >> 12;
            capture.codecStream = payload >> 4 & 0xF;
        }
    } else if (verb >> 8 == SET_FORMAT && node == MODEM) {
        converterFormat = payload;
    } else if (verb == SET_STREAM) {
        AssignStream(node, uint8_t(payload) >> 4);
    } else if (verb == RESET && node == ROOT) {
        codec->Reset();
        converterFormat = capture.codecStream = render.codecStream = 0;
    } else if (verb != SET_POWER || node != MODEM) {
        BugCheck("a verb that the codec does not know", command);
    }
    return 0;
}

bool HdAudioModem::Linked(const Engine& engine)
{
    return engine.codecStream == engine.stream && converterFormat == FormatOf(codecId) && codec->Converting();
}

void HdAudioModem::Step(Samples rx, Samples tx)
{
    // Taken out, the codec loses its power and lets the line go.
    if (!present)
        return codec->Reset();
    if (!powered && codec->Alerting())
        signalWake();
    Bus& bus = TheMachine().bus;
    codec->Gate(rx, {});
    if (capture.state == HdaEngineState::RUN) {
        for (const Sample sample : rx) {
            const uint32_t frame = FRAME_INPUTS.Placed(codec->Pins()) | FRAME_SAMPLE.Placed(uint32_t(sample));
            bus.Store(capture.dma.Address(), Linked(capture) ? frame : 0);
            line.pulsed |= capture.dma.Advance();
        }
    }
    if (render.state == HdaEngineState::RUN) {
        for (Sample& sample : tx) {
            const auto frame = bus.Load<uint32_t>(render.dma.Address(Converter::Prefetch(codec->chipKind)));
            Verify(!render.dma.Advance(), "the render engine was asked for an interrupt");
            if (!Linked(render) || !(frame & FRAME_VALID))
                continue;
            sample = Sample(FRAME_SAMPLE.Of(frame));
            if (frame & FRAME_HAS_OUTPUTS)
                codec->DrivePins(uint16_t(FRAME_OUTPUTS.Of(frame) << 8));
        }
    }
    codec->Gate({}, tx);
}

void HdAudioModem::OnPower(DEVICE_POWER_STATE state)
{
    powered = state == PowerDeviceD0;
}

} // namespace sim

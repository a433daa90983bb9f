// A modem codec on an HD Audio link, together with the controller and its bus driver.
#pragma once

#include "kernel/hd_audio.h"
#include "sim/devices/codecs/codec.h"
#include "sim/devices/converter.h"
#include "sim/devices/list_dma.h"

namespace sim {

class HdAudioModem : public Device {
public:
    static constexpr uint32_t PELLASK_1 = 0x11C1'1039, PELLASK_2 = 0x11C1'1040;
    static constexpr uint32_t FALBURN = 0x11C1'3026, JARNELL = 0x11C1'3055;

    HdAudioModem(Jack& jack, uint32_t id);

    NTSTATUS QueryInterface(const GUID& type, USHORT version, INTERFACE* out, USHORT size) override;
    void OnPower(DEVICE_POWER_STATE state) override;

    uint32_t codecId;
    const std::unique_ptr<Codec> codec;

private:
    struct Engine {
        Engine();

        void* token = nullptr;
        Bus::DmaBuffer buffer{}, list{};
        uint32_t descriptors = 0;
        HdaEngineInterrupt callback = nullptr;
        void* context = nullptr;
        HdaEngineState state = HdaEngineState::RESET;
        uint8_t stream = 0;
        /// The stream that the codec has been told to use.
        uint8_t codecStream = 0;
        ListDma dma;
    };

    // The bus interface.
    template <auto ROUTINE, typename... Arguments>
    static auto NTAPI Call(void* self, Arguments... arguments);
    NTSTATUS TransferVerbs(uint32_t count, HdaVerbTransfer* transfers, HdaVerbsDone done, void*);
    NTSTATUS AllocateCapture(uint8_t address, HdaStreamFormat* format, HANDLE* handle, uint16_t*);
    NTSTATUS AllocateRender(HdaStreamFormat* format, BOOLEAN, HANDLE* handle, uint16_t*);
    NTSTATUS AllocateBuffer(HANDLE handle, uint32_t size, void** buffer, HdaBufferDescriptor** list);
    NTSTATUS SetUp(HANDLE handle, uint32_t size, uint32_t lastIndex, HdaEngineInterrupt callback, void* context,
                   uint8_t* stream, uint32_t* fifoBytes);
    NTSTATUS FreeBuffer(HANDLE handle);
    NTSTATUS FreeEngine(HANDLE handle);
    NTSTATUS SetState(HdaEngineState state, uint32_t count, HANDLE* handles);
    void GetWallClock(uint32_t** clock);
    NTSTATUS GetPosition(HANDLE handle, uint32_t** position);
    void GetResources(uint8_t* address, uint8_t* firstNode);

    NTSTATUS Allocate(Engine& engine, const HdaStreamFormat& format, HANDLE* handle);
    Engine& EngineOf(HANDLE handle);
    uint32_t ReadRegister(uint32_t offset, int width);
    uint32_t Execute(uint32_t command);
    void AssignStream(uint32_t node, uint8_t stream);
    bool Linked(const Engine& engine);
    void Step(Samples rx, Samples tx);

    Engine capture, render;
    uint16_t converterFormat = 0;
    bool powered = true;
    uint32_t* window;
    InterruptLine& line = TheMachine().scheduler.NewInterruptLine();
    Converter converter;
};

} // namespace sim

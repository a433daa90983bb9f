// The HD Audio bus driver's interface with buffer-descriptor-list control, which the cross compiler has no header for.
#pragma once

#include "kernel/wdm.h"

constexpr GUID HDA_BUS_INTERFACE_ID = {0xB4D65397, 0x5634, 0x40B0, {0xB0, 0x68, 0xF5, 0xB9, 0xF8, 0xB9, 0x67, 0xA5}};
constexpr USHORT HDA_BUS_INTERFACE_VERSION = 0x0100;

struct HdaVerbTransfer {
    uint32_t command;
    /// The codec's answer in the low half; the link's status bits in the high half.
    alignas(8) uint64_t response;
};

struct HdaStreamFormat {
    uint32_t sampleRate;
    uint16_t validBitsPerSample, containerBits, channels;
};

struct HdaBufferDescriptor {
    uint64_t busAddress;
    uint32_t length, interruptOnCompletion;
};

enum class HdaEngineState : int32_t { RESET = 0, STOP = 1, RUN = 2 };

using HdaVerbsDone = void(NTAPI*)(HdaVerbTransfer* transfers, void* context);
using HdaEngineInterrupt = void(NTAPI*)(void* context, uint32_t causes);

/// Every routine takes `header.Context` first.
struct HdaBusInterface {
    INTERFACE header;
    NTSTATUS(NTAPI* transferCodecVerbs)(void*, uint32_t count, HdaVerbTransfer*, HdaVerbsDone, void* context);
    NTSTATUS(NTAPI* allocateCaptureDmaEngine)
    (void*, uint8_t codecAddress, HdaStreamFormat*, HANDLE* engine, uint16_t* converterFormat);
    NTSTATUS(NTAPI* allocateRenderDmaEngine)
    (void*, HdaStreamFormat*, BOOLEAN stripe, HANDLE* engine, uint16_t* converterFormat);
    void* changeBandwidthAllocation;
    NTSTATUS(NTAPI* allocateContiguousDmaBuffer)
    (void*, HANDLE engine, uint32_t size, void** buffer, HdaBufferDescriptor** descriptors);
    NTSTATUS(NTAPI* setupDmaEngineWithBdl)
    (void*, HANDLE engine, uint32_t size, uint32_t lastValidIndex, HdaEngineInterrupt, void* context, uint8_t* streamId,
     uint32_t* fifoSize);
    NTSTATUS(NTAPI* freeContiguousDmaBuffer)(void*, HANDLE engine);
    NTSTATUS(NTAPI* freeDmaEngine)(void*, HANDLE engine);
    NTSTATUS(NTAPI* setDmaEngineState)(void*, HdaEngineState, uint32_t count, HANDLE* engines);
    void(NTAPI* getWallClockRegister)(void*, uint32_t** wallClock);
    NTSTATUS(NTAPI* getLinkPositionRegister)(void*, HANDLE engine, uint32_t** position);
    void* registerEventCallback;
    void* unregisterEventCallback;
    void* getDeviceInformation;
    void(NTAPI* getResourceInformation)(void*, uint8_t* codecAddress, uint8_t* functionGroupStartNode);
};
static_assert(sizeof(void*) != 4 || sizeof(HdaBusInterface) == 76);

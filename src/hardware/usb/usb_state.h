// The state of the USB modem's transport: its configuration and its two rings of transfers.
#pragma once

#include "kernel/usb.h"

#include <array>
#include <atomic>

struct HwContext;
struct UsbPipe;

/// Each carries one block, give or take the drift.
constexpr int USB_TRANSFERS = 32;

struct UsbTransfer {
    UsbPipe* pipe;
    IRP* irp;
    URB* urb;
    uint8_t* packets;
    /// What the packer has put into it.
    int samples;
};

struct UsbPipe {
    HwContext* hw;
    USBD_PIPE_HANDLE handle;
    bool receives;
    uint32_t packetBytes;
    uint8_t* buffer;
    std::array<UsbTransfer, USB_TRANSFERS> transfers;
    std::atomic<int> pending;
};

/// Turns blocks into transfers of 46, 48 or 50 samples.
struct UsbPacker {
    bool active;
    uint32_t nextBlock, nextTransfer;
    int staged;
    std::array<Sample, 300> staging;
};

/// What a start of the stream clears.
struct UsbFlow {
    uint32_t rxPosition, txPosition;
    uint32_t bytesSinceDpc;
    /// The bytes that the device has been sent beyond those that it has delivered.
    int32_t drift;
    UsbPacker packer;
};

enum class UsbDeviceState { NOT_STARTED, STOPPED, STARTED, STOP_PENDING, SURPRISE_REMOVED, REMOVED };

struct UsbDeviceContext {
    bool recognised; ///< as a USB modem, when the device was added
    UsbDeviceState state;
    int openCount;
    std::atomic<int> controlRequests, failures;

    USB_CONFIGURATION_DESCRIPTOR* configDescriptor;
    USBD_CONFIGURATION_HANDLE configHandle;
    bool highSpeed, bulk;
    uint32_t packetsPerTransfer;
    uint16_t chipId;
    UsbPipe rx, tx;

    /// Guards the rest against completions on other processors.
    KSPIN_LOCK streamLock;
    bool streaming;
    int earlyCompletions;
    UsbFlow flow;
    /// Each received packet brings one of the device's status bytes, which count from 1.
    uint16_t lastStatusWord;
    std::array<uint8_t, 27> statusBytes;
};

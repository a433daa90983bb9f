// A USB device with one interface and a pipe each way, behind the bus driver that serves its request blocks.
#pragma once

#include "kernel/usb.h"
#include "sim/kernel/device.h"

#include <span>

namespace sim {

class UsbDevice : public Device {
public:
    NTSTATUS QueryInterface(const GUID& type, USHORT version, INTERFACE* out, USHORT size) override;
    NTSTATUS InternalControl(IRP* irp) override;

    bool Bulk() const { return setting == BULK_SETTING; }

    bool highSpeed = true;
    /// Sees how each request has ended just before the driver does, and may change it as a faulty device would.
    std::function<void(URB&, NTSTATUS&)> spoil;

protected:
    using Bytes = std::span<uint8_t>;

    struct VendorRequest {
        uint8_t request;
        uint16_t value, index;
        bool toHost;
        Bytes data;
    };

    struct Pipe {
        URB& Front() const { return UrbOf(queue.front()); }

        std::deque<IRP*> queue;
    };

    explicit UsbDevice(std::string id);

    /// Called outside any processor, as are the next two.
    virtual void Serve(const VendorRequest& request) = 0;
    /// Every millisecond of the host's clock.
    virtual void OnFrame() = 0;
    /// Ends the oldest transfer of the pipe.
    void Finish(Pipe& pipe, NTSTATUS status = STATUS_SUCCESS);
    /// The first transfer has come to an empty pipe; at the submitter's level.
    virtual void OnFirstTransfer(Pipe&) {}

    Pipe in, out;

private:
    static constexpr uint8_t BULK_SETTING = 2;

    static URB& UrbOf(IRP* irp);
    static void Cancel(DEVICE_OBJECT* physical, IRP* irp);
    static void CompleteSoon(IRP* irp, NTSTATUS status);
    Pipe& PipeOf(USBD_PIPE_HANDLE handle);
    NTSTATUS Queue(IRP* irp, URB& urb);
    void Control(URB& urb);
    void Select(USBD_INTERFACE_INFORMATION& interface);
    void Drain(Pipe& pipe, NTSTATUS status);

    uint8_t setting = 0;
};

} // namespace sim

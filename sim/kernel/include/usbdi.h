// The descriptors and request blocks through which a driver talks to the USB bus driver.
#pragma once

#include "ntddk.h"

enum : ULONG { IOCTL_INTERNAL_USB_SUBMIT_URB = 0x22'0003 };
enum : UCHAR {
    USB_DEVICE_DESCRIPTOR_TYPE = 1,
    USB_CONFIGURATION_DESCRIPTOR_TYPE = 2,
    USB_INTERFACE_DESCRIPTOR_TYPE = 4,
    USB_ENDPOINT_DESCRIPTOR_TYPE = 5,
    USB_ENDPOINT_DIRECTION_MASK = 0x80,
};

struct [[gnu::packed]] USB_DEVICE_DESCRIPTOR {
    UCHAR bLength, bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass, bDeviceSubClass, bDeviceProtocol, bMaxPacketSize0;
    USHORT idVendor, idProduct, bcdDevice;
    UCHAR iManufacturer, iProduct, iSerialNumber, bNumConfigurations;
};

struct [[gnu::packed]] USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength, bDescriptorType;
    USHORT wTotalLength;
    UCHAR bNumInterfaces, bConfigurationValue, iConfiguration, bmAttributes, MaxPower;
};

struct [[gnu::packed]] USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength, bDescriptorType, bInterfaceNumber, bAlternateSetting, bNumEndpoints;
    UCHAR bInterfaceClass, bInterfaceSubClass, bInterfaceProtocol, iInterface;
};

struct [[gnu::packed]] USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength, bDescriptorType, bEndpointAddress, bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = void*;
using USBD_CONFIGURATION_HANDLE = void*;

enum : USBD_STATUS {
    USBD_STATUS_SUCCESS = 0,
    USBD_STATUS_DEVICE_GONE = USBD_STATUS(0xC000'7000),
    USBD_STATUS_CANCELED = USBD_STATUS(0xC001'0000),
};
constexpr ULONG USBD_TRANSFER_DIRECTION_OUT = 0, USBD_TRANSFER_DIRECTION_IN = 1;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 2, USBD_START_ISO_TRANSFER_ASAP = 4;

enum : USHORT {
    URB_FUNCTION_SELECT_CONFIGURATION,
    URB_FUNCTION_SELECT_INTERFACE,
    URB_FUNCTION_ABORT_PIPE,
    URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x09,
    URB_FUNCTION_ISOCH_TRANSFER,
    URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
    URB_FUNCTION_VENDOR_DEVICE = 0x17,
    URB_FUNCTION_RESET_PIPE = 0x1E,
};

enum USBD_PIPE_TYPE { UsbdPipeTypeControl, UsbdPipeTypeIsochronous, UsbdPipeTypeBulk, UsbdPipeTypeInterrupt };

struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize, PipeFlags;
};

/// Followed by the rest of its pipes.
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;
    UCHAR InterfaceNumber, AlternateSetting;
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
};

struct USBD_ISO_PACKET_DESCRIPTOR {
    ULONG Offset, Length;
    USBD_STATUS Status;
};

struct _URB_HEADER {
    USHORT Length, Function;
    USBD_STATUS Status;
};

struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

struct _URB_SELECT_INTERFACE {
    _URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

struct _URB_PIPE_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    ULONG TransferBufferLength;
    void* TransferBuffer;
    UCHAR Index, DescriptorType;
    USHORT LanguageId;
};

struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    _URB_HEADER Hdr;
    ULONG TransferFlags, TransferBufferLength;
    void* TransferBuffer;
    UCHAR Request;
    USHORT Value, Index;
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags, TransferBufferLength;
    void* TransferBuffer;
};

/// Followed by the rest of its packets.
struct _URB_ISOCH_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags, TransferBufferLength;
    void* TransferBuffer;
    ULONG StartFrame, NumberOfPackets, ErrorCount;
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

union URB {
    _URB_HEADER UrbHeader;
    _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    _URB_SELECT_INTERFACE UrbSelectInterface;
    _URB_PIPE_REQUEST UrbPipeRequest;
    _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
};

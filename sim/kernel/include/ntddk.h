// The routines that the driver calls in the kernel, as the simulated kernel provides them. Records hold only the
// fields that the driver or the simulation uses, in no particular layout.
#pragma once

#include "ntdef.h"

// Processors and synchronisation.

using KIRQL = UCHAR;
using KAFFINITY = ULONG_PTR;
using KSPIN_LOCK = ULONG_PTR;
using KPRIORITY = LONG;
using KPROCESSOR_MODE = CCHAR;
using PKTHREAD = struct _KTHREAD*;

enum : KIRQL { PASSIVE_LEVEL = 0, APC_LEVEL = 1, DISPATCH_LEVEL = 2, CLOCK_LEVEL = 28 };
constexpr KPRIORITY LOW_REALTIME_PRIORITY = 16;
enum : KPROCESSOR_MODE { KernelMode, UserMode };
enum KWAIT_REASON { Executive };
enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };
enum TIMER_TYPE { NotificationTimer, SynchronizationTimer };
enum KINTERRUPT_MODE { LevelSensitive, Latched };

struct DISPATCHER_HEADER {
    bool initialised, resetsOnWake, signalled;
};

struct KEVENT {
    DISPATCHER_HEADER Header;
};

struct KDPC;
using PKDEFERRED_ROUTINE = void (*)(KDPC*, void* context, void* argument1, void* argument2);
struct KDPC {
    PKDEFERRED_ROUTINE DeferredRoutine;
    void *DeferredContext, *SystemArgument1, *SystemArgument2;
    int targetProcessor;
};

struct KTIMER {
    DISPATCHER_HEADER Header;
};

using PKINTERRUPT = struct _KINTERRUPT*;
using PKSERVICE_ROUTINE = BOOLEAN (*)(PKINTERRUPT, void* context);

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL level, KIRQL* previous);
void KeLowerIrql(KIRQL level);
ULONG KeGetCurrentProcessorNumber();
KAFFINITY KeQueryActiveProcessors();
PKTHREAD KeGetCurrentThread();
KPRIORITY KeQueryPriorityThread(PKTHREAD thread);
KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
void KeStallExecutionProcessor(ULONG microseconds);
void KeEnterCriticalRegion();
void KeLeaveCriticalRegion();

void KeInitializeSpinLock(KSPIN_LOCK* lock);
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* previous);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL previous);

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN signalled);
LONG KeSetEvent(KEVENT* event, LONG boost, BOOLEAN willWait);
void KeClearEvent(KEVENT* event);
NTSTATUS KeWaitForSingleObject(void* object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN alertable, LARGE_INTEGER* timeout);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN alertable, LARGE_INTEGER* interval);

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, void* context);
void KeSetTargetProcessorDpc(KDPC* dpc, CCHAR processor);
BOOLEAN KeInsertQueueDpc(KDPC* dpc, void* argument1, void* argument2);
BOOLEAN KeRemoveQueueDpc(KDPC* dpc);

void KeInitializeTimerEx(KTIMER* timer, TIMER_TYPE type);
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER due, KDPC* dpc);
BOOLEAN KeCancelTimer(KTIMER* timer);
BOOLEAN KeReadStateTimer(KTIMER* timer);

void KeQueryTickCount(LARGE_INTEGER* ticks);
ULONG KeQueryTimeIncrement();
void KeQuerySystemTime(LARGE_INTEGER* time);

NTSTATUS IoConnectInterrupt(PKINTERRUPT* interrupt, PKSERVICE_ROUTINE routine, void* context, KSPIN_LOCK* lock,
                            ULONG vector, KIRQL level, KIRQL synchroniseLevel, KINTERRUPT_MODE mode, BOOLEAN shared,
                            KAFFINITY processors, BOOLEAN saveFloatingPoint);
void IoDisconnectInterrupt(PKINTERRUPT interrupt);

// Memory and device registers.

enum POOL_TYPE { NonPagedPool, PagedPool };
enum MM_SYSTEMSIZE { MmSmallSystem, MmMediumSystem, MmLargeSystem };
enum MEMORY_CACHING_TYPE { MmNonCached };

void* ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag);
void ExFreePool(void* block);
MM_SYSTEMSIZE MmQuerySystemSize();
void* MmMapIoSpace(PHYSICAL_ADDRESS address, SIZE_T length, MEMORY_CACHING_TYPE);
void MmUnmapIoSpace(void* window, SIZE_T length);
PHYSICAL_ADDRESS MmGetPhysicalAddress(void* memory);

UCHAR READ_PORT_UCHAR(UCHAR* port);
USHORT READ_PORT_USHORT(USHORT* port);
ULONG READ_PORT_ULONG(ULONG* port);
void WRITE_PORT_UCHAR(UCHAR* port, UCHAR value);
void WRITE_PORT_USHORT(USHORT* port, USHORT value);
void WRITE_PORT_ULONG(ULONG* port, ULONG value);
UCHAR READ_REGISTER_UCHAR(UCHAR* address);
USHORT READ_REGISTER_USHORT(USHORT* address);
ULONG READ_REGISTER_ULONG(ULONG* address);
void WRITE_REGISTER_UCHAR(UCHAR* address, UCHAR value);
void WRITE_REGISTER_USHORT(USHORT* address, USHORT value);
void WRITE_REGISTER_ULONG(ULONG* address, ULONG value);

// Objects, handles, threads, the registry and files.

using POBJECT_TYPE = const struct _OBJECT_TYPE*;
extern POBJECT_TYPE* ExEventObjectType;

enum : ACCESS_MASK {
    SYNCHRONIZE = 0x10'0000,
    EVENT_MODIFY_STATE = 2,
    EVENT_ALL_ACCESS = 0x1F'0003,
    FILE_WRITE_DATA = 2,
    KEY_QUERY_VALUE = 1,
    KEY_SET_VALUE = 2,
    KEY_ENUMERATE_SUB_KEYS = 8,
    KEY_READ = 0x2'0019,
    KEY_WRITE = 0x2'0006,
};
enum : ULONG { OBJ_CASE_INSENSITIVE = 0x40, OBJ_KERNEL_HANDLE = 0x200 };
enum : ULONG {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11
};
enum : ULONG { REG_OPTION_NON_VOLATILE = 0, RTL_REGISTRY_DEVICEMAP = 4 };
enum : ULONG {
    FILE_ATTRIBUTE_NORMAL = 0x80,
    FILE_SHARE_READ = 1,
    FILE_OVERWRITE_IF = 5,
    FILE_DIRECTORY_FILE = 1,
    FILE_SYNCHRONOUS_IO_NONALERT = 0x20,
};

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    UNICODE_STRING* ObjectName;
    ULONG Attributes;
};

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};

enum KEY_VALUE_INFORMATION_CLASS { KeyValuePartialInformation = 2 };
struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex, Type, DataLength;
    UCHAR Data[1];
};

enum KEY_INFORMATION_CLASS { KeyBasicInformation };
struct KEY_BASIC_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex, NameLength;
    WCHAR Name[1];
};

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type, KPROCESSOR_MODE mode,
                                   void** object, void* handleInformation);
void ObReferenceObject(void* object);
void ObDereferenceObject(void* object);
NTSTATUS ZwClose(HANDLE handle);

NTSTATUS PsCreateSystemThread(HANDLE* thread, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, HANDLE process,
                              void* clientId, void (*routine)(void*), void* context);
NTSTATUS PsTerminateSystemThread(NTSTATUS status);

NTSTATUS ZwOpenKey(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);
NTSTATUS ZwCreateKey(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, ULONG titleIndex,
                     UNICODE_STRING* keyClass, ULONG options, ULONG* disposition);
NTSTATUS ZwQueryValueKey(HANDLE key, UNICODE_STRING* name, KEY_VALUE_INFORMATION_CLASS, void* information, ULONG size,
                         ULONG* needed);
NTSTATUS ZwSetValueKey(HANDLE key, UNICODE_STRING* name, ULONG titleIndex, ULONG type, void* data, ULONG size);
NTSTATUS ZwEnumerateKey(HANDLE key, ULONG index, KEY_INFORMATION_CLASS, void* information, ULONG size, ULONG* needed);
NTSTATUS RtlWriteRegistryValue(ULONG root, const WCHAR* path, const WCHAR* name, ULONG type, void* data, ULONG size);
NTSTATUS RtlDeleteRegistryValue(ULONG root, const WCHAR* path, const WCHAR* name);
void RtlFreeUnicodeString(UNICODE_STRING* text);

NTSTATUS ZwCreateFile(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, IO_STATUS_BLOCK* result,
                      LARGE_INTEGER* allocationSize, ULONG fileAttributes, ULONG sharing, ULONG disposition,
                      ULONG options, void* extendedAttributes, ULONG extendedAttributesSize);
NTSTATUS ZwWriteFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* result, void* data,
                     ULONG size, LARGE_INTEGER* offset, ULONG* key);

// Plug and Play and power.

enum SYSTEM_POWER_STATE {
    PowerSystemUnspecified,
    PowerSystemWorking,
    PowerSystemSleeping1,
    PowerSystemSleeping2,
    PowerSystemSleeping3,
    PowerSystemHibernate,
    PowerSystemShutdown,
    PowerSystemMaximum,
};
enum DEVICE_POWER_STATE { PowerDeviceUnspecified, PowerDeviceD0, PowerDeviceD1, PowerDeviceD2, PowerDeviceD3 };
enum POWER_STATE_TYPE { SystemPowerState, DevicePowerState };
union POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
};
enum : ULONG { ES_SYSTEM_REQUIRED = 1, ES_CONTINUOUS = 0x8000'0000 };

struct DEVICE_CAPABILITIES {
    bool SurpriseRemovalOK;
    DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
    SYSTEM_POWER_STATE SystemWake;
    DEVICE_POWER_STATE DeviceWake;
};

struct INTERFACE {
    USHORT Size, Version;
    void* Context;
    void (*InterfaceReference)(void* context);
    void (*InterfaceDereference)(void* context);
};

enum INTERFACE_TYPE { PCIBus = 5 };
enum : UCHAR { CmResourceTypePort = 1, CmResourceTypeInterrupt, CmResourceTypeMemory };
enum : USHORT { CM_RESOURCE_INTERRUPT_LATCHED = 1 };

struct CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Port, Memory;
        struct {
            ULONG Level, Vector;
            KAFFINITY Affinity;
        } Interrupt;
    } u;
};

struct CM_PARTIAL_RESOURCE_LIST {
    ULONG Count;
    CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[8];
};

struct CM_RESOURCE_LIST {
    ULONG Count;
    struct {
        CM_PARTIAL_RESOURCE_LIST PartialResourceList;
    } List[1];
};

enum DMA_WIDTH { Width32Bits = 2 };
enum : ULONG { DEVICE_DESCRIPTION_VERSION1 = 1 };
struct DEVICE_DESCRIPTION {
    ULONG Version;
    BOOLEAN Master;
    INTERFACE_TYPE InterfaceType;
    DMA_WIDTH DmaWidth;
    ULONG MaximumLength;
};

struct DMA_ADAPTER;
struct DMA_OPERATIONS {
    void (*PutDmaAdapter)(DMA_ADAPTER*);
    void* (*AllocateCommonBuffer)(DMA_ADAPTER*, ULONG length, PHYSICAL_ADDRESS* busAddress, BOOLEAN cached);
    void (*FreeCommonBuffer)(DMA_ADAPTER*, ULONG length, PHYSICAL_ADDRESS busAddress, void* buffer, BOOLEAN cached);
};
struct DMA_ADAPTER {
    const DMA_OPERATIONS* DmaOperations;
};

// Drivers, devices and requests.

enum : UCHAR {
    IRP_MJ_CREATE = 0x00,
    IRP_MJ_CLOSE = 0x02,
    IRP_MJ_READ,
    IRP_MJ_WRITE,
    IRP_MJ_QUERY_INFORMATION,
    IRP_MJ_SET_INFORMATION,
    IRP_MJ_FLUSH_BUFFERS = 0x09,
    IRP_MJ_DEVICE_CONTROL = 0x0E,
    IRP_MJ_INTERNAL_DEVICE_CONTROL,
    IRP_MJ_CLEANUP = 0x12,
    IRP_MJ_POWER = 0x16,
    IRP_MJ_SYSTEM_CONTROL,
    IRP_MJ_PNP = 0x1B,
};
enum : UCHAR {
    IRP_MN_START_DEVICE,
    IRP_MN_QUERY_REMOVE_DEVICE,
    IRP_MN_REMOVE_DEVICE,
    IRP_MN_CANCEL_REMOVE_DEVICE,
    IRP_MN_STOP_DEVICE,
    IRP_MN_QUERY_STOP_DEVICE,
    IRP_MN_CANCEL_STOP_DEVICE,
    IRP_MN_QUERY_INTERFACE = 0x08,
    IRP_MN_QUERY_CAPABILITIES,
    IRP_MN_READ_CONFIG = 0x0F,
    IRP_MN_WRITE_CONFIG,
    IRP_MN_SURPRISE_REMOVAL = 0x17,
};
enum : UCHAR { IRP_MN_WAIT_WAKE, IRP_MN_SET_POWER = 2, IRP_MN_QUERY_POWER };
enum : CCHAR { IO_NO_INCREMENT = 0, IO_SERIAL_INCREMENT = 2 };
enum : ULONG { DO_BUFFERED_IO = 4, DO_EXCLUSIVE = 8, DO_DEVICE_INITIALIZING = 0x80, DO_POWER_PAGABLE = 0x2000 };
enum : ULONG { FILE_DEVICE_SERIAL_PORT = 0x1B, FILE_DEVICE_UNKNOWN = 0x22 };
enum : ULONG { PLUGPLAY_REGKEY_DEVICE = 1, PLUGPLAY_REGKEY_DRIVER, PCI_WHICHSPACE_CONFIG = 0 };
enum DEVICE_REGISTRY_PROPERTY { DevicePropertyHardwareID = 1, DevicePropertyBusNumber = 14 };
enum WORK_QUEUE_TYPE { DelayedWorkQueue = 1 };

enum FILE_INFORMATION_CLASS { FileBasicInformation = 4, FileStandardInformation, FilePositionInformation = 14 };
struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize, EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending, Directory;
};
struct FILE_POSITION_INFORMATION {
    LARGE_INTEGER CurrentByteOffset;
};

struct DRIVER_OBJECT;
struct IRP;

struct DEVICE_OBJECT {
    DRIVER_OBJECT* DriverObject;
    DEVICE_OBJECT *NextDevice, *AttachedDevice;
    void* DeviceExtension;
    ULONG Flags;
    CCHAR StackSize;
};

struct FILE_OBJECT {
    DEVICE_OBJECT* DeviceObject;
};

using PDRIVER_DISPATCH = NTSTATUS (*)(DEVICE_OBJECT*, IRP*);
using PDRIVER_CANCEL = void (*)(DEVICE_OBJECT*, IRP*);
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(DEVICE_OBJECT*, IRP*, void* context);
using PREQUEST_POWER_COMPLETE = void (*)(DEVICE_OBJECT*, UCHAR minor, POWER_STATE, void* context, IO_STATUS_BLOCK*);
using PIO_WORKITEM = struct _IO_WORKITEM*;

struct DRIVER_EXTENSION {
    NTSTATUS (*AddDevice)(DRIVER_OBJECT*, DEVICE_OBJECT* physicalDevice);
};

struct DRIVER_OBJECT {
    DEVICE_OBJECT* DeviceObject;
    DRIVER_EXTENSION* DriverExtension;
    UNICODE_STRING DriverName;
    void* DriverStart;
    ULONG DriverSize;
    void (*DriverUnload)(DRIVER_OBJECT*);
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_PNP + 1];
};

struct IO_STACK_LOCATION {
    UCHAR MajorFunction, MinorFunction;
    bool markedPending;
    union {
        struct {
            ULONG Options;
        } Create;
        struct {
            ULONG Length;
        } Read, Write;
        struct {
            ULONG Length;
            FILE_INFORMATION_CLASS FileInformationClass;
        } QueryFile;
        struct {
            ULONG OutputBufferLength, InputBufferLength, IoControlCode;
        } DeviceIoControl;
        struct {
            CM_RESOURCE_LIST* AllocatedResourcesTranslated;
        } StartDevice;
        struct {
            DEVICE_CAPABILITIES* Capabilities;
        } DeviceCapabilities;
        struct {
            const GUID* InterfaceType;
            USHORT Size, Version;
            INTERFACE* Interface;
            void* InterfaceSpecificData;
        } QueryInterface;
        struct {
            ULONG WhichSpace;
            void* Buffer;
            ULONG Offset, Length;
        } ReadWriteConfig;
        struct {
            POWER_STATE_TYPE Type;
            POWER_STATE State;
        } Power;
        /// Argument1 lies over the two buffer lengths, so it goes together with a control code.
        struct {
            void* Argument1;
        } Others;
    } Parameters;
    DEVICE_OBJECT* DeviceObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    void* Context;
    bool callOnSuccess, callOnError, callOnCancel;
};

struct IRP {
    struct {
        void* SystemBuffer;
    } AssociatedIrp;
    void* UserBuffer;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned, Cancel;
    KIRQL CancelIrql;
    PDRIVER_CANCEL CancelRoutine;
    struct {
        struct {
            void* DriverContext[4];
            LIST_ENTRY ListEntry;
        } Overlay;
    } Tail;
};

BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor);

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, UNICODE_STRING* name, ULONG type,
                        ULONG characteristics, BOOLEAN exclusive, DEVICE_OBJECT** device);
void IoDeleteDevice(DEVICE_OBJECT* device);
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* device, DEVICE_OBJECT* target);
void IoDetachDevice(DEVICE_OBJECT* lowerDevice);
DEVICE_OBJECT* IoGetAttachedDeviceReference(DEVICE_OBJECT* device);
NTSTATUS IoGetDeviceObjectPointer(UNICODE_STRING* name, ACCESS_MASK access, FILE_OBJECT** file, DEVICE_OBJECT** device);
NTSTATUS IoCreateSymbolicLink(UNICODE_STRING* link, UNICODE_STRING* target);
NTSTATUS IoCreateUnprotectedSymbolicLink(UNICODE_STRING* link, UNICODE_STRING* target);
NTSTATUS IoDeleteSymbolicLink(UNICODE_STRING* link);

NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* physicalDevice, const GUID* type, UNICODE_STRING* reference,
                                   UNICODE_STRING* link);
NTSTATUS IoSetDeviceInterfaceState(UNICODE_STRING* link, BOOLEAN enable);
NTSTATUS IoOpenDeviceRegistryKey(DEVICE_OBJECT* physicalDevice, ULONG which, ACCESS_MASK access, HANDLE* key);
NTSTATUS IoGetDeviceProperty(DEVICE_OBJECT* physicalDevice, DEVICE_REGISTRY_PROPERTY property, ULONG size, void* buffer,
                             ULONG* needed);
DMA_ADAPTER* IoGetDmaAdapter(DEVICE_OBJECT* physicalDevice, DEVICE_DESCRIPTION* description, ULONG* mapRegisters);

IRP* IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
void IoReuseIrp(IRP* irp, NTSTATUS status);
void IoFreeIrp(IRP* irp);
IRP* IoBuildSynchronousFsdRequest(ULONG major, DEVICE_OBJECT* device, void* buffer, ULONG length, LARGE_INTEGER* offset,
                                  KEVENT* done, IO_STATUS_BLOCK* result);
IRP* IoBuildDeviceIoControlRequest(ULONG code, DEVICE_OBJECT* device, void* input, ULONG inputLength, void* output,
                                   ULONG outputLength, BOOLEAN internal, KEVENT* done, IO_STATUS_BLOCK* result);
IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp);
IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp);
void IoSkipCurrentIrpStackLocation(IRP* irp);
void IoCopyCurrentIrpStackLocationToNext(IRP* irp);
void IoSetCompletionRoutine(IRP* irp, PIO_COMPLETION_ROUTINE routine, void* context, BOOLEAN onSuccess, BOOLEAN onError,
                            BOOLEAN onCancel);
void IoMarkIrpPending(IRP* irp);
NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp);
void IoCompleteRequest(IRP* irp, CCHAR boost);

void IoAcquireCancelSpinLock(KIRQL* previous);
void IoReleaseCancelSpinLock(KIRQL previous);
PDRIVER_CANCEL IoSetCancelRoutine(IRP* irp, PDRIVER_CANCEL routine);
BOOLEAN IoCancelIrp(IRP* irp);

PIO_WORKITEM IoAllocateWorkItem(DEVICE_OBJECT* device);
void IoQueueWorkItem(PIO_WORKITEM item, void (*routine)(DEVICE_OBJECT*, void*), WORK_QUEUE_TYPE, void* context);
void IoFreeWorkItem(PIO_WORKITEM item);

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp);
void PoStartNextPowerIrp(IRP* irp);
NTSTATUS PoRequestPowerIrp(DEVICE_OBJECT* device, UCHAR minor, POWER_STATE state, PREQUEST_POWER_COMPLETE completion,
                           void* context, IRP** irp);
POWER_STATE PoSetPowerState(DEVICE_OBJECT* device, POWER_STATE_TYPE type, POWER_STATE state);
void* PoRegisterSystemState(void* registration, ULONG flags);
void PoUnregisterSystemState(void* registration);

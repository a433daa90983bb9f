// The simulated kernel's basic types and status codes, under the names that Windows gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define NTAPI
#define NTKERNELAPI
#define CONTAINING_RECORD(address, type, field)                                                                        \
    reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field))

using CCHAR = char;
using UCHAR = std::uint8_t;
using BOOLEAN = std::uint8_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WCHAR = char16_t;
using HANDLE = void*;
using ACCESS_MASK = ULONG;
using NTSTATUS = LONG;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
constexpr ULONG MAXULONG = ~ULONG{0};

union LARGE_INTEGER {
    __extension__ struct {
        ULONG LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};
using PHYSICAL_ADDRESS = LARGE_INTEGER;

struct GUID {
    ULONG Data1;
    USHORT Data2, Data3;
    UCHAR Data4[8];

    bool operator==(const GUID&) const = default;
};

/// Both lengths count bytes.
struct UNICODE_STRING {
    USHORT Length, MaximumLength;
    WCHAR* Buffer;
};

struct LIST_ENTRY {
    LIST_ENTRY *Flink, *Blink;
};

inline void InitializeListHead(LIST_ENTRY* head)
{
    head->Flink = head->Blink = head;
}

inline bool IsListEmpty(const LIST_ENTRY* head)
{
    return head->Flink == head;
}

inline void InsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry)
{
    *entry = {head->Flink, head};
    head->Flink = head->Flink->Blink = entry;
}

inline void InsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry)
{
    InsertHeadList(head->Blink, entry);
}

inline void RemoveEntryList(LIST_ENTRY* entry)
{
    entry->Blink->Flink = entry->Flink;
    entry->Flink->Blink = entry->Blink;
}

inline LIST_ENTRY* RemoveHeadList(LIST_ENTRY* head)
{
    LIST_ENTRY* first = head->Flink;
    RemoveEntryList(first);
    return first;
}

constexpr bool NT_SUCCESS(NTSTATUS status)
{
    return status >= 0;
}

enum : NTSTATUS {
    STATUS_SUCCESS = 0,
    STATUS_TIMEOUT = 0x102,
    STATUS_PENDING = 0x103,
    STATUS_SERIAL_MORE_WRITES = 0x4000'0008,
    STATUS_SERIAL_COUNTER_TIMEOUT = 0x4000'000C,
    STATUS_BUFFER_OVERFLOW = NTSTATUS(0x8000'0005),
    STATUS_DEVICE_BUSY = NTSTATUS(0x8000'0011),
    STATUS_NO_MORE_ENTRIES = NTSTATUS(0x8000'001A),
    STATUS_UNSUCCESSFUL = NTSTATUS(0xC000'0001),
    STATUS_INVALID_HANDLE = NTSTATUS(0xC000'0008),
    STATUS_INVALID_PARAMETER = NTSTATUS(0xC000'000D),
    STATUS_NO_SUCH_DEVICE = NTSTATUS(0xC000'000E),
    STATUS_INVALID_DEVICE_REQUEST = NTSTATUS(0xC000'0010),
    STATUS_MORE_PROCESSING_REQUIRED = NTSTATUS(0xC000'0016),
    STATUS_ACCESS_DENIED = NTSTATUS(0xC000'0022),
    STATUS_BUFFER_TOO_SMALL = NTSTATUS(0xC000'0023),
    STATUS_OBJECT_TYPE_MISMATCH = NTSTATUS(0xC000'0024),
    STATUS_OBJECT_NAME_INVALID = NTSTATUS(0xC000'0033),
    STATUS_OBJECT_NAME_NOT_FOUND = NTSTATUS(0xC000'0034),
    STATUS_OBJECT_NAME_COLLISION = NTSTATUS(0xC000'0035),
    STATUS_DELETE_PENDING = NTSTATUS(0xC000'0056),
    STATUS_INSUFFICIENT_RESOURCES = NTSTATUS(0xC000'009A),
    STATUS_DEVICE_NOT_CONNECTED = NTSTATUS(0xC000'009D),
    STATUS_DEVICE_NOT_READY = NTSTATUS(0xC000'00A3),
    STATUS_NOT_SUPPORTED = NTSTATUS(0xC000'00BB),
    STATUS_NOT_A_DIRECTORY = NTSTATUS(0xC000'0103),
    STATUS_CANCELLED = NTSTATUS(0xC000'0120),
    STATUS_DEVICE_CONFIGURATION_ERROR = NTSTATUS(0xC000'0182),
    STATUS_INVALID_DEVICE_STATE = NTSTATUS(0xC000'0184),
    STATUS_INVALID_BUFFER_SIZE = NTSTATUS(0xC000'0206),
};

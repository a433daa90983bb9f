// I/O ports and memory-mapped device registers.
#pragma once

#include "kernel/wdm.h"

inline uint8_t PortIn8(uintptr_t port)
{
    return READ_PORT_UCHAR(reinterpret_cast<UCHAR*>(port));
}

inline uint16_t PortIn16(uintptr_t port)
{
    return READ_PORT_USHORT(reinterpret_cast<USHORT*>(port));
}

inline uint32_t PortIn32(uintptr_t port)
{
    return READ_PORT_ULONG(reinterpret_cast<ULONG*>(port));
}

inline void PortOut8(uintptr_t port, uint8_t value)
{
    WRITE_PORT_UCHAR(reinterpret_cast<UCHAR*>(port), value);
}

inline void PortOut16(uintptr_t port, uint16_t value)
{
    WRITE_PORT_USHORT(reinterpret_cast<USHORT*>(port), value);
}

inline void PortOut32(uintptr_t port, uint32_t value)
{
    WRITE_PORT_ULONG(reinterpret_cast<ULONG*>(port), value);
}

/// A range of device registers mapped uncached. All zero is the unmapped state.
struct RegisterWindow {
    uint8_t* base;
    uint32_t length;

    explicit operator bool() const { return base != nullptr; }

    bool Map(uint64_t start, uint32_t bytes)
    {
        const PHYSICAL_ADDRESS address{.QuadPart = static_cast<LONGLONG>(start)};
        base = static_cast<uint8_t*>(MmMapIoSpace(address, bytes, MmNonCached));
        length = base ? bytes : 0;
        return base != nullptr;
    }

    void Unmap()
    {
        if (base)
            MmUnmapIoSpace(base, length);
        *this = {};
    }

    uint8_t Read8(uint32_t offset) const { return READ_REGISTER_UCHAR(At<UCHAR>(offset)); }
    uint16_t Read16(uint32_t offset) const { return READ_REGISTER_USHORT(At<USHORT>(offset)); }
    uint32_t Read32(uint32_t offset) const { return READ_REGISTER_ULONG(At<ULONG>(offset)); }
    void Write8(uint32_t offset, uint8_t value) const { WRITE_REGISTER_UCHAR(At<UCHAR>(offset), value); }
    void Write16(uint32_t offset, uint16_t value) const { WRITE_REGISTER_USHORT(At<USHORT>(offset), value); }
    void Write32(uint32_t offset, uint32_t value) const { WRITE_REGISTER_ULONG(At<ULONG>(offset), value); }

private:
    template <typename T>
    T* At(uint32_t offset) const
    {
        return reinterpret_cast<T*>(base + offset);
    }
};

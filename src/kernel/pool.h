// Pool memory, all of it under the driver's tag.
#pragma once

#include "kernel/wdm.h"

/// Reads "QRNM" in a pool dump.
constexpr ULONG POOL_TAG = 'Q' | 'R' << 8 | 'N' << 16 | 'M' << 24;

/// Zero-filled room for `count` objects, or null.
template <typename T = uint8_t>
T* PoolAllocate(size_t count = 1, POOL_TYPE type = NonPagedPool)
{
    void* block = ExAllocatePoolWithTag(type, count * sizeof(T), POOL_TAG);
    return static_cast<T*>(block ? __builtin_memset(block, 0, count * sizeof(T)) : nullptr);
}

/// Frees the block, if there is one, and forgets it.
template <typename T>
void PoolFree(T*& block)
{
    if (block)
        ExFreePool(const_cast<std::remove_const_t<T>*>(std::exchange(block, nullptr)));
}

/// A zero-filled block that lives for a scope. Empty when the pool is exhausted.
class ScratchBuffer {
public:
    explicit ScratchBuffer(size_t size, POOL_TYPE type = PagedPool) : block(PoolAllocate(size, type)) {}
    ~ScratchBuffer() { PoolFree(block); }
    ScratchBuffer(const ScratchBuffer&) = delete;

    explicit operator bool() const { return block != nullptr; }

    template <typename T>
    T* As() const
    {
        return reinterpret_cast<T*>(block);
    }

private:
    uint8_t* block;
};

// The buffer that a media object writes its output into.
#pragma once

#include <windows.h>

#include <mediaobj.h>

#include <span>

/// Lends memory that it does not own.
class CBaseMediaBuffer : public IMediaBuffer {
public:
    void Lend(std::span<BYTE> memory)
    {
        room = memory;
        length = 0;
    }

    DWORD Length() const { return length; }

    STDMETHODIMP QueryInterface(REFIID wanted, void** object) override
    {
        const bool known = wanted == __uuidof(IUnknown) || wanted == __uuidof(IMediaBuffer);
        *object = known ? this : nullptr;
        if (known)
            AddRef();
        return known ? S_OK : E_NOINTERFACE;
    }

    STDMETHODIMP SetLength(DWORD filled) override
    {
        if (filled > room.size())
            return E_INVALIDARG;
        length = filled;
        return S_OK;
    }

    STDMETHODIMP GetMaxLength(DWORD* most) override
    {
        *most = static_cast<DWORD>(room.size());
        return S_OK;
    }

    STDMETHODIMP GetBufferAndLength(BYTE** data, DWORD* filled) override
    {
        if (data)
            *data = room.data();
        if (filled)
            *filled = length;
        return S_OK;
    }

private:
    std::span<BYTE> room;
    DWORD length = 0;
};

/// Outlives every user, so it counts no references.
class CStaticMediaBuffer final : public CBaseMediaBuffer {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

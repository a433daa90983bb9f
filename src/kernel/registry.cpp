// Registry access.
#include "kernel/registry.h"

#include "kernel/pool.h"
#include "kernel/wide_text.h"

#include <algorithm>

namespace {

constexpr char MACHINE_ROOT[] = "\\REGISTRY\\MACHINE\\";
using KeyPath = WideText<200>;
using ValueName = WideText<40>;

HANDLE OpenPath(const char* path, ACCESS_MASK access, NTSTATUS& status)
{
    KeyPath name(MACHINE_ROOT, path);
    OBJECT_ATTRIBUTES attributes = KernelObjectAttributes(name.String());
    HANDLE key;
    return NT_SUCCESS(status = ZwOpenKey(&key, access, &attributes)) ? key : nullptr;
}

// The kernel creates one level at a time.
HANDLE CfgCreateKeyPath(std::string_view path)
{
    HANDLE key = nullptr;
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '\\')
            continue;
        if (key)
            ZwClose(key);
        KeyPath name(MACHINE_ROOT, path.substr(0, end));
        OBJECT_ATTRIBUTES attributes = KernelObjectAttributes(name.String());
        if (!NT_SUCCESS(ZwCreateKey(&key, KEY_WRITE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr)))
            return nullptr;
    }
    return key;
}

/// The handle of a CfgKey for one access.
class OpenKey {
public:
    OpenKey(CfgKey key, ACCESS_MASK access) : handle(key.handle), owned(key.path != nullptr)
    {
        if (owned)
            handle = access == KEY_WRITE ? CfgCreateKeyPath(key.path) : OpenPath(key.path, access, status);
    }

    ~OpenKey()
    {
        if (owned && handle)
            ZwClose(handle);
    }

    operator HANDLE() const { return handle; }

    /// Why a path did not open for reading.
    NTSTATUS status = STATUS_SUCCESS;

private:
    HANDLE handle;
    bool owned;
};

bool ShortOfMemory(NTSTATUS status)
{
    return status == STATUS_INSUFFICIENT_RESOURCES;
}

/// Reads a value of an open key and hands its type and data to `take` when they fit in `limit` bytes. Answers the
/// status of the query: STATUS_INSUFFICIENT_RESOURCES when there is no memory to make it.
template <typename Take>
NTSTATUS DrvQueryValueKey(HANDLE key, UNICODE_STRING* name, size_t limit, Take take)
{
    constexpr size_t HEADER_BYTES = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    const ScratchBuffer buffer(sizeof(KEY_VALUE_PARTIAL_INFORMATION) + limit);
    auto* value = buffer.As<KEY_VALUE_PARTIAL_INFORMATION>();
    if (!value)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG needed;
    const NTSTATUS status = ZwQueryValueKey(key, name, KeyValuePartialInformation, value,
                                            static_cast<ULONG>(HEADER_BYTES + limit), &needed);
    if (NT_SUCCESS(status))
        take(value->Type, ConstBytes(buffer.As<uint8_t>() + HEADER_BYTES, value->DataLength));
    return status;
}

/// What `take` makes of a value of at most `limit` bytes; 0 when there is none.
template <typename Take>
CfgReading<size_t> QueryStored(CfgKey location, const char* name, size_t limit, Take take)
{
    const OpenKey key(location, KEY_READ);
    if (!key)
        return {!ShortOfMemory(key.status), 0};
    size_t taken = 0;
    const NTSTATUS status = DrvQueryValueKey(key, ValueName(name).String(), limit,
                                             [&](ULONG type, ConstBytes stored) { taken = take(type, stored); });
    return {!ShortOfMemory(status), taken};
}

} // namespace

bool CfgOpenKey(const char* path)
{
    return OpenKey(path, KEY_READ) != nullptr;
}

CfgReading<size_t> CfgQueryValue(CfgKey key, const char* name, Bytes data)
{
    return QueryStored(key, name, data.size(), [&](ULONG type, ConstBytes stored) -> size_t {
        if (type != REG_BINARY)
            return 0;
        std::ranges::copy(stored, data.begin());
        return stored.size();
    });
}

size_t CfgReadValue(CfgKey key, const char* name, Bytes data)
{
    return CfgQueryValue(key, name, data).value;
}

CfgReading<size_t> CfgQueryText(CfgKey key, const char* name, std::span<char> text)
{
    return QueryStored(key, name, text.size() * sizeof(WCHAR), [&](ULONG type, ConstBytes stored) -> size_t {
        if (type != REG_SZ)
            return 0;
        return NarrowText({reinterpret_cast<const WCHAR*>(stored.data()), stored.size() / sizeof(WCHAR)}, text);
    });
}

size_t CfgReadText(CfgKey key, const char* name, std::span<char> text)
{
    return CfgQueryText(key, name, text).value;
}

CfgReading<std::optional<uint32_t>> CfgQueryNumber(CfgKey key, const char* name, size_t width)
{
    uint32_t value = 0;
    const auto read = QueryStored(key, name, sizeof value, [&](ULONG type, ConstBytes stored) -> size_t {
        const bool fits = (type == REG_DWORD && stored.size() == sizeof value) ||
                          (type == REG_BINARY && stored.size() == width && width <= sizeof value);
        if (fits)
            std::ranges::copy(stored, reinterpret_cast<uint8_t*>(&value));
        return fits && (width == sizeof value || value >> 8 * width == 0);
    });
    return {read.answered, read.value ? std::optional(value) : std::nullopt};
}

std::optional<uint32_t> CfgReadNumber(CfgKey key, const char* name, size_t width)
{
    return CfgQueryNumber(key, name, width).value;
}

bool CfgSetValue(HANDLE key, const char* name, ConstBytes data)
{
    return NT_SUCCESS(ZwSetValueKey(key, ValueName(name).String(), 0, REG_BINARY, const_cast<uint8_t*>(data.data()),
                                    static_cast<ULONG>(data.size())));
}

bool CfgWriteValue(CfgKey location, const char* name, ConstBytes data)
{
    const OpenKey key(location, KEY_WRITE);
    return key && CfgSetValue(key, name, data);
}

bool CfgWriteNumber(CfgKey key, const char* name, uint32_t value)
{
    return CfgWriteValue(key, name, {reinterpret_cast<const uint8_t*>(&value), sizeof value});
}

size_t CfgFirstSubkey(const char* path, std::span<char> name)
{
    constexpr ULONG INFORMATION_BYTES = 256;
    const OpenKey key(path, KEY_READ);
    const ScratchBuffer buffer(INFORMATION_BYTES);
    auto* subkey = buffer.As<KEY_BASIC_INFORMATION>();
    ULONG needed;
    if (!key || !subkey || !NT_SUCCESS(ZwEnumerateKey(key, 0, KeyBasicInformation, subkey, INFORMATION_BYTES, &needed)))
        return 0;
    return NarrowText({&subkey->Name[0], subkey->NameLength / sizeof(WCHAR)}, name);
}

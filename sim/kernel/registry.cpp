#include "sim/kernel/registry.h"

#include "sim/kernel/machine.h"

namespace sim {
namespace {

std::vector<uint8_t> BytesAt(const void* data, size_t size)
{
    const auto* first = static_cast<const uint8_t*>(data);
    return {first, first + size};
}

std::string PathOf(const OBJECT_ATTRIBUTES& attributes)
{
    constexpr std::string_view ROOT = "\\REGISTRY\\MACHINE\\";
    const std::string name = Narrow(*attributes.ObjectName);
    Verify(name.starts_with(ROOT), "a key outside the machine's hive");
    Verify(attributes.Attributes & OBJ_KERNEL_HANDLE, "a key handle is open to user mode");
    return name.substr(ROOT.size());
}

NTSTATUS OpenKey(HANDLE* handle, ACCESS_MASK access, std::shared_ptr<Key> key)
{
    if (!key)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *handle = TheMachine().objects.Open(KEY_OBJECT, std::move(key), access, KernelMode);
    return STATUS_SUCCESS;
}

/// Fills a record that has `tail` at the offset `head`.
template <typename Record>
NTSTATUS Answer(const Record& record, size_t head, const void* tail, size_t tailSize, void* out, ULONG size,
                ULONG* needed)
{
    *needed = ULONG(head + tailSize);
    if (size < head)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(out, &record, head);
    std::copy_n(static_cast<const char*>(tail), std::min(tailSize, size - head), static_cast<char*>(out) + head);
    return size < *needed ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

Key& DeviceMap(ULONG root, const WCHAR* path)
{
    Verify(root == RTL_REGISTRY_DEVICEMAP, "a registry root other than the device map");
    return Enter(PASSIVE_LEVEL).registry[DEVICE_MAP_KEY][Narrow(path)];
}

} // namespace

std::shared_ptr<Key> Key::Find(std::string_view path, bool create)
{
    const size_t end = std::min(path.find('\\'), path.size());
    const std::string name(path.substr(0, end));
    if (create && !subkeys.contains(name))
        subkeys[name] = std::make_shared<Key>();
    const auto child = subkeys.find(name);
    if (child == subkeys.end())
        return nullptr;
    return end + 1 >= path.size() ? child->second : child->second->Find(path.substr(end + 1), create);
}

void Key::Set(const std::string& name, uint32_t number)
{
    values[name] = {REG_DWORD, BytesAt(&number, sizeof number)};
}

void Key::Set(const std::string& name, std::string_view text)
{
    values[name] = {REG_SZ, BytesAt(Widen(text).c_str(), (text.size() + 1) * sizeof(WCHAR))};
}

std::optional<uint32_t> Key::Number(const std::string& name) const
{
    const auto value = values.find(name);
    uint32_t number;
    if (value == values.end() || value->second.data.size() != sizeof number)
        return std::nullopt;
    std::memcpy(&number, value->second.data.data(), sizeof number);
    return number;
}

std::optional<std::string> Key::Text(const std::string& name) const
{
    const auto value = values.find(name);
    if (value == values.end() || value->second.type != REG_SZ)
        return std::nullopt;
    const std::vector<uint8_t>& data = value->second.data;
    std::string text;
    for (size_t i = 0; i < data.size() && data[i] != 0; i += sizeof(WCHAR))
        text += char(data[i]);
    return text;
}

} // namespace sim

using namespace sim;

NTSTATUS ZwOpenKey(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes)
{
    return OpenKey(key, access, Enter(PASSIVE_LEVEL).registry.Find(PathOf(*attributes)));
}

NTSTATUS ZwCreateKey(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, ULONG, UNICODE_STRING*, ULONG,
                     ULONG*)
{
    Key& root = Enter(PASSIVE_LEVEL).registry;
    const std::string path = PathOf(*attributes);
    const size_t lastLevel = path.rfind('\\');
    const bool parentExists = lastLevel == std::string::npos || root.Find(path.substr(0, lastLevel));
    return OpenKey(key, access, root.Find(path, parentExists));
}

NTSTATUS ZwQueryValueKey(HANDLE handle, UNICODE_STRING* name, KEY_VALUE_INFORMATION_CLASS, void* information,
                         ULONG size, ULONG* needed)
{
    const Key& key = Enter(PASSIVE_LEVEL).objects.Get<Key>(handle, KEY_OBJECT, KEY_QUERY_VALUE);
    const auto value = key.values.find(Narrow(*name));
    if (value == key.values.end())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    const auto& [type, data] = value->second;
    return Answer(KEY_VALUE_PARTIAL_INFORMATION{0, type, ULONG(data.size())},
                  offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data), data.data(), data.size(), information, size, needed);
}

NTSTATUS ZwSetValueKey(HANDLE handle, UNICODE_STRING* name, ULONG, ULONG type, void* data, ULONG size)
{
    Key& key = Enter(PASSIVE_LEVEL).objects.Get<Key>(handle, KEY_OBJECT, KEY_SET_VALUE);
    key.values[Narrow(*name)] = {type, BytesAt(data, size)};
    return STATUS_SUCCESS;
}

NTSTATUS ZwEnumerateKey(HANDLE handle, ULONG index, KEY_INFORMATION_CLASS, void* information, ULONG size, ULONG* needed)
{
    const Key& key = Enter(PASSIVE_LEVEL).objects.Get<Key>(handle, KEY_OBJECT, KEY_ENUMERATE_SUB_KEYS);
    if (index >= key.subkeys.size())
        return STATUS_NO_MORE_ENTRIES;
    const std::u16string name = Widen(std::next(key.subkeys.begin(), index)->first);
    const auto bytes = ULONG(name.size() * sizeof(WCHAR));
    return Answer(KEY_BASIC_INFORMATION{.NameLength = bytes}, offsetof(KEY_BASIC_INFORMATION, Name), name.data(), bytes,
                  information, size, needed);
}

NTSTATUS RtlWriteRegistryValue(ULONG root, const WCHAR* path, const WCHAR* name, ULONG type, void* data, ULONG size)
{
    Key& key = DeviceMap(root, path);
    if (TheMachine().pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    key.values[Narrow(name)] = {type, BytesAt(data, size)};
    return STATUS_SUCCESS;
}

NTSTATUS RtlDeleteRegistryValue(ULONG root, const WCHAR* path, const WCHAR* name)
{
    return DeviceMap(root, path).values.erase(Narrow(name)) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

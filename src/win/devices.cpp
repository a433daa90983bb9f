// The devices that the system's device installer knows.
#include "win/devices.h"

#include <algorithm>

namespace {

constexpr DWORD MAX_PROPERTY = 1024;

} // namespace

std::string WinDevice::InstanceId() const
{
    char id[MAX_PROPERTY];
    return SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr) ? id : "";
}

std::string WinDevice::Property(DWORD property) const
{
    BYTE text[MAX_PROPERTY] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(set, &data, property, nullptr, text, sizeof text, nullptr))
        return "";
    return std::string(text, std::ranges::find(text, 0));
}

WinKey WinDevice::Key(DWORD type, REGSAM access) const
{
    const HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, type, access);
    return WinKey(key == INVALID_HANDLE_VALUE ? nullptr : key);
}

WinDevices::WinDevices(const GUID* deviceClass, DWORD flags)
{
    const HDEVINFO list = SetupDiGetClassDevsA(deviceClass, nullptr, nullptr, flags);
    if (list == INVALID_HANDLE_VALUE)
        return;
    set.reset(list);
    SP_DEVINFO_DATA data{sizeof data};
    for (DWORD index = 0; SetupDiEnumDeviceInfo(list, index, &data); ++index)
        devices.emplace_back(list, data);
}

int WinDevices::Count(const WinDeviceTest& test) const
{
    return static_cast<int>(std::ranges::count_if(devices, test));
}

int WinDevices::RemoveIf(const WinDeviceTest& test) const
{
    return Count([&](const WinDevice& device) {
        const bool doomed = test(device);
        if (doomed)
            device.Remove();
        return doomed;
    });
}

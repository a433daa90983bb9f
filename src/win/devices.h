// The devices that the system's device installer knows.
#pragma once

#include "win/registry.h"

#include <setupapi.h>

#include <functional>

using WinDeviceSet = WinOwned<HDEVINFO, SetupDiDestroyDeviceInfoList>;

/// A member of a WinDevices list, valid while the list is. Whatever cannot be read is empty.
class WinDevice {
public:
    WinDevice(HDEVINFO owner, const SP_DEVINFO_DATA& member) : set(owner), data(member) {}

    /// The first, which is the most exact.
    std::string HardwareId() const { return Property(SPDRP_HARDWAREID); }
    std::string ClassName() const { return Property(SPDRP_CLASS); }
    std::string InstanceId() const;

    WinKey DriverKey(REGSAM access = KEY_READ) const { return Key(DIREG_DRV, access); }
    WinKey HardwareKey() const { return Key(DIREG_DEV, KEY_READ); }

    /// Has the class installer remove the device.
    void Remove() const { SetupDiCallClassInstaller(DIF_REMOVE, set, &data); }

private:
    std::string Property(DWORD property) const;
    WinKey Key(DWORD type, REGSAM access) const;

    HDEVINFO set;
    mutable SP_DEVINFO_DATA data;
};

using WinDeviceTest = std::function<bool(const WinDevice&)>;

/// A list taken at once, so that a walk meets every device exactly once whether or not it removes it.
class WinDevices {
public:
    static WinDevices Present(const GUID& deviceClass) { return {&deviceClass, DIGCF_PRESENT}; }

    /// Those of the current hardware profile, present or not.
    static WinDevices InProfile(const GUID& deviceClass) { return {&deviceClass, DIGCF_PROFILE}; }

    /// Of every class, present or not.
    static WinDevices All() { return {nullptr, DIGCF_ALLCLASSES}; }

    auto begin() const { return devices.begin(); }
    auto end() const { return devices.end(); }

    /// Both answer how many devices passed the test.
    int Count(const WinDeviceTest& test) const;
    int RemoveIf(const WinDeviceTest& test) const;
    int RemoveAll() const
    {
        return RemoveIf([](const WinDevice&) { return true; });
    }

private:
    WinDevices(const GUID* deviceClass, DWORD flags);

    WinDeviceSet set;
    std::vector<WinDevice> devices;
};

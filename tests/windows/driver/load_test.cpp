// The real quarn.sys under Wine, which can load a driver but has no hardware to give it.
#include "base/control_codes.h"
#include "tests/windows/support.h"
#include "win/handle.h"

#include <gtest/gtest.h>
#include <newdev.h>
#include <setupapi.h>

#include <fstream>

TEST(Driver, LoadsServesItsControlDeviceAndUnloads)
{
    const WinServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const WinServiceHandle driver(
        CreateServiceA(manager.get(), "quarn", "quarn", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                       SERVICE_ERROR_NORMAL, Beside("quarn.sys").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(StartServiceA(driver.get(), 0, nullptr)) << GetLastError();

    DWORD started = 0, length = sizeof started;
    RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva\\Tarvelink", "Status", RRF_RT_REG_BINARY, nullptr, &started,
                 &length);
    EXPECT_EQ(started, 1u);

    const auto open = [] {
        return WinFileHandle(CreateFileA("\\\\.\\QUARN_xface", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    };
    {
        const WinHandle device = open();
        char reply[40]{};
        const auto control = [&](uint32_t code, DWORD replySize) {
            const bool done = DeviceIoControl(device.get(), code, reply, 4, reply, replySize, &length, nullptr);
            return done ? ERROR_SUCCESS : GetLastError();
        };
        EXPECT_EQ(control(XFACE_GET_VERSION, sizeof reply), ERROR_SUCCESS);
        EXPECT_STREQ(reply, "Version 2.1.95");
        EXPECT_EQ(control(XFACE_COUNT_ACTIVE_PORTS, sizeof reply), ERROR_SUCCESS);
        EXPECT_EQ(std::string(reply, length), std::string(4, 0));
        EXPECT_EQ(control(XFACE_COUNT_ACTIVE_PORTS, 3), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(control(XFACE_POLL_APPLET, sizeof reply), ERROR_INVALID_PARAMETER);
    }

    SERVICE_STATUS status;
    EXPECT_TRUE(ControlService(driver.get(), SERVICE_CONTROL_STOP, &status));
    EXPECT_TRUE(Eventually([&] { return !open(); }));
}

// Wine enumerates a device that an INF installs on the root bus, and starts its driver. It has no DMA adapter for a
// PCI family, so the device is an HD Audio modem, which needs none. Wine has no HD Audio bus to confirm it, so the
// driver refuses to start it, and its port answers as a device that is not there.
TEST(Driver, NamesAndStartsADeviceThatPlugAndPlayAdds)
{
    const std::string folder = Beside("pnp");
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(Beside("quarn.sys").c_str(), (folder + "\\quarn.sys").c_str(), FALSE));
    const std::string inf = folder + "\\quarn.inf";
    std::ofstream(inf) << "[Version]\nSignature=\"$Windows NT$\"\nClass=Modem\n"
                          "ClassGuid={4D36E96D-E325-11CE-BFC1-08002BE10318}\n"
                          "[Manufacturer]\nNorva=Models,NTamd64\n[Models.NTamd64]\nModem=Install,root\\quarn\n"
                          "[Install]\nCopyFiles=Files\nAddReg=Settings\n[Settings]\nHKR,,CodecType,0x10001,50\n"
                          "[Install.Services]\nAddService=quarn,2,Service\n"
                          "[Service]\nServiceType=1\nStartType=3\nErrorControl=1\nServiceBinary=%12%\\quarn.sys\n"
                          "[Files]\nquarn.sys\n[DestinationDirs]\nFiles=12\n"
                          "[SourceDisksNames]\n1=disk\n[SourceDisksFiles]\nquarn.sys=1\n";

    constexpr GUID MODEM_CLASS = {0x4D36E96D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    const WinOwned<HDEVINFO, SetupDiDestroyDeviceInfoList> set(SetupDiCreateDeviceInfoList(&MODEM_CLASS, nullptr));
    SP_DEVINFO_DATA device{.cbSize = sizeof device};
    ASSERT_TRUE(
        SetupDiCreateDeviceInfoA(set.get(), "Modem", &MODEM_CLASS, nullptr, nullptr, DICD_GENERATE_ID, &device));
    static constexpr char HARDWARE_IDS[] = "root\\quarn\0";
    ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyA(set.get(), &device, SPDRP_HARDWAREID,
                                                  reinterpret_cast<const BYTE*>(HARDWARE_IDS), sizeof HARDWARE_IDS));
    ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set.get(), &device));
    EXPECT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, "root\\quarn", inf.c_str(), INSTALLFLAG_FORCE, nullptr));

    // Without a name in the hardware key the port is called COM.
    const auto serialName = [] {
        char name[16]{};
        DWORD length = sizeof name;
        RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", "\\Device\\NorvaModem5", RRF_RT_REG_SZ,
                     nullptr, name, &length);
        return std::string(name);
    };
    ASSERT_TRUE(Eventually([&] { return serialName() == "COM"; }));
    const WinHandle control(WinFileHandle(CreateFileA("\\\\.\\QUARN_xface", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
    ASSERT_TRUE(control);

    // Wine hands out a handle even when the driver fails the open, but nothing can be done with it.
    const WinHandle port(
        WinFileHandle(CreateFileA("\\\\.\\COM", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
    if (port) {
        EXPECT_FALSE(EscapeCommFunction(port.get(), SETDTR));
        EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    }
    uint32_t active = UINT32_MAX;
    DWORD length = 0;
    EXPECT_TRUE(DeviceIoControl(control.get(), XFACE_COUNT_ACTIVE_PORTS, &active, sizeof active, &active, sizeof active,
                                &length, nullptr));
    EXPECT_EQ(length, sizeof active);
    EXPECT_EQ(active, 0u);
}

// The real quarn.sys under Wine, which can load a driver but has no hardware to give it.
#include "base/control_codes.h"
#include "tests/windows/support.h"
#include "win/handle.h"

#include <gtest/gtest.h>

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

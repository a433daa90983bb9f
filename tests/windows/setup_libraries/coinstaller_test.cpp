// The co-installer, called as the device installer would, with the real audio service.
#include "tests/windows/computer/computer.h"
#include "tools/common/folders.h"

namespace {

const std::string SERVICE_PROGRAM = "C:\\Program Files\\QEL Tarvelink\\qrn64svc.exe";

class CoInstaller : public Computer {
protected:
    void SetUp() override
    {
        Computer::SetUp();
        SetValues("Software\\Norva\\Tarvelink", {});
        SetupCreateFolderPath(WinParent(SERVICE_PROGRAM));
        ASSERT_TRUE(WinCopyFile(PACKAGE + "qrn64svc.exe", SERVICE_PROGRAM));
    }

    DWORD Before(DI_FUNCTION function) const { return Call(function, {FALSE}); }
    DWORD After(DI_FUNCTION function, DWORD result = NO_ERROR) const { return Call(function, {TRUE, result}); }

    static bool Runs()
    {
        return Eventually([] { return WinService(AUDIO_SERVICE).IsRunning(); });
    }

    WinLibrary library{LoadLibraryA(Beside("qrnsco64.dll").c_str())};

private:
    DWORD Call(DI_FUNCTION function, COINSTALLER_CONTEXT_DATA context) const
    {
        using Entry = DWORD CALLBACK(DI_FUNCTION, HDEVINFO, SP_DEVINFO_DATA*, COINSTALLER_CONTEXT_DATA*);
        return WinExport<Entry>(library, "NorvaTarvelinkCoInstaller")(function, nullptr, nullptr, &context);
    }
};

TEST_F(CoInstaller, TheServiceComesWithTheModemSurvivesAReinstallAndGoesWithIt)
{
    for (int installation = 0; installation < 2; ++installation) {
        EXPECT_EQ(Before(DIF_ALLOW_INSTALL), 0u);
        EXPECT_EQ(Before(DIF_INSTALLDEVICEFILES), 0u);
        EXPECT_FALSE(WinService(AUDIO_SERVICE).IsRunning());
        EXPECT_EQ(Before(DIF_INSTALLDEVICE), DWORD{ERROR_DI_POSTPROCESSING_REQUIRED});
        EXPECT_EQ(After(DIF_INSTALLDEVICE), 0u);
        EXPECT_TRUE(Runs());
    }
    const WinKey key = WinKey::Open(WinJoin(SERVICES_KEY, AUDIO_SERVICE));
    EXPECT_EQ(key["ImagePath"], WinQuoted(SERVICE_PROGRAM));
    EXPECT_EQ(key["Start"], std::string(1, SERVICE_AUTO_START));

    Before(DIF_INSTALLDEVICEFILES);
    EXPECT_TRUE(WinService(AUDIO_SERVICE).IsRunning()) << "no installation was allowed";

    EXPECT_EQ(Before(DIF_REMOVE), DWORD{ERROR_DI_POSTPROCESSING_REQUIRED});
    EXPECT_FALSE(WinService(AUDIO_SERVICE));
    EXPECT_EQ(After(DIF_INSTALLDEVICE, ERROR_FILE_NOT_FOUND), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_TRUE(Runs()) << "the name was free at once";
}

TEST_F(CoInstaller, OnlyTheMakersAbsentUsbModemsAreRemoved)
{
    library.reset(LoadLibraryA(Beside("rigged\\qrnsco64.dll").c_str()));
    AddModem("PLUGGED", "usb\\vid_1", "Norva");
    AddModem("ABSENT_OURS", "usb\\vid_1", "zq");
    AddModem("ABSENT_PCI", CORVANE, "Norva");
    AddModem("ABSENT_FOREIGN", "usb\\vid_2", "Other");
    Before(DIF_INSTALLDEVICE);
    EXPECT_EQ(Devices(), (Lines{"ABSENT_FOREIGN", "ABSENT_PCI", "PLUGGED"}));
}

} // namespace

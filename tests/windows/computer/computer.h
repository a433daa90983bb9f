// A computer with an install package on it. Every test finds it as the first did.
#pragma once

#include "tests/windows/support.h"
#include "tools/common/places.h"
#include "win/devices.h"
#include "win/services.h"
#include "win/system.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using Lines = std::vector<std::string>;
using Values = std::map<std::string, std::string>;

inline const std::string PACKAGE = "C:\\Modem Package\\";
inline const std::string WINDOWS = "C:\\windows\\";
inline const std::string SYSTEM = "C:\\windows\\system32\\";
inline const std::string INF = "C:\\windows\\inf\\";
inline const std::string CABS = "C:\\windows\\Options\\CABS\\";
inline const std::string OLD_SOURCE = "C:\\win98";

inline const std::string CORVANE = R"(PCI\VEN_11C1&DEV_0630&SUBSYS_063011C1&REV_01)";
inline const std::string TOLMERE = R"(PCI\VEN_11C1&DEV_048C&SUBSYS_044C11C1&REV_00)";
inline const std::string FOREIGN = R"(PCI\VEN_1234&DEV_5678&SUBSYS_00011234&REV_00)";

inline constexpr int FAILED_RUN = -1;

/// Every file and registry value that an installation might touch.
using Snapshot = std::set<std::string>;
Snapshot TakeSnapshot();

/// What has come since then after a "+", and what has gone after a "-".
Lines ChangesSince(const Snapshot& before);

void Write(const std::string& path, const std::string& text = "x");
void SetValues(const std::string& key, const Values& values);
std::string InfText(const std::string& className, const std::string& maker, const std::string& more = "");

/// The device exists until something removes it. Its name becomes part of its instance id.
void AddDevice(const std::string& name, const GUID& deviceClass, const std::string& id, const Values& driverKey = {});
void AddModem(const std::string& name, const std::string& id, const std::string& maker);

/// The names of those that are left, in order.
Lines Devices();

/// A running service; `role` is "service", or "stubborn" for one that refuses to stop.
void AddService(const char* name, const char* role = "service");

/// A cabinet in the package, in which every member holds its own name.
void MakeCabinet(const std::string& name, const Lines& members);

Lines Journal();

/// The log's "caption, text" of every line.
Lines Log();

/// Passes if `lines` has all of `wanted` in this order.
testing::AssertionResult HasInOrder(const Lines& lines, const Lines& wanted);

/// A program of the package at work.
class Running {
public:
    Running(const std::string& program, const std::string& arguments);
    ~Running();

    int ExitCode() const;

    /// Waits for a window with this control, and answers with the control's text.
    std::string Says(int control);
    void Press(int button) const;
    HWND Control(int control) const { return GetDlgItem(window, control); }

private:
    WinHandle process;
    HWND window = nullptr;
};

/// The control that holds a message box's text under Wine.
inline constexpr int BOX_TEXT = 0xFFFF;

class Computer : public testing::Test {
protected:
    /// The package is the 64-bit one as it ships, but with rigged programs.
    void SetUp() override;
    void TearDown() override;

    static void UseShippedPrograms();

    /// By Wine's name for it. All of them are 32-bit systems here, and get the 32-bit INF.
    static void RunOn32Bit(const char* windows);

    static void Configure(const std::string& section, const Values& values);
    static void Options(const Values& values) { Configure("INSTALL_OPTIONS", values); }
    static void AddOutsidePrograms(const Lines& names);

    /// The VxD, WDM and NT 4 drivers that the product's packages once had.
    static void AddOlderDrivers();

    void Rig(const char* setting, const std::string& value = "1");

    static int Setup(const std::string& arguments) { return Running("setup.exe", arguments).ExitCode(); }
    static int Remove(const std::string& arguments) { return Running("quarndel.exe", arguments).ExitCode(); }

private:
    Snapshot untouched;
    Lines settings;
};

// What the two helper libraries export, by these undecorated names and with the C calling convention. Setup looks each
// up before use, because a package may bring an earlier generation's libraries instead. The package is the current
// folder. Unless said otherwise a result is 1 for success and 0 for failure.
#pragma once

#include "tools/common/package.h"

// The sizes of the buffers that the exports fill.
inline constexpr size_t HARDWARE_ID_SIZE = 526;
inline constexpr size_t NAME_SIZE = 256;
inline constexpr size_t PORT_NAME_SIZE = 8;

enum class InfClass : int { MODEM = 5, PORTS = 6 };

/// Which driver model an INF file serves.
enum class InfKind : int { NT4 = 1, NT5 = 2, VXD = 4, WDM = 5 };

extern "C" {

// qnsetup1

/// NT 4: creates a root device and installs the modem driver of exactly this description. Returns the last error.
DWORD InstallClassDevice(const wchar_t* className, const wchar_t* deviceName, const wchar_t* description, DWORD);

/// Forces the INF on the present devices that have the id.
int UpdateNT5Device(const wchar_t* hardwareId, const wchar_t* infName);

// qnsetup2: hardware

/// Comes before all others, and also reads the package's own name for its maker.
void SetModemType(ModemType type);

int GetHardWareId(char* id);
int GetNT4HardWareId(char* id);
int Get9xHardWareId(char* id);

/// `id` comes in with the one that was found last.
int GetNextHardWareId(char* id);

/// `ids` has MAX_MODEMS rows. Nothing is written if there is no modem.
int GetMultiHardWareId(char (*ids)[HARDWARE_ID_SIZE], int wanted, int* count);

/// Has the system look for new hardware.
int RefreshWin2K();

// qnsetup2: INF files

/// The names with which NT 4 installs a device, from `infName` or, if that is empty, the first INF of the class.
int NTGetINF(InfClass infClass, char* deviceName, char* description, const char* infName);

/// NT 4: the INF for the hardware. `notFound` is set only if the buses could be scanned and hold none.
void GetInfByPci(char* infName, int* notFound);

int GetNT5Inf(const char* hardwareId, char* infName);

/// Copies the INF files of one kind into the system's INF folder.
int CopyInfFiles(InfKind kind);

/// Hands the catalogs of the INF files for this system's width to the system.
void CopyNT5Inf();

/// The port that an NT 4 INF prescribes. -1 if it is no modem INF.
int FindComFromInfFile(const char* infName, char* portName);

// qnsetup2: earlier installations

void DeleteZQModemINFFile(const char* folder, int retail);

/// Fails if the older driver is running and will not stop.
int RemoveNTService();

/// Always 0.
int RemovePort();
int RemoveModem();
void RemoveDisabledModem();

/// The product's hardware where the system has it without a driver.
void DeleteOtherDevice();
int WDMDeleteDevice();

// Only the first generation's library has these two.
int RemoveRetailNTService();
int RemoveRetailModem();

// qnsetup2: cabinets

/// Fails if a member's name leads out of the target folder; that member is not extracted.
int IterateCabinet(const char* sourceFolder, const char* targetFolder, const char* cabinet);

/// True once 15 files are out, or ten seconds have passed.
int CAB_files_extracted();
}

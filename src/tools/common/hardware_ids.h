// Recognising the product's hardware by its ids. All tests expect upper case.
#pragma once

#include "tools/common/makers.h"
#include "tools/common/package.h"

// Device numbers of the maker's own PCI chips.
inline constexpr Words EARLY_CHIPS = {"048C", "048E", "048F", "0600"};
inline constexpr Words ALL_CHIPS = {"048C", "048E", "048F", "0600", "0620", "0630"};

inline constexpr Words MODERN_BUSES = {"PCI", "BE20DDB", "HDAUDIO", "USB"};
inline constexpr Words LEGACY_BUSES = {"BIOS", "ACPI", "ISAPNP"};

/// Any PCI device of the maker but 5811, which is no modem. `vendor` is how the vendor's number must be spelled.
bool SetupIsMakerPci(const std::string& id, const char* vendor = "VEN_11C1");
bool SetupIsMakerChip(const std::string& id, Words chips);

/// A package's list of the devices that it serves.
class SetupControlIds {
public:
    explicit SetupControlIds(std::vector<std::string> parts) : ids(std::move(parts)) {}

    /// The package's list in upper case.
    explicit SetupControlIds(const SetupPackage& package);

    bool Match(const std::string& id) const;
    bool MatchOn(Words buses, const std::string& id) const { return ContainsAny(id, buses) && Match(id); }

    /// A listed device on a bus older than PCI, or the first generation's PC card.
    bool MatchLegacy(const std::string& id) const;

private:
    std::vector<std::string> ids;
};

/// How a search for one modem differs between the helper library and the 64-bit setup.
struct SetupIdSearch {
    Words makers;
    Words chips;
    bool upperCase; ///< whether the id of an installed modem is put in upper case before it is tested
};

/// The searches look first among the installed modems of the maker, whose stale settings they clear, and then among
/// all devices. They answer with nothing or an empty id if no device is the product's.
std::string SetupFindHardwareId(const SetupPackage& package, const SetupIdSearch& search);
std::string SetupFindNextHardwareId(const SetupPackage& package, const std::string& previous);
std::vector<std::string> SetupFindHardwareIds(const SetupPackage& package, int wanted);

/// Among all devices only.
std::string SetupFind9xHardwareId(const SetupPackage& package);

/// Settles an automatic choice for this generation if one of the maker's PCI modems is known to the system.
void SetupDetectModemType(SetupPackage& package);

// INF files: telling by their class and their lines which Windows they serve, and deleting those that are installed.
#pragma once

#include "tools/common/makers.h"
#include "tools/common/package.h"

struct SetupInfLine {
    /// Whether the line has the word and is not a comment.
    bool Says(std::string_view word) const { return !text.starts_with(';') && Mentions(word); }
    bool Mentions(std::string_view word) const { return Contains(text, word); }

    std::string text;
};

/// The lines that end with a line feed, without their ends. Nothing if the file cannot be read.
std::optional<std::vector<SetupInfLine>> SetupReadInfLines(const std::string& path);

using SetupOpenInf = WinOwned<HINF, SetupCloseInfFile>;

/// Empty unless it is a well-formed INF of this class.
SetupOpenInf SetupOpenInfOfClass(const std::string& path, const char* className);

struct SetupInf {
    std::string name;
    std::vector<SetupInfLine> lines;
};

/// The package's INF files of one class, in the order in which the system lists them.
std::vector<SetupInf> SetupPackageInfs(const SetupPackage& package, const char* className = "Modem");

/// The name of the package's INF that installs a filter driver of this system's width for the id, or an empty text.
std::string SetupFindNt5Inf(const SetupPackage& package, const std::string& hardwareId);

/// Whether an installed INF is of one of the classes and its string `makerName` is one of the makers.
bool SetupIsInfOf(const std::string& path, Words classes, const Makers& makers, const char* makerName = "Mfg");

/// Deletes the precompiled copy too.
void SetupDeleteInf(const std::string& path);

/// Deletes it if it is of one of the classes and makers, and answers whether it is.
bool SetupDeleteInfOf(const std::string& path, Words classes, const Makers& makers);

inline constexpr Words MODEM_INF_CLASSES = {"Modem", "WDM_MODEM"};

/// This one names the maker but came with Windows.
inline constexpr const char* SYSTEM_MODEM_INF = "mdmzqwd.inf";

// Setup's side of its helper libraries. They are loaded from the package and from nowhere else.
#pragma once

#include "tools/setup/exports.h"
#include "tools/setup/run.h"

/// An export with its declared type, or null.
#define HELPER_EXPORT(library, name) WinExport<decltype(name)>(library, #name)

/// The same of library 2, for a flow that has made sure of it with SetupHasExports.
#define HELPER(run, name) HELPER_EXPORT((run).helper2, name)

/// Both prefer the earlier generation's files.
bool SetupLoadHelper2(SetupRun& run);
bool SetupLoadHelperPair(SetupRun& run);

WinLibrary SetupLoadFromPackage(const SetupRun& run, const char* name);
bool SetupHasExports(const WinLibrary& library, Words names);

/// What one of the Get...HardWareId exports finds, or an empty text.
std::string SetupAskHardwareId(decltype(GetHardWareId)* query);

void SetupExtractCabinet(const SetupRun& run, const std::string& cabinet, const std::string& folder);

/// The one that the sections CABNAME and CABPATH name, with the option cabExtract.
void SetupExtractListedCabinet(const SetupRun& run);

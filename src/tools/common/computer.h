// What setup and removal ask of the computer that they run on.
#pragma once

/// Whether this is 64-bit Windows, whatever the width of the program.
bool SetupIsWow64();

/// Whether the process may act as an administrator now: one that has not been elevated may not.
bool SetupIsAdministrator();

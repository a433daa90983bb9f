// The service's host on Windows.
#pragma once

#include "service/host.h"

/// Lives as long as the process.
SvcHost& SvcWindowsHost();

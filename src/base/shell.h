// What the core asks of the shell around it. The shell defines these.
#pragma once

#include "base/core.h"

constexpr int PRODUCT_TEXT_MAX = 255;
constexpr int BUILD_DATE_LENGTH = 28;

/// The instance of the port that holds the core lock.
ModemInstance* DrvGetCurrentInstance();

/// Zero-padded to DrvGetProductTextMax() characters and a NUL.
const char* DrvGetProductText();
const char* DrvGetBuildDateText();
const char* DrvGetVersionText();
const char* DrvGetCompanyName();

constexpr int DrvGetProductTextMax()
{
    return PRODUCT_TEXT_MAX;
}

constexpr int DrvGetBuildDateLength()
{
    return BUILD_DATE_LENGTH;
}

/// Tells the hardware layer that an application has written, so that it wakes a sleeping chip.
void DrvNoteWriteActivity();

/// Whether the statistics report gives the noise level in place of the signal-to-noise ratio.
bool DrvReportsNoiseLevel();

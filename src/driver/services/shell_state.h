// The driver-wide values that the core reads through base/shell.h, and the shell's means to set them.
#pragma once

#include "base/shell.h"

#include <array>
#include <string_view>

using ProductText = std::array<char, PRODUCT_TEXT_MAX + 1>;

constexpr std::string_view DEFAULT_PRODUCT_NAME = "QEL Tarvelink";

/// "<name> Version <version>", zero-padded, with the name cut so that the whole fits.
void DrvComposeProductText(std::string_view name, ProductText& text);
void DrvSetProductName(std::string_view name);

void DrvSetCurrentInstance(ModemInstance* instance);

/// Whether an application has written since the last call.
bool DrvTakeWriteActivity();

void DrvSetReportsNoiseLevel(bool on);

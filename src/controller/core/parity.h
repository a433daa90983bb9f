// Characters of fewer than eight data bits, with or without a parity bit above them.
#pragma once

#include "base/message.h"

/// Copies the data bits of every byte and puts the parity bit directly above them.
void CoreAddParity(ConstBytes in, int dataBits, Parity parity, Bytes out);

/// Keeps only the data bits. Answers whether every parity bit was right.
bool CoreStripParity(Bytes bytes, int dataBits, Parity parity);

// The shell's ways into the core. Each works on DrvGetCurrentInstance() and must be called under the core lock.
#pragma once

#include "base/core.h"

/// The bytes that the shell allocates, and zero-fills at every open, for one port.
size_t CoreGetInstanceSize();

ModemInstance* CoreAttachShellDevice(ModemInstance* instance, void* device);
void* CoreGetShellDevice();

void CoreReset();

/// Takes one block from the line and gives one back; the two are equally long. `rx` is used as scratch space.
void CoreProcessSampleBlock(Samples rx, Samples tx);

/// Answers whether anything took the message.
bool CorePostMessage(CoreMessage& message);

/// These four answer how many bytes they moved.
int CoreWriteFromDte(ConstBytes bytes);
int CoreReadToDte(Bytes buffer);
int CoreWriteHostAudio(ConstBytes audio);
int CoreReadHostAudio(Bytes buffer);

/// Prints to the application through the controller's response formatter, with up to three texts for its %s.
int CorePrintf(const char* format, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr);

// The exports of rx48.dll: echo-cancelled capture through the system's voice-capture DSP, and a message box.
#pragma once

#include <windows.h>

#include <mmreg.h>

/// Mode 0 leaves the DSP's settings alone, mode 1 also stops it from adjusting the microphone gain, and any other mode
/// only turns its feature mode on.
constexpr int RX48_DEFAULT_MODE = 0;
constexpr int RX48_FIXED_GAIN_MODE = 1;

extern "C" {

/// Opens the DSP for PCM of the given format, closing it first if need be. The calling thread must have initialised
/// COM, and is the only one that may capture. Answers 1, or 0 with nothing left open.
int RX48AEC_Init(const WAVEFORMATEX* format, int mode);

/// Writes every sample that is ready and answers how many. There is no limit to pass: the array must hold all that can
/// have been captured since the last call.
int RX48AEC_GetBuffer(short* samples);

void RX48AEC_Close();

/// MessageBox with UTF-8 texts, shown as a topmost task dialog. Answers the button, 0 if the dialog could not be shown,
/// or -1 if memory ran out; the last error says why.
int fnTDMessage(HWND parent, const char* text, const char* caption, UINT type);
}

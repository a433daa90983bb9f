// The identifiers of the system's voice-capture DSP and of the properties that we set on it.
#pragma once

#include <windows.h>

#include <wtypes.h>

constexpr GUID VOICE_DSP_CLASS{0x745057C7, 0xF353, 0x4F2D, {0xA7, 0xEE, 0x58, 0x43, 0x44, 0x77, 0x73, 0x0E}};
constexpr GUID VOICE_DSP_PROPERTIES{0x6F52C567, 0x0360, 0x4BD2, {0x96, 0x17, 0xCC, 0xBF, 0x14, 0x21, 0xC9, 0x39}};

constexpr PROPERTYKEY MFPKEY_WMAAECMA_SYSTEM_MODE{VOICE_DSP_PROPERTIES, 2};
constexpr PROPERTYKEY MFPKEY_WMAAECMA_FEATURE_MODE{VOICE_DSP_PROPERTIES, 5};
constexpr PROPERTYKEY MFPKEY_WMAAECMA_MIC_GAIN_BOUNDER{VOICE_DSP_PROPERTIES, 21};

constexpr LONG SINGLE_CHANNEL_AEC = 0;

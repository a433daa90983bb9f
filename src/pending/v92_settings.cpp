#include "base/settings.h"

uint32_t CtlGetCapabilityMask()
{
    return 0;
}
const NumberKey* CtlGetDialledNumberKey()
{
    return nullptr;
}

#include "base/settings.h"

bool CidOnHoldEnabled()
{
    return false;
}

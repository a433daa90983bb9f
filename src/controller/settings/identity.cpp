// The identification texts that hold until the shell gives its own.
#include "controller/settings/identity.h"

#include "base/format.h"
#include "base/shell.h"
#include "controller/settings/check_word.h"

void CtlInitIdentity()
{
    IdentityState& identity = CtlIdentity();
    Zero(identity);
    CoreFormatHex(CheckWord(DrvGetProductText(), DrvGetProductTextMax(), 0), identity.productChecksum, 4);

    identity.Slot(InfoSlot::PRODUCT) = DrvGetProductText();
    identity.Slot(InfoSlot::PRODUCT_CHECKSUM) = identity.productChecksum;
    identity.Slot(InfoSlot::VERSION) = DrvGetProductText();
    identity.Slot(InfoSlot::BUILD_DATE) = DrvGetBuildDateText();
    identity.general = {DrvGetCompanyName(), "H.324 video-ready rev. 1.0", DrvGetVersionText(), "Not Available",
                        "Not Available"};
    identity.fax = {DrvGetCompanyName(), "Data/Fax", DrvGetVersionText()};
}

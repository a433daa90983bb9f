// The names by which the product's generations differ.
#include "tools/setup/generations.h"

#include "tools/common/places.h"

namespace {

constexpr SetupGeneration TAMBER = {
    .makerKey = OSTREL_KEY,
    .driver = "zqmdmnt.sys",
    .service = "zqmodem5",
    .inboxInf = "mdmzq3",
    .nt4Driver = "zqmodem.sys",
    .waveInf = "zqwave.inf",
    .vxds = {"zqmodem.vxd", "zqcom.vxd", "zqvcd.vxd"},
    .tools = {"zqmodem.ini", "zqhomol.exe", "zqhomol.ini", "zqmsg.exe", "zqremove.exe", "rtremove.exe", "zqfdsp.exe"},
    .wdmDrivers = {"zqmdm*.sys"},
    .wdmCabsFiles = {"zqmdm*.sys"},
    .olderWdmDrivers = {"zqmdm*.sys"},
    .homologationTool = "zqhomol.exe",
};

constexpr SetupGeneration MDC = {
    .makerKey = OSTREL_KEY,
    .driver = "zqtk.sys",
    .service = "OstrelTarvelink",
    .inboxInf = "mdmzqsft",
    .nt4Driver = "zqtk.sys",
    .vxds = {"zqtk.vxd", "zqtkvcd.vxd", "zqtknum.vxd"},
    .tools = {"zqtkhom.exe", "zqtkhom.ini", "zqtkmsg.exe", "zqremove.exe", "quarndel.exe"},
    .wdmDrivers = {"zqtk.sys"},
    .wdmCabsFiles = {"zqtk.sys"},
    .olderWdmDrivers = {"zqtk.sys"},
    .homologationTool = "zqtkhom.exe",
};

constexpr SetupGeneration MDC_VTR = [] {
    SetupGeneration rebranded = MDC;
    rebranded.makerKey = VANTREL_KEY;
    rebranded.service = "VantrelTarvelink";
    return rebranded;
}();

constexpr SetupGeneration KELVANE = {
    .makerKey = NORVA_KEY,
    .driver = "quarn.sys",
    .service = DRIVER_SERVICE,
    .inboxInf = "mdmzqsft",
    .nt4Driver = "quarnnt.sys",
    .waveInf = "quarnwav.inf",
    .vxds = {"quarn.vxd", "quarnvcd.vxd", "quarnnum.vxd"},
    .tools = {"quarnhom.exe", "quarnhom.ini", "quarnmsg.exe", "zqremove.exe", "quarndel.exe"},
    .formerTools = {"qrnmhom.exe", "qrnmhom.ini"},
    .wdmDrivers = {"*.sys"},
    .wdmCabsFiles = {"*.sys", "qrn*.exe", "*.vxd"},
    .olderWdmDrivers = {"quarn.sys"},
    .homologationTool = "quarnhom.exe",
};

/// Only Windows 2000 and later know this one.
constexpr SetupGeneration UNDECIDED = {.makerKey = OSTREL_KEY, .driver = TAMBER.driver};

} // namespace

const SetupGeneration& SetupGenerationOf(ModemType type)
{
    switch (type) {
    case ModemType::TAMBER: return TAMBER;
    case ModemType::MDC: return MDC;
    case ModemType::MDC_VTR: return MDC_VTR;
    case ModemType::KELVANE: return KELVANE;
    default: return UNDECIDED;
    }
}

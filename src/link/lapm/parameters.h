// The parameters of a LAPM link, and the XID frame in which two modems agree on them (V.42 clause 12.2).
#pragma once

#include "link/compression/v42bis.h"
#include "link/compression/v44.h"
#include "link/lapm/options.h"

/// The longest information field that fits the framer's buffer.
constexpr int LAPM_MAX_N401 = 256;
constexpr int LAPM_MAX_WINDOW = 31;

/// Seen from this modem: "tx" is what it sends.
struct LapmXidParams {
    bool testFunctions;
    bool selectiveReject;
    uint16_t n401Tx;
    uint16_t n401Rx;
    uint8_t kTx;
    uint8_t kRx;
    V42bisParameters v42bis;
    uint8_t v44Capability;
    V44Parameters v44;
};

/// What holds until an XID says otherwise.
constexpr LapmXidParams LAPM_DEFAULTS{
    .n401Tx = 128,
    .n401Rx = 128,
    .kTx = 15,
    .kRx = 15,
    .v42bis = {0, V42BIS_MIN_CODEWORDS, V42BIS_MIN_STRING},
    .v44 = {0, {1024, 255, 3072}, {1024, 255, 3072}},
};

/// An XID frame's information field.
constexpr int XID_MAX_OCTETS = 75;

/// V.42bis names its directions from the modem that sent the XID command, so both sides must know which they are.
enum class XidRole { INITIATOR, RESPONDER };

LapmXidParams LapmLoadProposal(uint32_t options, uint32_t v44Options, uint8_t v44Direction);

/// Writes the information field and answers its length.
int LapmBuildXid(const LapmXidParams& parameters, XidRole role, std::span<uint8_t, XID_MAX_OCTETS> field);

/// Reads the peer's information field. One of another format leaves `received` as it is.
void LapmParseXid(ConstBytes field, XidRole role, LapmXidParams& received);

/// The responder's choice: the lesser of each pair.
LapmXidParams LapmNegotiate(const LapmXidParams& proposed, const LapmXidParams& received);

/// The initiator's reading of an answer: what it asks beyond the offer is taken back to the offer, and a compression
/// or direction that was not offered stays off.
LapmXidParams LapmNarrowAnswer(const LapmXidParams& proposed, const LapmXidParams& answer);

/// Whether a link can run on these values: they ask for no more than was proposed and no less than the least.
bool LapmAcceptable(const LapmXidParams& chosen, const LapmXidParams& proposed);

void LapmReportParameters(const LapmXidParams& parameters, StatusSink sink);

// From the DIL to the constellation of CPt. The work is spread over several blocks, a step to each.
#include "pumps/pcm/control.h"

#include "base/core.h"
#include "pumps/pcm/analysis/level_groups.h"
#include "pumps/pcm/analysis/pad.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/receiver.h"
#include "signal/dsp/vector.h"

namespace {

/// CPt's points lie far enough apart to be decided before the receiver has settled with the upstream's echo.
constexpr int TRAINING_MARGIN = 768;
constexpr int MARGIN_STEP = 128;
constexpr int FEWEST_TRAINING_BITS = 6;
constexpr int MOST_TRAINING_BITS = 24;

/// How far the top levels may spread in all before they count as distorted.
constexpr int SPREAD_LIMIT = 4000;
constexpr int SENSITIVE_SPREAD_LIMIT = 2800;

void CptDesign(PcmPumpState& p)
{
    const int bits = PcmDesignCp(p, CpKind::TRAINING, p.margin);
    if (bits > MOST_TRAINING_BITS)
        p.margin += MARGIN_STEP;
    else if (bits >= FEWEST_TRAINING_BITS)
        p.variant->beginPhase4(p);
    else if (p.margin >= TRAINING_MARGIN)
        p.margin -= MARGIN_STEP;
    else
        PcmRaiseException(p, p.variant->noTrainingConstellation);
}

/// Asks for less power where the top levels arrive distorted, and allows for the quirks of one line interface.
void AdjustDesignLevel(PcmPumpState& p)
{
    const bool distorted = p.downstream.dil.groupSpreadFlag && !p.altFilterTable;
    if (distorted) {
        p.designLevel += 6;
        p.levelScale -= p.levelScale / 8;
    }
    if (!PcmHighPassedInterface())
        return;

    const bool threeDb = p.network.padValue == 3;
    if (threeDb || distorted)
        p.designLevel += 2;
    if (Core().lineSideRevision > LAST_EARLY_LINE_SIDE)
        return;
    if (distorted)
        p.designLevel += threeDb ? 2 : 4;
    if (p.network.padValue == 0 && std::ranges::max(std::span{p.network.positionMap}.last(PCM_INTERVALS)) == 0)
        p.designLevel -= 2;
    if (Core().retrainHistory)
        p.designLevel += 2;
}

void DesignSetUp(PcmPumpState& p)
{
    if (!p.variant->pcmUpstream) {
        AdjustDesignLevel(p);
        PcmReportImpairments(p.network);
    }
    p.plan = PcmMapConstellations(p.network.positionMap);
    p.padCompensation = p.padCompensation && PcmCheckPadConsistency(p.plan, p.network);
    p.margin = TRAINING_MARGIN;
    p.rx.handler = CptDesign;
}

void PcmExportGroups(PcmPumpState& p)
{
    const DigitalModem guess = p.profile.guess;
    const bool sensitive = PcmHighPassedInterface() && (guess == DigitalModem::ROCKWELL || guess == DigitalModem::ADI);
    PcmDilState& dil = p.downstream.dil;
    PcmClassifyGroupSpread(dil, sensitive ? SENSITIVE_SPREAD_LIMIT : SPREAD_LIMIT);
    p.network.positionMap = dil.groups.groupOfPosition;
    p.network.positionParameters = dil.groups.rbsFlag;
    p.network.positionCount = dil.groups.groupCount;
}

/// The equaliser has made up for the pad. From here on the receiver works with the levels that really arrive.
void ScaleToPad(PcmPumpState& p)
{
    const int gain = PcmScaleGroupTables(p.downstream.dil, p.network.levelIndexMap, p.network.levelTables);
    p.downstream.training.dilGain = Wrap16(gain);
    V34SetRxGain(RoundShift(gain * PcmFrontEnd().gain, 14));
    p.network.marginScale = p.downstream.dil.groups.marginScale;
    p.rx.handler = DesignSetUp;
}

void DetectPad(PcmPumpState& p)
{
    PcmDilState& dil = p.downstream.dil;
    PcmDetectPad(dil);
    if (p.variant->pcmUpstream)
        dil.groups.padIndex = 0;
    p.network.padValue = dil.groups.padIndex;
    DpReportMeasurement(Measurement::PAD, p.network.padValue);
    p.rx.handler = ScaleToPad;
}

void SmoothGroups(PcmPumpState& p)
{
    PcmSmoothGroupTables(p.downstream.dil);
    PcmExportGroups(p);
    if (p.variant->pcmUpstream)
        PcmReportImpairments(p.network);
    p.rx.handler = DetectPad;
}

void GroupPositions(PcmPumpState& p)
{
    PcmGroupPositions(p.downstream.dil);
    p.rx.handler = SmoothGroups;
}

void ReceiveDil(PcmPumpState& p)
{
    if (!p.rx.Expired())
        return;
    PcmDilState& dil = p.downstream.dil;
    PcmFinishDil(dil);
    for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
        if (dil.groups.rbsFlag[interval])
            DpSendTrainingEvent(Training::IRREGULAR_ROBBED_BIT, interval);
    }
    p.downstream.receiver = DownstreamReceiver::NONE;
    p.rx.handler = GroupPositions;
}

void SmoothStoredGroups(PcmPumpState& p)
{
    PcmSmoothGroupTables(p.downstream.dil);
    PcmExportGroups(p);
    p.network.levelTables = p.downstream.dil.groups.tables;
    p.rx.handler = DesignSetUp;
}

void ReceiveShortDil(PcmPumpState& p)
{
    if (!p.rx.Expired())
        return;
    PcmAverageShortDil(p.downstream.dil);
    p.downstream.receiver = DownstreamReceiver::NONE;
    p.rx.handler = SmoothStoredGroups;
}

} // namespace

void PcmStartAnalysis(PcmPumpState& p)
{
    PcmDilState& dil = p.downstream.dil;
    p.downstream.receiver = DownstreamReceiver::DIL;
    PcmTracePositionLevels(p.downstream.training, p.network.law, p.call.trainingUcode);
    if (p.call.shortPhase2) {
        PcmStartShortDil(dil, p.network, p.framePhase);
        p.rx.Enter(ReceiveShortDil, dil.descriptor.segmentCount * SHORT_DIL_SEGMENT_SYMBOLS);
    } else {
        PcmStartDil(dil, p.network.law, p.framePhase);
        p.rx.Enter(ReceiveDil, DIL_SEGMENTS * DIL_SEGMENT_SYMBOLS);
    }
}

void PcmReportImpairments(const PcmNetwork& network)
{
    for (int frame = 0; frame < PCM_POSITIONS; frame += PCM_INTERVALS) {
        int32_t digits = 0;
        for (int interval = 0; interval < PCM_INTERVALS; ++interval)
            digits |= network.positionMap[frame + interval] << 4 * interval;
        DpReportMeasurement(Measurement::ROBBED_BIT_MAP, digits);
    }
}

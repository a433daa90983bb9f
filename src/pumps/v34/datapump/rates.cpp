// The choice of data rates, and the start of data mode.
#include "pumps/v34/datapump/rates.h"

#include "pumps/v34/rate_table.h"

namespace {

/// The highest rate index of each symbol rate, without and with the 1664-point constellation.
constexpr int8_t RATE_LIMITS[2][V34_SYMBOL_RATES] = {{9, 10, 10, 11, 12, 12}, {9, 11, 11, 12, 13, 14}};
/// Precoding is asked for only below this rate index.
constexpr int PRECODED_RATES = 3;

int HighestRate(RateMask rates, int rateIndex)
{
    while (rateIndex > 0 && !(rates & V34RateBit(rateIndex)))
        --rateIndex;
    return rateIndex;
}

/// The echo-canceller-off mode also spares itself the nonlinear decoder.
bool WantsNonlinear(const V34DataPumpState& pump)
{
    return pump.modeOptions & ModeOption::V34_NONLINEAR && !pump.echoOffMode;
}

bool WantsAuxFraming(const V34DataPumpState& pump)
{
    return pump.modeOptions & ModeOption::V34_AUX_CHANNEL && pump.callFunction & CallFunction::V34_AUX_FRAMING;
}

bool BothHave(const V34DataPumpState& pump, uint16_t flag)
{
    return pump.localMp.Has(flag) && pump.remoteMp.Has(flag);
}

bool Asymmetric(const V34DataPumpState& pump)
{
    return pump.localMp.Asymmetric() && pump.remoteMp.Asymmetric();
}

V34DataFormat AgreedFormat(const V34DataPumpState& pump, const V34Mp& receiversMp, int rateIndex)
{
    using namespace V34ReceiverOption;
    V34DataFormat format = receiversMp.Format(pump.symbolRateIndex, rateIndex);
    format.auxChannel = BothHave(pump, MpField::AUX_CHANNEL);
    format.gainSelect =
        format.auxChannel && pump.receiverOptions & (pump.seamlessRateChange ? SEAMLESS_AUX_GAINS : AUX_GAINS);
    return format;
}

/// 2400 bit/s or else 4800, where the symbol rate and both modems have it.
int EchoOffRate(const V34DataPumpState& pump)
{
    if (V34CommonRate(pump, 1) == 1)
        return 1;
    return pump.symbolRateIndex == SYMBOL_RATE_3000 ? 0 : V34CommonRate(pump, 2);
}

void StartEncoder(V34DataPumpState& pump, const V34DataFormat& format, bool auxFraming)
{
    V34SetDataBitHandler(pump.tx);
    V34TxSetupDataFrame(pump.tx.encoder, pump.role, format);
    DpReportTrainingData(Training::ENCODER_PARAMETERS, &pump.tx.encoder.frame);
    V34TxResetBitSource(pump.tx.bits);
    V34TxSelectDataSource(pump.tx.bits, auxFraming);
}

/// What the SNR grants, with the boldness that the controller asks for.
int WantedRate(const V34DataPumpState& pump)
{
    return V34AttainableRate(pump, pump.snrAdjust + (pump.snrAdjust >> 1));
}

} // namespace

int V34AttainableRate(const V34DataPumpState& pump, int margin)
{
    using namespace ModeOption;
    const int rate = V34LookupRateBySnr(V34RxGetSnr(pump.rx) - V34RxTailPenalty(pump.rx) + margin, pump.symbolRateIndex,
                                        WantsNonlinear(pump), static_cast<int>(V34_TRELLIS.Of(pump.modeOptions)),
                                        pump.modeOptions & V34_AUX_CHANNEL, pump.modeOptions & V34_SHAPING,
                                        pump.modeOptions & V34_PRECODING);
    const int ceiling = pump.supervision.tailCeiling;
    return ceiling ? std::min(rate, ceiling) : rate;
}

bool V34CheckSymbolRateCarries(V34DataPumpState& pump)
{
    // 2400 bit/s is only to be had at 2400 baud: an MP that offered it would leave both modems without a rate, and
    // the call would be cleared down. Phase 2 may well find a symbol rate that the line still carries.
    const int wanted = WantedRate(pump);
    if (pump.cleardownRequest || pump.echoOffMode != pump.echoOffPending || wanted == 0 ||
        V34RateOffered(pump.symbolRateIndex, wanted, false, false))
        return true;
    V34RaiseRetrain(pump, Exception::CALL_RETRAIN, Exception::ANSWER_RETRAIN);
    return false;
}

int V34ComputeRateCapability(V34DataPumpState& pump)
{
    const bool points1664 = pump.modeOptions & ModeOption::CONSTELLATION_1664;
    pump.maxOfferedRate = HighestRate(pump.localRateMask, RATE_LIMITS[points1664][pump.symbolRateIndex]);
    const bool resting = pump.echoOffMode != pump.echoOffPending;
    int wanted = resting ? pump.echoOffRate : WantedRate(pump);
    // A fallback renegotiates because the rate failed; the training that follows it may read the line a decibel
    // better than the data did, and must not take that as leave to go higher.
    if (pump.supervision.fallbackCeiling)
        wanted = std::min(wanted, pump.supervision.fallbackCeiling);
    const int maxRx = HighestRate(pump.localRateMask, std::min(wanted, pump.maxOfferedRate));
    pump.cleardownRequest |= maxRx == 0;
    return pump.cleardownRequest ? 0 : maxRx;
}

void V34BuildMp(V34DataPumpState& pump)
{
    using namespace ModeOption;
    const int maxRx = V34ComputeRateCapability(pump);
    const int maxTx = maxRx ? pump.maxOfferedRate : 0;
    const auto flag = [](bool set, uint16_t bit) { return set ? bit : 0u; };

    V34Mp& mp = pump.localMp = {};
    mp.words[0] =
        static_cast<uint16_t>(MpField::CALL_TO_ANSWER_RATE.Placed(pump.Calling() ? maxTx : maxRx) |
                              MpField::ANSWER_TO_CALL_RATE.Placed(pump.Calling() ? maxRx : maxTx) |
                              MpField::TRELLIS.Placed(V34_TRELLIS.Of(pump.modeOptions)) |
                              flag(pump.modeOptions & V34_AUX_CHANNEL, MpField::AUX_CHANNEL) |
                              flag(WantsNonlinear(pump) && pump.trainingRecord->probeDone, MpField::NONLINEAR) |
                              flag(pump.modeOptions & V34_SHAPING, MpField::SHAPING));
    mp.words[V34Mp::RATES_WORD] = static_cast<uint16_t>(V34Mp::RATES.Placed(pump.localRateMask / V34RateBit(1)) |
                                                        flag(pump.modeOptions & V34_ASYMMETRIC, V34Mp::ASYMMETRIC));
    mp.words.back() = static_cast<uint16_t>(
        flag(WantsAuxFraming(pump), V34Mp::AUX_FRAMING) |
        flag(WantsAuxFraming(pump) && pump.callFunction & CallFunction::V34_SEAMLESS, V34Mp::SEAMLESS));

    const V34NoisePredictor& predictor = pump.rx.predictor;
    const bool precode =
        pump.modeOptions & V34_PRECODING && maxRx < PRECODED_RATES && predictor.level < pump.rx.errorLevel;
    mp.SetPrecoding(precode ? predictor.taps : V34Precoding{});

    // Precoded and then stretched, the rare outer points of these small constellations would overload the far codec.
    if (precode)
        mp.words[0] &= ~MpField::NONLINEAR;
}

void V34AgreeExtensions(V34DataPumpState& pump)
{
    const auto bothExtend = [&](uint16_t flag) {
        return pump.localMp.HasExtension(flag) && pump.remoteMp.HasExtension(flag);
    };
    pump.framingOption = BothHave(pump, MpField::AUX_CHANNEL) && bothExtend(V34Mp::AUX_FRAMING);
    pump.seamlessRateChange = pump.framingOption && Asymmetric(pump) && bothExtend(V34Mp::SEAMLESS);
    DpReportMeasurement(Measurement::SEAMLESS_RATE_CHANGE, pump.seamlessRateChange);
}

void V34SelectDataRates(V34DataPumpState& pump, int remoteCallToAnswer, int remoteAnswerToCall)
{
    const bool calling = pump.Calling();
    const int maxLocalRx = pump.localMp.Get(calling ? MpField::ANSWER_TO_CALL_RATE : MpField::CALL_TO_ANSWER_RATE);
    const int maxLocalTx = pump.localMp.Get(calling ? MpField::CALL_TO_ANSWER_RATE : MpField::ANSWER_TO_CALL_RATE);
    pump.maxRemoteRx = calling ? remoteCallToAnswer : remoteAnswerToCall;
    pump.maxRemoteTx = calling ? remoteAnswerToCall : remoteCallToAnswer;
    DpSendTrainingEvent(Training::MAX_LOCAL_RX_RATE, maxLocalRx);
    DpSendTrainingEvent(Training::MAX_LOCAL_TX_RATE, maxLocalTx);
    DpSendTrainingEvent(Training::MAX_REMOTE_RX_RATE, pump.maxRemoteRx);
    DpSendTrainingEvent(Training::MAX_REMOTE_TX_RATE, pump.maxRemoteTx);

    pump.rxRateIndex = std::min(pump.maxRemoteTx, maxLocalRx);
    pump.txRateIndex = std::min(pump.maxRemoteRx, maxLocalTx);
    if (!Asymmetric(pump))
        pump.rxRateIndex = pump.txRateIndex = std::min(pump.rxRateIndex, pump.txRateIndex);
}

int V34CommonRate(const V34DataPumpState& pump, int rateIndex)
{
    const int highest = std::min<int>(rateIndex, RATE_LIMITS[true][pump.symbolRateIndex]);
    const int common = HighestRate(pump.localRateMask & pump.remoteMp.Rates(), highest);
    return V34RateOffered(pump.symbolRateIndex, common, false, false) ? common : 0;
}

bool V34CheckCleardownMp(V34DataPumpState& pump)
{
    const bool remote = V34AsksCleardown(pump.remoteMp);
    if (!remote && pump.rxRateIndex != 0 && pump.txRateIndex != 0)
        return false;
    V34Cleardown(pump, remote ? Status::REMOTE_CLEARDOWN : Status::CLEARDOWN);
    return true;
}

bool V34StartRxDataMode(V34DataPumpState& pump)
{
    pump.echoOffRate = EchoOffRate(pump);
    pump.rxRateIndex = V34CommonRate(pump, pump.rxRateIndex);
    if (pump.rxRateIndex == 0) {
        V34Cleardown(pump, Status::CLEARDOWN);
        return false;
    }
    pump.supervision.fallbackCeiling = 0;
    DpSendEvent(Status::RX_DATA_MODE, pump.echoOffMode);
    DpSendEvent(Status::RX_RATE, V34RateBit(pump.rxRateIndex));

    pump.use16PointTrn = false;
    V34RxUseDataDecoder(pump.rx, AgreedFormat(pump, pump.localMp, pump.rxRateIndex), pump.snrAdjust, pump.bitsAfterE);
    DpReportTrainingData(Training::DECODER_PARAMETERS, &pump.rx.decoder.frame);
    V34RxResetBitSink(pump.rx.bits);
    V34RxSelectFramedDataSink(pump.rx.bits, pump.framingOption);
    return true;
}

void V34StartTxDataMode(V34DataPumpState& pump)
{
    pump.txRateIndex = V34CommonRate(pump, pump.txRateIndex);
    if (pump.txRateIndex == 0)
        return V34Cleardown(pump, Status::CLEARDOWN);
    pump.remoteWants16Point = false;
    DpSendTrainingEvent(Training::PHASE4_FINISHED);
    DpSendEvent(Status::TX_DATA_MODE, pump.echoOffMode);
    DpSendEvent(Status::TX_RATE, V34RateBit(pump.txRateIndex));
    StartEncoder(pump, AgreedFormat(pump, pump.remoteMp, pump.txRateIndex), pump.framingOption);
}

void V34StartUntrainedData(V34DataPumpState& pump)
{
    using namespace ModeOption;
    const bool aux = pump.modeOptions & V34_AUX_CHANNEL;
    const int highest = RATE_LIMITS[true][pump.symbolRateIndex];
    int rate = 1;
    while (rate < highest &&
           !(pump.localRateMask & V34RateBit(rate) && V34RateOffered(pump.symbolRateIndex, rate, aux, true)))
        ++rate;
    pump.txRateIndex = rate;
    StartEncoder(pump,
                 {.symbolRateIndex = pump.symbolRateIndex,
                  .rateIndex = rate,
                  .trellis = static_cast<V34Trellis>(V34_TRELLIS.Of(pump.modeOptions)),
                  .nonlinear = WantsNonlinear(pump),
                  .auxChannel = aux,
                  .gainSelect = aux,
                  .shaping = (pump.modeOptions & V34_SHAPING) != 0},
                 WantsAuxFraming(pump));
}

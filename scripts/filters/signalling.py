"""The filters of the FSK modem, the V.8 tone detectors and the automode monitor. All run at 7200 Hz."""
import numpy as np

from header import Header, quantise

RATE = 7200


def shape(taps, aims, rest=0.0, rest_weight=1.0):
    """The symmetric filter that comes closest, in least squares, to its aims and to the gain `rest` elsewhere.

    An aim is (Hz, gain) for a tone, which is met almost exactly, or (low Hz, high Hz, gain, weight) for a band.
    """
    hertz = np.arange(0.0, RATE / 2, 5)
    gain, weight = np.full_like(hertz, rest), np.full_like(hertz, rest_weight)
    for aim in aims:
        low, high, wanted, importance = aim if len(aim) == 4 else (aim[0], aim[0], aim[1], 300)
        inside = (hertz >= low) & (hertz <= high)
        gain[inside], weight[inside] = wanted, importance
    basis = 2 * np.cos(2 * np.pi * np.outer(hertz, np.arange(taps // 2) + 0.5) / RATE)
    half = np.linalg.lstsq(basis * weight[:, None], gain * weight, rcond=None)[0]
    return np.concatenate([half[::-1], half])


def tones(gain, *frequencies):
    return [(hertz, gain) for hertz in frequencies]


def fsk():
    # The modulator's carrier peaks at 4096; the line gets the level of ANSam.
    level = 9703 / 4096
    # Keeps the carrier thresholds between V.21's limits of -43 and -48 dBm, over the resampler's 1 dB of ripple.
    sensitivity = 3.65

    def transmit(low, high, skirt, *other_channel):
        aims = [(low - 3 * skirt, high + 3 * skirt, 0, 0), (low - skirt, high + skirt, level, 1)]
        return quantise(shape(32, aims + [(*other_channel, 0, 20)] + tones(level, low, high)), 15)

    def receive(passband, stopband):
        aims = [(0, stopband, 0, 0.02), (0, passband, sensitivity, 1), (stopband, RATE / 2, 0, 30)]
        return quantise(shape(64, aims + tones(sensitivity, passband * 2 // 15 * 5)), 14)

    header = Header("src/signal/fsk/fsk_filters.h", "The FSK modem's transmit (Q15) and receive (Q14) filters.")
    for name, taps, aim in [
        ("TX_V21_LOW", transmit(980, 1180, 80, 1550, 1950), "Passes 980 and 1180 Hz and keeps out of channel 2."),
        ("TX_V21_HIGH", transmit(1650, 1850, 80, 880, 1280), "Passes 1650 and 1850 Hz and keeps out of channel 1."),
        ("TX_BELL103_LOW", transmit(1070, 1270, 120, 1850, 2400), "Passes 1070 and 1270 Hz."),
        ("TX_BELL103_HIGH", transmit(2025, 2225, 120, 900, 1450), "Passes 2025 and 2225 Hz."),
        ("TX_75", transmit(390, 450, 60, 900, 2500), "Passes V.23's backward channel."),
        ("TX_1200", transmit(1200, 2200, 300, 300, 540), "Passes 1200 bit/s and keeps out of the backward channel."),
        ("RX_300", receive(150, 450), "Passes 300 bit/s; the nearest tone of our own channel is 570 Hz away."),
        ("RX_75", receive(50, 350), "Passes 75 bit/s and stops our own forward channel."),
        ("RX_1200", receive(750, 1150), "Passes V.23's forward channel; our own backward channel is 1250 Hz away."),
        ("RX_CALLER_ID", receive(900, 1300), "Passes the wider shift of caller ID."),
    ]:
        header.table(f"FSK_{name}", taps, aim)
    return header


def v8():
    # The detector's first difference gains 1.59 at 2100 Hz; with this it hears a tone from about -53 dBm.
    gain = 0.5 / (2 * np.sin(np.pi * 2100 / RATE))
    own_ci = (850, 1300, 0, 30)
    header = Header("src/signal/v8/v8_filters.h", "The filters of V.8's tone detectors, in Q15.")
    for name, aims, aim in [
        ("ANSWER_NARROW", [own_ci, (2100, gain)], "The narrowest filter for 2100 Hz."),
        ("ANSWER_WIDE", [own_ci, (1600, 2900, gain, 1), (2100, gain)], "1600 to 2900 Hz, without our own CI."),
        ("TONEQ", [(2000, 2200, 0, 30), (980, 1)], "The narrowest filter for 980 Hz that stops our own ANSam."),
    ]:
        header.table(f"V8_{name}_FILTER", quantise(shape(32, aims), 15), aim)
    return header


def automode():
    # A band counts with a quarter of the line's power, that is from a gain of 0.5. At this gain a tone in the band
    # counts, while a modulated signal that merely covers the band does not.
    narrow = 0.7
    header = Header("src/signal/framework/automode_filters.h", "The automode monitor's filters, in Q15.")
    for name, aims, aim in [
        ("V23_BACKWARD", tones(narrow, 390, 450), "390 Hz, the mark of V.23's backward channel."),
        ("V21_LOW", [(980, narrow), (1270, 0)], "980 Hz, but not Bell 103's mark."),
        ("V22_LOW", [(1150, 1550, 1, 2), (980, 0.3), (1070, 0.65), (1800, 0)], "1070 to 1550 Hz: V.22 and Bell 103."),
        ("BELL103_LOW", [(1270, narrow), (980, 0)], "1270 Hz, but not V.21's mark."),
        ("V32_AA", [(1800, narrow)], "1800 Hz."),
        ("V32_AC", tones(narrow, 600, 3000), "The two lines of V.32's AC, 600 and 3000 Hz."),
        ("V23_FORWARD", [(1300, narrow)], "1300 Hz."),
        ("V21_HIGH", [(1650, narrow), (1850, 0)], "1650 Hz, and little of V.32's carrier."),
        ("ANSWER_TONE", [(2100, narrow), (2235, 0.15)], "2100 Hz, but neither 2225 nor 2250 Hz."),
        ("BELL103_HIGH", [(2225, narrow), (2100, 0.25)], "2225 Hz, but not the answer tone."),
        (
            "V22_HIGH",
            [(2100, 0), (2250, 0.42), (2850, 2.2), (3000, 0.4)],
            "V.22's unscrambled ones. Their strong line, 2250 Hz, is too near 2225 Hz to tell by itself, so the weak "
            "one at 2850 Hz is amplified to decide.",
        ),
    ]:
        header.table(f"BAND_{name}", quantise(shape(32, aims), 15), aim)

    def stop(low, high):
        return [(low - 150, high + 150, 0, 0.1), (low, high, 0, 10)]

    for name, aims, aim in [
        ("ANSWER_TONE", stop(2070, 2130), "the answer tone"),
        ("V8_CALLING", tones(0, 980, 1180) + [(1300, 0.6)], "CI"),
        ("V32_CALLING", [(1800, 0), (1650, 0.75), (2100, 1)], "AA"),
        ("V32_ANSWERING", tones(0, 600, 3000), "AC"),
        ("V22_CALLING", stop(850, 1550), "the low channel of V.22 or Bell 103"),
        ("V22_ANSWERING", stop(1950, 2900), "the high channel of V.22 or Bell 103"),
        ("V21_CALLING", stop(930, 1230), "V.21's channel 1"),
        ("V21_ANSWERING", stop(1600, 1900), "V.21's channel 2"),
        ("V23_CALLING", stop(360, 480), "V.23's backward channel"),
        ("V23_ANSWERING", stop(1000, 2400), "V.23's forward channel"),
    ]:
        taps = shape(32, [(3300, RATE / 2, 0, 0.3)] + aims, rest=1)
        header.table(f"PROBE_{name}", quantise(taps, 15), f"Passes all but the echo of {aim}.")
    return header


def design():
    return [fsk(), v8(), automode()]

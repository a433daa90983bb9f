"""V.34 phase 2: the resamplers between the codec's 8000 Hz and its own 9600 Hz, and the probing receiver's filter.

Whatever these leave of an image is not periodic with the probing signal, so the analysis would count it as line noise.
"""
import numpy as np
from scipy import signal

from header import Header, quantise

TOP_TONE = 3750
TAPS = 16


def polyphase(rows, stop):
    """Row p of a least-squares low-pass at 48 kHz interpolates p / rows of a sample after the eighth of 16 inputs."""
    pulse = signal.firls(TAPS * rows - 1, [0, TOP_TONE, stop, 24000], [1, 1, 0, 0], weight=[1, 1000], fs=48000)
    table = np.append(0, pulse).reshape(TAPS, rows).T[:, ::-1]
    return quantise(table / table.sum(axis=1, keepdims=True), 14)


def probe_filter(taps=48, rate=9600):
    """Keeps the tones' positive frequencies. Above 4200 Hz lie the images that the short resampler lets through."""
    bands = [(150, TOP_TONE, 1, 1), (4220, 4800, 0, 30), (-4800, -900, 0, 30), (-900, -300, 0, 3)]
    rows, wanted = [], []
    for low, high, gain, weight in bands:
        hertz = np.arange(low, high + 1, 10)
        rows.append(weight * np.exp(2j * np.pi * np.outer(hertz, np.arange(taps) - (taps - 1) / 2) / rate))
        wanted.append(np.full(len(hertz), weight * gain))
    return quantise(np.linalg.lstsq(np.vstack(rows), np.concatenate(wanted), rcond=None)[0], 15)


def design():
    return (
        Header("src/pumps/v34/phase2/filters.h", "The designed filters of V.34 phase 2.")
        .table("PHASE2_RX_RESAMPLER", polyphase(6, 5400).ravel(),
               "8000 to 9600 Hz: 6 rows of 16 taps, Q14. Flat to 3750 Hz, stopping from 5400 Hz.")
        .table("PHASE2_TX_RESAMPLER", polyphase(5, 5750).ravel(),
               "9600 to 8000 Hz: 5 rows of 16 taps, Q14. Flat to 3750 Hz, stopping from 5750 Hz.")
        .table("PROBE_BAND_FILTER", probe_filter(),
               "Q15, at 9600 Hz: passes 150 to 3750 Hz at unity gain and stops the negative frequencies.")
    )

"""The V.34 data pump: transmit pulses, pre-emphasis filters, the receive interpolator and the Hilbert transformer.

The modulator centres its output on 2000 Hz whatever the carrier. So each pulse is wide enough for both carriers of
its symbol rate, and the pre-emphasis filter behind it cuts the band down to the one in use.
"""
import numpy as np
from scipy import signal

from header import Header, quantise

RATE = 8000
CENTRE = RATE / 4
PULSE_SYMBOLS = 16
HALF_FILTER = 16
LINE_RMS = 6900  # that of the probing signal L2
SYMBOL_RMS = 8192
BYTE_GAIN = 10 ** (24 / 160) * 4096 / 32 / 2**14  # what the transmitter multiplies a filter byte by
GRID = np.arange(5.0, RATE / 2, 10)

# name, samples per symbol as a fraction, carriers as fractions of the symbol rate, the tap sum of one phase
SYMBOL_RATES = [
    ("2400", 10, 3, (2 / 3, 3 / 4), 15400),
    ("2743", 35, 12, (3 / 5, 2 / 3), 17200),
    ("2800", 20, 7, (3 / 5, 2 / 3), 17200),
    ("3000", 8, 3, (3 / 5, 2 / 3), 17200),
    ("3200", 5, 2, (4 / 7, 3 / 5), 17200),
    ("3429", 7, 3, (4 / 7, 4 / 7), 17900),
]
# The symbol rate and carrier of each distinct table. 2743 baud borrows those of 2800.
FILTER_TABLES = [(0, 0), (0, 1), (2, 0), (2, 1), (3, 0), (3, 1), (4, 0), (4, 1), (5, 0)]
FIXED_FILTERS = {
    (0, 0, 0): [-2, -1, -3, -2, -3, -6, 0, -5, -4, 7, -8, 12, 19, -2, 88, 87],
    (5, 0, 0): [5, 0, 4, 0, 6, 0, 8, 1, 11, 3, 15, 7, 22, 18, 45, 113],
}


def baud_of(index):
    _, p, q, _, _ = SYMBOL_RATES[index]
    return RATE * q / p


def root_cosine(offset, half_width, skirt):
    """1 within half_width - skirt of the centre, 0 beyond half_width + skirt, half power between them."""
    return np.cos(np.pi / 4 * (1 + np.clip((np.abs(offset) - half_width) / skirt, -1, 1)))


def pulse_times(index):
    """Row r, tap k: the time in symbols from symbol k to an output r / p of a symbol after symbol 7."""
    p = SYMBOL_RATES[index][1]
    return np.arange(p)[:, None] / p + PULSE_SYMBOLS / 2 - 1 - np.arange(PULSE_SYMBOLS)


def pulse(index):
    _, _, _, carriers, tap_sum = SYMBOL_RATES[index]
    baud = baud_of(index)
    reach = baud / 2 + max(abs(carrier * baud - CENTRE) for carrier in carriers)
    half_width = min(reach + 150, CENTRE - 200)  # nothing may fold about 0 or 4000 Hz
    f = np.arange(-CENTRE - 200, CENTRE + 200, 2.0)
    t = pulse_times(index)
    taps = np.cos(2 * np.pi * t[..., None] * f / baud) @ root_cosine(f, half_width, 200)
    taps *= np.i0(3 * np.sqrt(np.clip(1 - (2 * t / PULSE_SYMBOLS) ** 2, 0, 1))) * (np.abs(t) < PULSE_SYMBOLS / 2)
    return quantise(taps * tap_sum / taps.sum(axis=1).mean(), 0)


def pulse_response(index):
    t = pulse_times(index).ravel()
    taps = pulse(index).ravel() / 2**15 / SYMBOL_RATES[index][1]
    return np.cos(2 * np.pi * np.outer(GRID - CENTRE, t) / baud_of(index)) @ taps


def pre_emphasis_db(number, f):
    """V.34 clause 5.4, with f in units of the symbol rate."""
    if number <= 5:
        return 2 * number * f
    return (number - 5) * np.interp(f, [0.6, 0.8, 1.2, 2], [0, 0.5, 1.5, 3.5])


def filter_basis():
    return 2 * np.sin(2 * np.pi * np.outer(GRID, HALF_FILTER - 0.5 - np.arange(HALF_FILTER)) / RATE)


def line_rms(index, half):
    spectrum = pulse_response(index) * (filter_basis() @ half) * BYTE_GAIN
    return SYMBOL_RMS * np.sqrt((spectrum**2).sum() * (GRID[1] - GRID[0]) / baud_of(index) / 2)


def pre_emphasis(index, high, number):
    if (index, high, number) in FIXED_FILTERS:
        return np.array(FIXED_FILTERS[index, high, number])
    baud = baud_of(index)
    offset = GRID - SYMBOL_RATES[index][3][high] * baud
    wanted = root_cosine(offset, baud / 2, 250) * 10 ** (pre_emphasis_db(number, GRID / baud) / 20)
    basis = filter_basis() * pulse_response(index)[:, None]
    half = np.linalg.solve(basis.T @ basis + 0.05 * np.eye(HALF_FILTER), basis.T @ wanted)
    return quantise(half * min(LINE_RMS / line_rms(index, half), 127 / np.abs(half).max()), 0, bits=8)


def interpolator(phases, taps):
    t = np.arange(phases)[:, None] / phases + taps / 2 - 1 - np.arange(taps)
    rows = np.sinc(t) * np.i0(6 * np.sqrt(np.clip(1 - (2 * t / taps) ** 2, 0, 1)))
    return quantise(rows / rows.sum(axis=1, keepdims=True), 14)


def design():
    transmit = Header("src/pumps/v34/datapump/transmit_filters.h", "The V.34 transmitter's pulses and filters.")
    for index, (name, p, *_) in enumerate(SYMBOL_RATES):
        transmit.table(f"V34_PULSE_{name}", pulse(index).ravel(), f"{p} phases of 16 taps, Q15.")
    filters = [[pre_emphasis(index, high, number) for number in range(11)] for index, high in FILTER_TABLES]
    transmit.table(
        "V34_PRE_EMPHASIS", filters,
        "The first halves of antisymmetric filters. Behind its pulse, each gives a root-raised-cosine band about the "
        "carrier, tilted as its pre-emphasis index asks.", "int8_t")

    receive = Header("src/pumps/v34/receive/receive_filters.h", "The V.34 receiver's fixed filters.")
    receive.table("V34_INTERPOLATOR", interpolator(256, 24).ravel(),
                  "256 phases of 24 taps, Q14. So many phases keep the timing jitter 54 dB down.")
    hilbert = signal.remez(63, [170, 3830], [1], type="hilbert", fs=RATE)
    receive.table("V34_HILBERT", quantise(np.append(hilbert, 0), 15),
                  "Turns a cosine of 170 to 3830 Hz at tap 31 into the sine, Q15.")
    return [transmit, receive]

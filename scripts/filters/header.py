"""What the filter designs share: rounding to fixed point, and writing a header of constexpr tables."""
import pathlib
import subprocess
import textwrap

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]


def quantise(values, fraction_bits, bits=16):
    """Rounds real or complex values to fixed point, refusing any that do not fit."""
    scaled = np.round(np.asarray(values) * 2.0**fraction_bits)
    peak = max(np.abs(scaled.real).max(), np.abs(scaled.imag).max())
    if peak >= 2 ** (bits - 1):
        raise ValueError(f"{peak:.0f} does not fit {bits} bits")
    return scaled if np.iscomplexobj(scaled) else scaled.astype(int)


def _braces(value):
    if isinstance(value, (list, tuple, np.ndarray)):
        return "{" + ", ".join(map(_braces, value)) + "}"
    if np.iscomplexobj(value):
        return _braces((value.real, value.imag))
    return str(int(value))


class Header:
    """A generated header: Header("src/signal/fsk/fsk_filters.h", "The FSK modem's filters.").table(...)."""

    def __init__(self, path, summary, includes=("signal/dsp/fixed_point.h",)):
        self.path, self.summary, self.includes, self.items = path, summary, includes, []

    def define(self, declaration, value, aim):
        """Adds `inline constexpr declaration = value;`, nested lists becoming nested braces."""
        comment = "".join(f"/// {line}\n" for line in textwrap.wrap(aim, 116))
        self.items.append(f"{comment}inline constexpr {declaration} = {_braces(value)};\n")
        return self

    def table(self, name, values, aim, element=None):
        """Adds an array of any rank. Elements are int16_t, or Complex16 for complex values, unless named."""
        values = np.asarray(values)
        element = element or ("Complex16" if np.iscomplexobj(values) else "int16_t")
        return self.define(f"{element} {name}" + "".join(f"[{size}]" for size in values.shape), values, aim)

    def write(self, area):
        path = ROOT / self.path
        includes = "".join(f'#include "{name}"\n' for name in self.includes)
        path.write_text(
            f"// {self.summary}\n// Written by scripts/design-filters from scripts/filters/{area}.py; do not edit.\n"
            f"#pragma once\n\n{includes}\n" + "\n".join(self.items)
        )
        subprocess.run(["clang-format", "-i", path], check=True)
        return self.path

"""Reads a click track that SDL's disk driver wrote (16-bit stereo at 44 100 Hz,
both channels the same mono signal) and finds its clicks: where each starts, and
whether it is accented (the accented click peaks at about twice the others)."""
import array

RATE = 44100
# A click lasts 20 ms.
CLICK = RATE // 50


def read_mono(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    return samples[0::2]


def clicks(mono, gap=200):
    """Each click as (first non-zero sample, peak magnitude). Between clicks the
    track is digital silence; a click is a run of sound separated from the next
    by at least `gap` zero samples."""
    found = []
    start = None
    peak = 0
    zeros = 0
    for i, s in enumerate(mono):
        if s:
            if start is None:
                start, peak = i, 0
            peak = max(peak, abs(s))
            zeros = 0
        elif start is not None:
            zeros += 1
            if zeros >= gap:
                found.append((start, peak))
                start = None
    if start is not None:
        found.append((start, peak))
    return found


def accents(found):
    """Marks each click accented (True) or not, by its peak against the loudest."""
    if not found:
        return []
    loudest = max(p for _, p in found)
    return [p > 0.75 * loudest for _, p in found]


def beat_start(k, bpm):
    """Start of beat k after a restart, in samples: the component's exact grid."""
    return k * RATE * 60 // bpm

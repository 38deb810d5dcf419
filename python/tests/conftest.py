"""What the module's tests share: the built tool, and WAV files read and
written without the module, so that its results are checked against
independent bytes."""

import os
import struct
import subprocess
import wave

import numpy as np
import pytest


@pytest.fixture(scope="session")
def tool():
    """The built vantorel-tilt the module is compared with."""
    path = os.environ.get("VANTOREL_TILT")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("VANTOREL_TILT does not name the built tool")
    return path


def run_tool(tool, *args, check=True):
    result = subprocess.run([tool, *map(str, args)], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"vantorel-tilt {' '.join(map(str, args))} failed ({result.returncode}): {result.stderr}")
    return result


def write_wav16(path, audio, rate):
    """channels x frames (or 1-D) floats in -1..1 as 16-bit PCM; returns the
    float32 samples a reader of the file gets (the 16-bit values / 32768)."""
    audio = np.atleast_2d(np.asarray(audio, dtype=np.float64))
    pcm = np.clip(np.round(audio * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as file:
        file.setnchannels(pcm.shape[0])
        file.setsampwidth(2)
        file.setframerate(int(rate))
        file.writeframes(pcm.T.tobytes())
    return (pcm.astype(np.float32) / np.float32(32768.0))


def read_float_wav(path):
    """A 32-bit float WAV as channels x frames float32, and its rate."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a RIFF WAVE file"
    position, channels, rate, samples = 12, None, None, None
    while position + 8 <= len(data):
        kind, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            assert bits == 32 and tag in (3, 0xFFFE), f"not 32-bit float (tag {tag}, {bits} bits)"
        elif kind == b"data":
            samples = np.frombuffer(body, dtype="<f4")
        position += 8 + size + (size & 1)
    return samples.reshape(-1, channels).T.copy(), rate


def material(rate, seconds, channels=2, seed=1):
    """Music-like test material: decaying noise bursts with sharp attacks over
    a low tone, quiet stretches between them, and a little top-octave air."""
    rng = np.random.default_rng(seed)
    frames = int(rate * seconds)
    t = np.arange(frames) / rate
    out = np.zeros((channels, frames))
    for c in range(channels):
        signal = 0.2 * np.sin(2 * np.pi * (110.0 + 3 * c) * t)
        for start in rng.uniform(0, seconds * 0.9, size=max(2, int(seconds * 4))):
            onset = int(start * rate)
            length = min(frames - onset, int(0.25 * rate))
            burst = rng.standard_normal(length) * np.exp(-np.arange(length) / (0.03 * rate))
            signal[onset:onset + length] += 0.4 * burst
        signal += 0.01 * rng.standard_normal(frames)
        out[c] = signal
    return np.clip(out, -0.99, 0.99)

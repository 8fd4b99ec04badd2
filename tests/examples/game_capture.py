#!/usr/bin/python3
"""Reads the sound the example game played (a WAV written by ALSA's file plugin) and says what
is in it, one key=value a line for the test to check:

  seconds        length of the capture
  shot_frames    short frames holding the shot effect: a sharp peak between 1.65 and 2.65 kHz
                 (the music has nothing above 900 Hz, the rumble of a blast no sharp peak)
  intro_spans    separate stretches holding the intro's A5 (880 Hz), heard once per start of
                 the music: 1 when the music loops back to LOOPSTART, not to its beginning
  bass_first, bass_last   the first and last time (s) of the loop's A2 (110 Hz) bass
  music_seconds  bass_last - bass_first: over 6 s (the whole track) only when it looped

A process stopped mid-play leaves the header's sizes at 0 with the data complete, so the data
is read to the end of the file whatever the header says."""
import struct
import sys

import numpy as np


def read_capture(path):
    data = open(path, "rb").read()
    pos, channels, rate, bits, samples = 12, 2, 48000, 16, b""
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if tag == b"fmt ":
            channels, rate = struct.unpack("<HI", data[pos + 10:pos + 16])
            bits = struct.unpack("<H", data[pos + 22:pos + 24])[0]
        if tag == b"data":
            samples = data[pos + 8:]
            break
        pos += 8 + size + (size & 1)
    if bits != 16:
        sys.exit("capture: %d-bit samples, not 16" % bits)
    pcm = np.frombuffer(samples[:len(samples) // (2 * channels) * 2 * channels], dtype="<i2")
    return pcm.reshape(-1, channels).mean(axis=1) / 32768.0, rate


def peaks(signal, rate, size, low, high):
    """For each frame of `size` (hop size/2): the sine amplitude of the strongest bin in
    [low, high] Hz and how far it stands above the median bin of that band."""
    window = np.hanning(size)
    hop = size // 2
    count = max(0, (len(signal) - size) // hop + 1)
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    band = (freqs >= low) & (freqs <= high)
    amps, sharp = np.zeros(count), np.zeros(count)
    for i in range(count):
        spectrum = np.abs(np.fft.rfft(signal[i * hop:i * hop + size] * window))[band]
        amps[i] = 2 * spectrum.max() / window.sum()
        sharp[i] = spectrum.max() / (np.median(spectrum) + 1e-12)
    return amps, sharp, hop / rate


def spans(times, gap):
    out = []
    for t in times:
        if out and t - out[-1][1] <= gap:
            out[-1][1] = t
        else:
            out.append([t, t])
    return out


def main():
    signal, rate = read_capture(sys.argv[1])
    print("seconds=%.2f" % (len(signal) / rate))

    amps, sharp, step = peaks(signal, rate, 1024, 1650, 2650)
    print("shot_frames=%d" % int(np.sum((amps > 0.03) & (sharp > 8))))

    amps, sharp, step = peaks(signal, rate, 8192, 860, 900)
    wide_amps, wide_sharp, _ = peaks(signal, rate, 8192, 700, 1100)
    intro = [i * step for i in range(len(amps)) if amps[i] > 0.03 and wide_sharp[i] > 8]
    print("intro_spans=%d" % len(spans(intro, 1.0)))

    amps, sharp, step = peaks(signal, rate, 8192, 100, 120)
    wide_amps, wide_sharp, _ = peaks(signal, rate, 8192, 60, 200)
    bass = [i * step for i in range(len(amps)) if amps[i] > 0.03 and abs(wide_amps[i] - amps[i]) < 1e-9 and wide_sharp[i] > 4]
    first, last = (bass[0], bass[-1]) if bass else (0.0, 0.0)
    print("bass_first=%.2f\nbass_last=%.2f\nmusic_seconds=%.2f" % (first, last, last - first))


if __name__ == "__main__":
    main()

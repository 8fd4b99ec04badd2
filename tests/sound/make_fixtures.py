#!/usr/bin/python3
"""Writes the sound tests' fixtures into the folder given: tone440.wav (0.5 s of 440 Hz at half
scale, 16-bit stereo 44.1 kHz), data/tone660.ogg (1 s of 660 Hz, stereo) and loop.ogg (441 Hz,
a whole number of periods in the loop range, with LOOPSTART/LOOPLENGTH comments, and a 300 Hz
tail past the loop end that a correct loop never plays). The Ogg files come from oggenc.
With "bench" after the folder it writes the benchmark's music.ogg instead."""
import os, subprocess, sys, wave
import numpy as np

RATE = 44100
LOOP_START, LOOP_LENGTH = 11000, 22000


def write_wav(path, signal):
    pcm = np.clip(np.round(signal * 32767), -32768, 32767).astype('<i2')
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.repeat(pcm[:, None], 2, axis=1).tobytes())


def tone(freq, frames, amplitude=0.5):
    return amplitude * np.sin(2 * np.pi * freq * np.arange(frames) / RATE)


def ogg(wav, out, comments=()):
    args = ['oggenc', '-Q', '-q', '6', '-o', out]
    for c in comments:
        args += ['-c', c]
    subprocess.run(args + [wav], check=True)


def bench(folder):
    """music.ogg: 30 s of stereo 44.1 kHz with the busy spectrum of music (a chord with vibrato
    and noise), for the sound benchmark."""
    t = np.arange(30 * RATE) / RATE
    chord = sum(0.12 * np.sin(2 * np.pi * f * t + 3 * np.sin(2 * np.pi * 5 * t)) for f in (220, 277.2, 329.6, 440, 554.4))
    noise = np.random.default_rng(1).normal(0, 0.03, len(t))
    raw = os.path.join(folder, 'music-source.wav')
    write_wav(raw, chord + noise)
    ogg(raw, os.path.join(folder, 'music.ogg'))
    os.remove(raw)


def main(folder):
    os.makedirs(os.path.join(folder, 'data'), exist_ok=True)
    write_wav(os.path.join(folder, 'tone440.wav'), tone(440, RATE // 2))
    raw = os.path.join(folder, 'fixture-source.wav')
    write_wav(raw, tone(660, RATE))
    ogg(raw, os.path.join(folder, 'data', 'tone660.ogg'))
    end = LOOP_START + LOOP_LENGTH
    write_wav(raw, np.concatenate([tone(441, end), tone(300, RATE - end)]))
    ogg(raw, os.path.join(folder, 'loop.ogg'), ['LOOPSTART=%d' % LOOP_START, 'LOOPLENGTH=%d' % LOOP_LENGTH])
    os.remove(raw)


if __name__ == '__main__':
    os.makedirs(sys.argv[1], exist_ok=True)
    bench(sys.argv[1]) if sys.argv[2:] == ['bench'] else main(sys.argv[1])

#!/usr/bin/python3
"""Checks what the sound player played, as Wine's ALSA driver wrote it into a WAV file.
  check_capture.py effects CAPTURE.wav   the 440 Hz effect: plain, volume 0.5, pan 1, speed 2,
                                          two overlapping voices
  check_capture.py music CAPTURE.wav     the 660 Hz stream, then the looped sound (seamless,
                                          faded at the stop)
Sounds are found as runs above a threshold, apart by silence. Exit 0 when everything holds.
Under load Wine's mixing thread can be late and put 10-200 ms of digital silence into a sound
(the samples come later, none are lost). When the only faults are of that kind, the check is
made again with such short runs of exact zeros taken out: exit 3 when everything then holds
(a dropout: worth another try), 1 for any other fault."""
import struct, sys
import numpy as np

RATE_IN = 44100
failures, dropouts = [], []


def load(path):
    raw = open(path, 'rb').read()
    fmt = raw.find(b'fmt ')
    channels, rate = struct.unpack('<HI', raw[fmt + 10:fmt + 16])
    bits = struct.unpack('<H', raw[fmt + 22:fmt + 24])[0]
    assert channels == 2 and bits == 16, (channels, bits)
    # A killed writer leaves the header's sizes at 0: the samples run to the end of the file.
    data = raw.find(b'data', fmt) + 8
    usable = (len(raw) - data) // 4 * 4
    return np.frombuffer(raw[data:data + usable], '<i2').reshape(-1, 2) / 32768.0, rate


def runs(x, rate, threshold=0.02, gap_ms=4):
    """Sounding stretches (start, end) with silences shorter than gap_ms closed."""
    on = np.abs(x).max(axis=1) > threshold
    idx = np.flatnonzero(on)
    if len(idx) == 0:
        return []
    breaks = np.flatnonzero(np.diff(idx) > rate * gap_ms // 1000)
    starts = np.concatenate([[idx[0]], idx[breaks + 1]])
    ends = np.concatenate([idx[breaks], [idx[-1]]]) + 1
    return list(zip(starts, ends))


def fit(y, freq, rate, origin):
    """Least-squares sine of the frequency: (amplitude, phase, residual RMS), time from origin."""
    t = (np.arange(len(y)) + origin) / rate
    basis = np.stack([np.sin(2 * np.pi * freq * t), np.cos(2 * np.pi * freq * t), np.ones_like(t)], axis=1)
    coef, *_ = np.linalg.lstsq(basis, y, rcond=None)
    residual = y - basis @ coef
    return np.hypot(coef[0], coef[1]), np.arctan2(coef[1], coef[0]), np.sqrt(np.mean(residual ** 2))


def pitch(y, rate):
    window = np.hanning(len(y))
    spectrum = np.abs(np.fft.rfft(y * window, 8 * len(y)))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / (8 * len(y))


def expect(ok, what):
    print(('ok: ' if ok else 'FAIL: ') + what)
    if not ok:
        failures.append(what)


def expect_timing(ok, what):
    print(('ok: ' if ok else 'DROPOUT?: ') + what)
    if not ok:
        dropouts.append(what)


def tone(x, rate, seg, name, freq, seconds, left, right):
    start, end = seg
    frames = end - start
    expect_timing(abs(frames - seconds * rate) <= 0.01 * seconds * rate + 4,
                  '%s lasts %d frames (%.0f expected)' % (name, frames, seconds * rate))
    inner = x[start + rate // 100:end - rate // 100]
    for channel, level, side in ((0, left, 'left'), (1, right, 'right')):
        y = inner[:, channel]
        if level == 0:
            expect(np.abs(y).max() < 0.005, '%s: %s channel silent (peak %.4f)' % (name, side, np.abs(y).max()))
            continue
        f = pitch(y, rate)
        amplitude, _, residual = fit(y, f, rate, 0)
        expect(abs(f - freq) < 0.005 * freq, '%s: %s at %.2f Hz (%.0f expected)' % (name, side, f, freq))
        expect(abs(amplitude - level) < 0.05 * level, '%s: %s level %.4f (%.3f expected)' % (name, side, amplitude, level))
        expect_timing(residual < 0.03 * level, '%s: %s a clean sine (residual %.5f)' % (name, side, residual))


def sounds(x, rate, count):
    """The player's sounds, or None (a timing fault) when there are not `count` of them."""
    segs = runs(x, rate)
    print('sounds at', segs)
    if len(segs) == count:
        return segs
    expect_timing(False, '%d sounds (found %d)' % (count, len(segs)))
    return None


def effects(x, rate):
    segs = sounds(x, rate, 5)
    if not segs:
        return
    tone(x, rate, segs[0], 'plain', 440, 0.5, 0.5, 0.5)
    tone(x, rate, segs[1], 'volume 0.5', 440, 0.5, 0.25, 0.25)
    tone(x, rate, segs[2], 'pan 1', 440, 0.5, 0, 0.5)
    tone(x, rate, segs[3], 'speed 2', 880, 0.25, 0.5, 0.5)
    # Two voices: the first alone, both, then the second alone. Where both play, the output
    # is the sum of the two as each sounds alone (amplitude and phase of the fitted sines).
    start, end = segs[4]
    second = end - rate // 2
    first_end = start + rate // 2
    margin = rate // 200
    expect_timing(second - start > rate // 10, 'overlap: the second voice starts %.3f s after the first' % ((second - start) / rate))
    lone1 = fit(x[start + margin:second - margin, 0], 440, rate, start + margin)
    both = fit(x[second + margin:first_end - margin, 0], 440, rate, second + margin)
    lone2 = fit(x[first_end + margin:end - margin, 0], 440, rate, first_end + margin)
    predicted = lone1[0] * np.exp(1j * lone1[1]) + lone2[0] * np.exp(1j * lone2[1])
    measured = both[0] * np.exp(1j * both[1])
    expect(abs(lone1[0] - 0.5) < 0.025 and abs(lone2[0] - 0.5) < 0.025,
           'overlap: each voice alone at 0.5 (%.4f, %.4f)' % (lone1[0], lone2[0]))
    expect_timing(abs(measured - predicted) < 0.03, 'overlap: both together are the sum (%.4f measured, %.4f predicted)'
                  % (abs(measured), abs(predicted)))


def music(x, rate):
    segs = sounds(x, rate, 2)
    if not segs:
        return
    tone(x, rate, segs[0], 'stream', 660, 1.0, 0.5, 0.5)
    # The looped sound: 441 Hz with a whole number of periods in the loop, so one sine runs
    # through every seam when nothing is lost or doubled there. The 300 Hz past the loop end
    # must never be heard.
    start, end = segs[1]
    scale = rate / RATE_IN
    intro, loop = 11000 * scale, 22000 * scale
    seams = [int(start + intro + loop * (k + 1)) for k in range(3)]
    expect_timing(end > seams[-1] + rate // 50, 'loop: three passes heard (%d frames)' % (end - start))
    steady_end = end - rate // 20
    amplitude, phase, residual = fit(x[start + rate // 100:steady_end, 0], 441, rate, start + rate // 100)
    expect_timing(residual < 0.02, 'loop: one unbroken 441 Hz sine from the start to the stop (residual %.5f, level %.4f)'
                  % (residual, amplitude))
    for k, seam in enumerate(seams):
        if seam + rate // 100 >= steady_end:
            continue
        y = x[seam - rate // 100:seam + rate // 100, 0]
        local = fit(y, 441, rate, seam - rate // 100)
        expect_timing(local[2] < 0.02 and abs(local[0] - amplitude) < 0.02,
                      'loop: seam %d seamless (residual %.5f, level %.4f)' % (k + 1, local[2], local[0]))
    jumps = np.abs(np.diff(x[start:end + 1, 0]))
    expect(jumps.max() < 0.1, 'loop: no click anywhere, the stop included (largest step %.4f)' % jumps.max())
    loud = np.flatnonzero(np.abs(x[start:end, 0]) > 0.45)
    fade = end - (start + loud[-1])
    expect(fade > rate // 500, 'loop: the stop fades out over %.1f ms' % (fade * 1000 / rate))


def splice_dropouts(x, rate):
    """The capture without runs of exact zeros from 2 to 400 ms long (the player's pauses
    between its sounds are longer)."""
    zero = np.all(x == 0, axis=1)
    edges = np.flatnonzero(np.diff(np.concatenate([[0], zero.astype(np.int8), [0]])))
    keep = np.ones(len(x), bool)
    for a, b in zip(edges[::2], edges[1::2]):
        if rate // 500 <= b - a < rate * 2 // 5:
            keep[a:b] = False
    print('took out %d frames of dropouts' % (len(x) - keep.sum()))
    return x[keep]


def main():
    x, rate = load(sys.argv[2])
    check = {'effects': effects, 'music': music}[sys.argv[1]]
    check(x, rate)
    if failures:
        sys.exit(1)
    if not dropouts:
        sys.exit(0)
    print('-- again without the dropouts')
    dropouts.clear()
    check(splice_dropouts(x, rate), rate)
    sys.exit(1 if failures or dropouts else 3)


if __name__ == '__main__':
    main()

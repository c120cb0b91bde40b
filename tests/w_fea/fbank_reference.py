#!/usr/bin/env python3
"""Plain reference of the feature front end, for the speech test.

Reads 16 kHz mono signed 16-bit little-endian PCM and prints one line per
stacked input vector (hexadecimal float32 bit patterns), computed with
straightforward loops and Python integers: the tables from their defining
formulas, 32-bit wrap-around done explicitly, float32 rounding through struct.

usage: fbank_reference.py PCM_FILE CMN_TYPES FRAMES_PER_VECTOR
(CMN_TYPES comma-separated; each type's vectors follow a line "type N")
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def i32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x & 0x80000000 else x


def i16(x):
    x &= 0xFFFF
    return x - (1 << 16) if x & 0x8000 else x


def tables():
    ln = [round(32768.0 * math.log(1.0 + i / 1024.0)) for i in range(1024)]
    pi_f = f32(3.14159265358979)
    cos = []
    for m in range(384):
        angle = f32(f32(f32(f32(2.0) * pi_f) * f32(m)) / f32(512.0))
        v = int(32768.0 * math.cos(angle))
        cos.append(max(-32767, min(32767, v)))
    win = [79] + [int(32768.0 * (0.54 - 0.46 * math.cos(2.0 * math.pi * n / 399.0))) for n in range(1, 400)]
    win[85] = 14225
    rev = [2 * int('{:07b}'.format(m)[::-1], 2) for m in range(128)]

    def mel(f):
        return 1127.0 * math.log(1.0 + f / 700.0)
    top = mel(8000.0)
    c = [top * i / 41.0 for i in range(42)]
    odd = {32: 18471, 76: 30178, 88: 1599, 117: 8324, 125: 11342, 134: 12513, 139: 28505,
           169: 3152, 179: 8769, 189: 15702, 190: 13186, 241: 29527, 247: 17519, 250: 11615}
    idx, wt = [], []
    for k in range(1, 256):
        mk = mel(31.25 * k)
        b = sum(1 for i in range(1, 41) if c[i] <= mk)
        q = 32768.0 * (c[b + 1] - mk) / (c[b + 1] - c[b])
        w = math.floor(q + 0.5)
        idx.append(b)
        wt.append(odd.get(k, w))
    return ln, cos, win, rev, idx, wt


LN, COS, WIN, REV, IDX, WT = tables()


def bands_of(samples):
    """40 Q22 log band energies of one 400-sample frame."""
    x = list(samples) + [0] * 112
    mean = int(sum(x[:400]) / 400)  # |sum| < 2^24: exact, truncated toward zero
    d = [v - mean for v in x[:400]]
    y = [0] * 512
    for n in range(399, 0, -1):
        t = i32(32768 * d[n] - 31785 * d[n - 1])
        y[n] = i32((t >> 16) * WIN[n] * 2 + (((t & 0xFFFF) * WIN[n]) >> 15))
    y[0] = i32(d[0] * WIN[0])
    peak = 32768
    for n in range(1, 400):
        peak |= abs(y[n])
    s = 0
    while peak < (1 << 30):
        peak <<= 1
        s += 1
    sh, r, e = 17 - s, 1 << (16 - s), s - 2
    re = [0] * 257
    im = [0] * 257
    for m in range(128):
        p = REV[m]
        re[2 * m] = i16(i32(y[p] + r + y[p + 256]) >> sh)
        re[2 * m + 1] = i16(i32(y[p] + r - y[p + 256]) >> sh)
        im[2 * m] = i16(i32(y[p + 1] + r + y[p + 257]) >> sh)
        im[2 * m + 1] = i16(i32(y[p + 1] + r - y[p + 257]) >> sh)
    span = 2
    while span <= 128:
        for g in range(0, 256, 2 * span):
            for j in range(span):
                q = j * 256 // span
                c, sn = COS[q], COS[q + 128]
                a, b = g + j, g + j + span
                tr = i32(re[b] * c - im[b] * sn + 16384) >> 15
                ti = i32(re[b] * sn + im[b] * c + 16384) >> 15
                ar, ai = re[a], im[a]
                if span == 16:
                    re[a], im[a] = i16(ar + tr), i16(ai + ti)
                    re[b], im[b] = i16(ar - tr), i16(ai - ti)
                else:
                    re[a], im[a] = i16((ar + tr + 1) >> 1), i16((ai + ti + 1) >> 1)
                    re[b], im[b] = i16((ar - tr + 1) >> 1), i16((ai - ti + 1) >> 1)
        if span != 16:
            e -= 1
        span *= 2
    re[256], im[256] = re[0], im[0]
    for k in range(128):
        c, sn = COS[k], COS[k + 128]
        xr, xi, yr, yi = re[k], im[k], re[256 - k], im[256 - k]
        P = (xi + yi + 1) >> 1
        Q = (yr - xr + 1) >> 1
        U = (xr + yr + 1) >> 1
        V = (xi - yi + 1) >> 1
        cross = i32(c * Q + sn * P + 16384) >> 15
        re[k] = i16(U + (i32(c * P - sn * Q + 16384) >> 15))
        im[k] = i16(cross + V)
        re[256 - k] = i16(U + (i32(sn * Q - c * P + 16384) >> 15))
        im[256 - k] = i16(cross - V)
    bands = [0] * 40
    for k in range(1, 256):
        pk = i32(re[k] * re[k] + im[k] * im[k])
        w, b = WT[k - 1], IDX[k - 1]
        pw = i32((pk >> 16) * w * 2 + (((pk & 0xFFFF) * w) >> 15))
        if b <= 39:
            bands[b] = i32(bands[b] + pk - pw)
        if b >= 1:
            bands[b - 1] = i32(bands[b - 1] + pw)
    ex = 2 * e
    out = []
    for b in range(40):
        v = ((bands[b] + 1) & 0xFFFFFFFF) + 1
        v &= 0xFFFFFFFF
        if v == 0:
            v = 0xFFFFFFFF
        n = 32 - v.bit_length()
        i = ((v << n) >> 21) - 1024
        res = i32((31 - n - ex) * 2907270 + LN[i] * 128)
        out.append(max(res, 0))
    return out


PRIOR = [11.6815, 13.54525, 14.911875, 15.934075, 16.46695, 16.541475, 16.790674, 17.0542, 17.118826,
         17.1551, 17.006426, 16.98345, 16.936026, 16.87975, 16.88195, 16.84265, 16.8879, 16.95895, 17.04355,
         17.066425, 17.0521, 17.05315, 17.11115, 17.2322, 17.38615, 17.482775, 17.5104, 17.59035, 17.7387,
         17.849026, 17.90765, 17.929075, 17.7642, 17.49805, 17.311075, 17.1013, 16.9407, 16.829876, 16.494425,
         15.364]
PARAMS = {0: (100, 150, 200, 50, 0.6), 1: (-1, -1, -1, -1, 0.0), 2: (50, 100, 150, 25, 0.6),
          3: (25, 75, 100, 25, 0.6), 4: (9999999, 9999999, 9999999, 9999999, 0.0)}


def stacked(frames, cmn_type, m):
    """The input vectors of one segment: frames normalised, stacked, flushed."""
    a, b_, e_, d_, alpha = PARAMS[cmn_type]
    alpha = f32(alpha)
    prior = [f32(p) for p in PRIOR]
    raw, normed = [], []
    total = [0.0] * 40

    def trunc_div(p, q):
        return int(p / q)

    def allowed(n):
        if n <= a:
            return -1
        if n <= b_:
            return trunc_div((n - a) * d_, b_ - a)
        if n <= e_:
            return d_ + trunc_div((n - b_) * (e_ - d_), e_ - b_)
        return n

    def mean(n):
        if cmn_type == 1:
            return [0.0] * 40
        if n >= e_:
            return [f32(total[k] / n) for k in range(40)]
        w = f32(f32(f32(e_ - n) * alpha) / f32(e_))
        return [f32(total[k] * (1.0 - w) / n + f32(w * prior[k])) for k in range(40)]

    def emit(limit):
        if len(normed) >= limit:
            return
        mu = mean(len(raw))
        while len(normed) < limit:
            fr = raw[len(normed)]
            normed.append([f32(fr[k] - mu[k]) for k in range(40)])

    for v in frames:
        for k in range(40):
            total[k] = f32(total[k] + v[k])
        raw.append(v)
        emit(allowed(len(raw)))
    emit(len(raw))
    vectors = []
    for start in range(0, len(normed), m):
        vec = []
        for i in range(m):
            vec.extend(normed[min(start + i, len(normed) - 1)])
        vectors.append(vec)
    return vectors


def main():
    path, types, m = sys.argv[1], [int(t) for t in sys.argv[2].split(',')], int(sys.argv[3])
    data = open(path, 'rb').read()
    pcm = list(struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2]))
    nframes = (len(pcm) - 400) // 160 + 1 if len(pcm) >= 400 else 0
    frames = [[f32(x / 4194304.0) for x in bands_of(pcm[160 * f:160 * f + 400])] for f in range(nframes)]
    out = sys.stdout
    for t in types:
        out.write('type %d\n' % t)
        for vec in stacked(frames, t, m):
            out.write(' '.join('%08x' % struct.unpack('<I', struct.pack('<f', x))[0] for x in vec))
            out.write('\n')


if __name__ == '__main__':
    main()

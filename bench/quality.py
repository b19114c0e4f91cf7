#!/usr/bin/python3
"""Quality bench of the JPEG writer (run through bench/quality.sh).

Encodes every PNG reference with the codec library (plain and ours, baseline
and progressive), decodes each stream with djpeg, and measures it against the
reference with butteraugli_main (3-norm) and SSIM on luma. Plain is also
encoded along a ladder of qualities, so that each of our streams can be set
against plain's bytes at the same distance (interpolated along the ladder).

    quality.py LIBRARY REFDIR [--qualities 85,80] [--tune "dql dqc ..."] [--cache FILE]

Prints one row per encoder and quality: total bytes against plain at the same
setting, mean butteraugli 3-norm and SSIM-Y, and the bytes at equal distance
(geometric mean over the pictures) for both measures; then, for our encoder,
whether each quality meets the writer's goal against plain at that quality:
at most 0.85 of the bytes, a mean butteraugli no higher, a mean SSIM-Y at most
0.002 lower.
"""
import argparse
import ctypes
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from skimage.metrics import structural_similarity

PROGRESSIVE, PLAIN = 0x100, 0x800
LADDER = [60, 70, 77, 82, 85, 89, 93]
BYTES_GOAL, SSIM_SLACK = 0.85, 0.002


def encode(lib, bgr, quality, flags):
    h, w, _ = bgr.shape
    cap = w * h * 4 + 65536
    out = ctypes.create_string_buffer(cap)
    size = ctypes.c_int32(cap)
    rc = lib.jpg_write_file(None, out, ctypes.byref(size), bgr.ctypes.data_as(ctypes.c_void_p), w, h, 0, 0,
                            quality | flags, 0)
    if rc != 0:
        raise RuntimeError("jpg_write_file failed: %d" % rc)
    return out.raw[:size.value]


def luma(rgb):
    rgb = rgb.astype(np.float64)
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


def measure(ref_png, ref_y, stream, tmp):
    jpg = os.path.join(tmp, "o.jpg")
    ppm = os.path.join(tmp, "o.ppm")
    with open(jpg, "wb") as f:
        f.write(stream)
    subprocess.run(["djpeg", "-outfile", ppm, jpg], check=True)
    out = subprocess.run(["butteraugli_main", ref_png, ppm, "--pnorm", "3"], check=True, capture_output=True,
                         text=True).stdout
    ba = None
    for line in out.splitlines():
        if line.startswith("3-norm:"):
            ba = float(line.split(":")[1])
    dec = np.asarray(Image.open(ppm).convert("RGB"))
    ssim = structural_similarity(ref_y, luma(dec), data_range=255, gaussian_weights=True, sigma=1.5,
                                 use_sample_covariance=False)
    return ba, float(ssim)


def at_equal(curve, d, higher_is_better):
    """Plain's bytes at distance d, log-linear along the ladder (bytes, d)."""
    pts = sorted(curve, key=lambda p: p[0])
    key = (lambda p: -p[1]) if higher_is_better else (lambda p: p[1])
    target = -d if higher_is_better else d
    # The ladder's distance falls as bytes rise.
    for (b0, d0), (b1, d1) in zip(pts, pts[1:]):
        k0, k1 = key((b0, d0)), key((b1, d1))
        if (k0 - target) * (k1 - target) <= 0 and k0 != k1:
            t = (target - k0) / (k1 - k0)
            return math.exp(math.log(b0) + t * (math.log(b1) - math.log(b0)))
    return None


def verdict(q, plain, ours):
    """One line: does our baseline stream meet the goal against plain at q?"""
    def mean(rs, i):
        return sum(r[i] for r in rs) / len(rs)
    ratio = sum(r[0] for r in ours) / sum(r[0] for r in plain)
    checks = [("bytes %.3f <= %.2f" % (ratio, BYTES_GOAL), ratio <= BYTES_GOAL),
              ("butteraugli %.4f <= %.4f" % (mean(ours, 1), mean(plain, 1)), mean(ours, 1) <= mean(plain, 1)),
              ("SSIM-Y %+.4f >= -%.3f" % (mean(ours, 2) - mean(plain, 2), SSIM_SLACK),
               mean(ours, 2) >= mean(plain, 2) - SSIM_SLACK)]
    return "goal at q%d: %s" % (q, ", ".join("%s %s" % (text, "met" if ok else "NOT met") for text, ok in checks))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("library")
    ap.add_argument("refs")
    ap.add_argument("--qualities", default="85,80")
    ap.add_argument("--tune", default=None, help="tuning string for our encoder (bench hook)")
    ap.add_argument("--cache", default=None)
    ap.add_argument("--only-ours", action="store_true", help="skip plain progressive and ours progressive")
    ap.add_argument("--per-picture", action="store_true", help="also print each picture's row against plain")
    args = ap.parse_args()

    lib = ctypes.CDLL(args.library)
    lib.jpg_write_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32),
                                   ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                   ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]
    if args.tune is not None:
        os.environ["PRESSOLA_JPG_RDO"] = args.tune
    qualities = [int(q) for q in args.qualities.split(",")]
    cache = {}
    if args.cache and os.path.exists(args.cache):
        with open(args.cache) as f:
            cache = json.load(f)

    refs = sorted(p for p in os.listdir(args.refs) if p.endswith(".png"))
    encoders = [("plain", PLAIN), ("plain progressive", PLAIN | PROGRESSIVE), ("ours", 0),
                ("ours progressive", PROGRESSIVE)]
    if args.only_ours:
        encoders = [("plain", PLAIN), ("ours", 0)]
    rows = {}  # (encoder, q) -> list of (bytes, ba, ssim, plain bytes at equal ba, at equal ssim)
    with tempfile.TemporaryDirectory() as tmp:
        for name in refs:
            path = os.path.join(args.refs, name)
            rgb = np.asarray(Image.open(path).convert("RGB"))
            bgr = np.ascontiguousarray(rgb[..., ::-1])
            ref_y = luma(rgb)

            def run(q, flags, cacheable):
                key = "%s|%d|%d" % (name, q, flags)
                if cacheable and key in cache:
                    return cache[key]
                s = encode(lib, bgr, q, flags)
                ba, ssim = measure(path, ref_y, s, tmp)
                r = [len(s), ba, ssim]
                if cacheable:
                    cache[key] = r
                return r

            ladder = [run(q, PLAIN, True) for q in LADDER]
            for ename, flags in encoders:
                for q in qualities:
                    r = run(q, flags, flags & PLAIN)
                    eq_ba = at_equal([(b, d) for b, d, _ in ladder], r[1], False)
                    eq_ss = at_equal([(b, s) for b, _, s in ladder], r[2], True)
                    rows.setdefault((ename, q), []).append((r[0], r[1], r[2], eq_ba, eq_ss))
            print("  %s done" % name, file=sys.stderr, flush=True)
            if args.per_picture:
                for q in qualities:
                    p, o = rows[("plain", q)][-1], rows[("ours", q)][-1]
                    print("  %-16s q%d  bytes x %.3f  butteraugli %.3f -> %.3f  SSIM-Y %.4f -> %.4f" % (
                        name[:-4], q, o[0] / p[0], p[1], o[1], p[2], o[2]))
    if args.cache:
        with open(args.cache, "w") as f:
            json.dump(cache, f)

    print("%-18s %3s %10s %8s %9s %8s %9s %9s" % ("encoder", "q", "bytes", "x plain", "butter3", "SSIM-Y",
                                                 "@eq butt", "@eq SSIM"))
    for q in qualities:
        base = rows[("plain", q)]
        base_bytes = sum(r[0] for r in base)
        for ename, _ in encoders:
            rs = rows[(ename, q)]
            total = sum(r[0] for r in rs)

            def geo(idx):
                vals = [r[0] / r[idx] for r in rs if r[idx]]
                return math.exp(sum(math.log(v) for v in vals) / len(vals)) if vals else float("nan")

            print("%-18s %3d %10d %8.3f %9.4f %8.4f %9.3f %9.3f" % (
                ename, q, total, total / base_bytes, sum(r[1] for r in rs) / len(rs),
                sum(r[2] for r in rs) / len(rs), geo(3), geo(4)))
    for q in qualities:
        print(verdict(q, rows[("plain", q)], rows[("ours", q)]))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Prints a rotated log whole, oldest first: PATH.N ... PATH.1 (each
decompressed when it ends in .gz), then PATH itself.
  log_generations.py PATH"""
import glob
import gzip
import re
import sys

path = sys.argv[1]
generations = []
for name in glob.glob(glob.escape(path) + ".*"):
    match = re.fullmatch(re.escape(path) + r"\.(\d+)(\.gz)?", name)
    if match:
        generations.append((int(match.group(1)), name))
out = sys.stdout.buffer
for _, name in sorted(generations, reverse=True):
    with (gzip.open if name.endswith(".gz") else open)(name, "rb") as part:
        out.write(part.read())
try:
    with open(path, "rb") as current:
        out.write(current.read())
except FileNotFoundError:
    pass

#!/bin/sh
set -eu
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --format png --output "plumbright-$size.png" plumbright.svg
done
# The Windows program icon carries the same renders.
convert plumbright-16.png plumbright-32.png plumbright-48.png plumbright-64.png \
    plumbright-128.png plumbright-256.png plumbright.ico

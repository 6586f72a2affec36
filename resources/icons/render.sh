#!/bin/sh
set -eu
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --format png --output "plumbright-$size.png" plumbright.svg
done

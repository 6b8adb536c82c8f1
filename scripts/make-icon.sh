#!/usr/bin/env bash
# Renders assets/velmora.svg into the four icon sizes of the Windows executable and packs
# them into assets/velmora.ico (ImageMagick). Run it after changing the picture and commit
# the result; the build uses the committed .ico.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pngs=()
for size in 16 32 48 256; do
    convert -background none -density 384 assets/velmora.svg -resize "${size}x${size}" \
        "PNG32:$tmp/velmora-$size.png"
    pngs+=("$tmp/velmora-$size.png")
done
convert "${pngs[@]}" assets/velmora.ico
identify assets/velmora.ico

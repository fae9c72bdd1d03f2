#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Makes the cover-art measurement set: photographs from Debian's
# plasma-workspace-wallpapers cut to cover sizes and coded as JPEG in the
# kinds that stores and taggers write, each embedded (ID3v2.3 APIC, by
# ffmpeg) into a file of the music set, beside the same remux without it.
#   bench/make_covers.sh [OUT] [MUSIC]     (default covers, ../corpus)
# OUT/jpeg/NAME.jpg     the covers
# OUT/with/NAME.mp3     a music file with cover NAME embedded
# OUT/without/NAME.mp3  the same music file remuxed the same way, no image
# OUT/covers.tsv        name, music file, size in pixels, kind, image bytes
# Needs apt-get download (any user), dpkg-deb, ffmpeg, cjpeg, jpegtran.
set -euo pipefail
out=$(realpath -m "${1:-covers}")
music=$(realpath "${2:-$(dirname "$0")/../../corpus}")
for tool in ffmpeg cjpeg jpegtran dpkg-deb apt-get; do
  command -v "$tool" >/dev/null || { echo "make_covers.sh: $tool is missing (ffmpeg, libjpeg-turbo-progs)" >&2; exit 2; }
done
rm -rf "$out"
mkdir -p "$out/jpeg" "$out/with" "$out/without" "$out/src"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && apt-get download plasma-workspace-wallpapers >/dev/null)
dpkg-deb -x "$tmp"/plasma-workspace-wallpapers_*.deb "$tmp/x"
wp=$tmp/x/usr/share/wallpapers

# A square of S pixels from the middle of a photograph, as PPM.
square() {  # photo S out.ppm
  ffmpeg -loglevel error -y -i "$1" \
    -vf "scale=$2:$2:force_original_aspect_ratio=increase:flags=lanczos,crop=$2:$2" \
    -frames:v 1 -c:v ppm -f image2 "$3"
}

# name photo size quality kind (baseline, progressive, optimize, restart, cut)
covers=(
  "c500_q90_base    Path/contents/images/2560x1600.jpg           500 90 baseline"
  "c500_q75_base    OneStandsOut/contents/images/2560x1600.jpg   500 75 baseline"
  "c600_q85_base    Autumn/contents/images/2560x1600.jpg         600 85 baseline"
  "c600_q85_prog    Autumn/contents/images/2560x1600.jpg         600 85 progressive"
  "c600_q85_opt     Autumn/contents/images/2560x1600.jpg         600 85 optimize"
  "c600_q85_rst     Autumn/contents/images/2560x1600.jpg         600 85 restart"
  "c600_q85_cut     Autumn/contents/images/2560x1600.jpg         600 85 cut"
  "c1000_q90_base   ColorfulCups/contents/images/2560x1600.jpg   1000 90 baseline"
  "c1000_q90_prog   ColorfulCups/contents/images/2560x1600.jpg   1000 90 progressive"
  "c1400_q92_base   EveningGlow/contents/images/2560x1600.jpg    1400 92 baseline"
  "c1400_q75_opt    EveningGlow/contents/images/2560x1600.jpg    1400 75 optimize"
  "c3000_q95_base   SafeLanding/contents/images/5120x2880.jpg    3000 95 baseline"
)
songs=("$music"/t0[1-7]*.mp3)
printf 'name\tmusic\tpixels\tkind\tquality\timage_bytes\n' > "$out/covers.tsv"
i=0
for row in "${covers[@]}"; do
  read -r name photo size quality kind <<< "$row"
  ppm=$out/src/$(basename "$(dirname "$(dirname "$(dirname "$photo")")")")_$size.ppm
  [ -e "$ppm" ] || square "$wp/$photo" "$size" "$ppm"
  jpg=$out/jpeg/$name.jpg
  base=$tmp/base.jpg
  cjpeg -quality "$quality" "$ppm" > "$base"
  case $kind in
    baseline) cp "$base" "$jpg" ;;
    progressive) jpegtran -copy all -progressive "$base" > "$jpg" ;;
    optimize) jpegtran -copy all -optimize "$base" > "$jpg" ;;
    restart) jpegtran -copy all -restart 1 "$base" > "$jpg" ;;
    cut) head -c $(($(stat -c %s "$base") * 6 / 10)) "$base" > "$jpg" ;;
  esac
  song=${songs[$((i % ${#songs[@]}))]}
  i=$((i + 1))
  ffmpeg -loglevel error -y -i "$song" -i "$jpg" -map 0:a -map 1 -c copy -id3v2_version 3 \
    -metadata:s:v title="Album cover" -metadata:s:v comment="Cover (front)" "$out/with/$name.mp3"
  ffmpeg -loglevel error -y -i "$song" -map 0:a -c copy -id3v2_version 3 "$out/without/$name.mp3"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$(basename "$song")" "$size" "$kind" "$quality" \
    "$(stat -c %s "$jpg")" >> "$out/covers.tsv"
done
rm -rf "$out/src"
echo "make_covers.sh: ${#covers[@]} covers in $out"

#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the measurement set of real recorded music for l3pack: game
# soundtracks that Debian ships as Ogg Vorbis / Opus, decoded with ffmpeg and
# encoded with lame at several settings, plus the conformance vectors and a
# few files that are not MP3. Output goes to a folder outside the repository.
#
# usage: bench/make_corpus.sh [OUT_DIR]     (default: ../corpus beside the checkout)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/../corpus}
mkdir -p "$out"
out=$(cd "$out" && pwd)

need=()
command -v lame >/dev/null || need+=(lame)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
for p in hyperrogue-music warzone2100-music planetblupi-music-ogg; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

# Sources: a fixed pick of tracks from each package (sorted, so the set is
# the same on every machine), up to 150 s of each.
# (find fails on the folder that a package does not use; that is expected.)
pick() { find "$@" 2>/dev/null | grep -i music | sort || true; }
mapfile -t sources < <( pick /usr/share/hyperrogue /usr/share/games/hyperrogue -name '*.ogg' | head -4;
  pick /usr/share/games/warzone2100 /usr/share/warzone2100 -name '*.opus' | head -3;
  pick /usr/share/planetblupi /usr/share/games/planetblupi -name '*.ogg' | head -2 )
[ ${#sources[@]} -gt 0 ] || { echo "no source tracks found" >&2; exit 1; }

settings=("cbr128:-b 128" "cbr192:-b 192" "cbr320:-b 320" "v0:-V 0" "v2:-V 2" "v5:-V 5")
i=0
for src in "${sources[@]}"; do
  i=$((i + 1))
  name=$(printf 't%02d_%s' "$i" "$(basename "${src%.*}" | tr -c 'A-Za-z0-9_\n' '_' | cut -c1-20)")
  wav="$out/.$name.wav"
  ffmpeg -v error -y -i "$src" -t 150 -ac 2 -ar 44100 "$wav" 2>/dev/null ||
    { echo "skipped (ffmpeg cannot read it): $src" >&2; i=$((i - 1)); continue; }
  # Two settings per track keep the set varied without making it huge.
  for k in 0 1; do
    s=${settings[$(( (i * 2 + k) % ${#settings[@]} ))]}
    tag=${s%%:*}; opts=${s#*:}
    # shellcheck disable=SC2086
    [ -e "$out/${name}_$tag.mp3" ] || lame --quiet $opts "$wav" "$out/${name}_$tag.mp3"
  done
  if [ $i -le 3 ]; then  # a few at lower sample rates (MPEG-2)
    rate=$([ $i = 2 ] && echo 24 || echo 22.05)
    [ -e "$out/${name}_lsf.mp3" ] || lame --quiet --resample "$rate" -b 64 "$wav" "$out/${name}_lsf.mp3"
  fi
  rm -f "$wav"
done
# Conformance vectors and files that are not MP3.
vec=$here/../shared/vectors
[ -d "$vec" ] && for v in "$vec"/l3-compl.bit "$vec"/l3-he_44khz.bit "$vec"/M2L3_noise.bit; do
  [ -e "$v" ] && cp "$v" "$out/vec_$(basename "$v")"
done
# Deterministic pseudo-random bytes (the same file on every machine).
python3 -c 'import random,sys; r=random.Random(1); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(3000000)))' > "$out/other_random.bin"
find /usr/share/doc -name 'copyright' 2>/dev/null | sort | head -300 | xargs cat > "$out/other_text.txt"
ls -l "$out"

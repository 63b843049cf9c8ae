#!/usr/bin/env bash
# Side by side: the same 12 stems through a comparable effects chain per
# stem, mixed, once with FFmpeg (one thread) and once with Vellor's effect
# units. Prints both wall times and ffmpeg_vs_vellor_ratio=<FFmpeg / Vellor>.
set -euo pipefail
BUILD_DIR="${1:-build}"
BENCH="$BUILD_DIR/bench/bench_dsp"
SECONDS_OF_AUDIO="${FX_VS_FFMPEG_SECONDS:-60}"
command -v ffmpeg >/dev/null || { echo "fx_vs_ffmpeg: ffmpeg not found" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "fx_vs_ffmpeg: $BENCH not built" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$BENCH" --write-stems "$work" "$SECONDS_OF_AUDIO"

chain="highpass=f=40,equalizer=f=80:t=o:w=1:g=3,equalizer=f=360:t=o:w=1:g=-2,equalizer=f=3200:t=o:w=1:g=2,equalizer=f=10000:t=o:w=1:g=1.5"
chain="$chain,acompressor,aecho=0.8:0.7:40|53|61|68:0.3|0.25|0.2|0.15,aecho=0.8:0.5:250:0.3,asoftclip=type=tanh"
inputs=()
graph=""
mixin=""
for i in $(seq 1 12); do
  inputs+=(-i "$work/$(printf 'stem_%02d.wav' "$i")")
  graph="$graph[$((i - 1)):a]$chain[s$i];"
  mixin="$mixin[s$i]"
done
graph="$graph${mixin}amix=inputs=12[out]"

start=$(date +%s.%N)
ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 "${inputs[@]}" \
  -filter_complex "$graph" -map "[out]" -f null -
end=$(date +%s.%N)
ffmpeg_wall=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

vellor_wall=$("$BENCH" --render-stems "$work" | sed -n 's/^vellor_wall_seconds=\([0-9.]*\)$/\1/p')
if [ -z "$vellor_wall" ]; then
  echo "fx_vs_ffmpeg: $BENCH --render-stems printed no vellor_wall_seconds" >&2
  exit 1
fi

printf 'audio_seconds=%s\n' "$SECONDS_OF_AUDIO"
printf 'ffmpeg_wall_seconds=%.3f\n' "$ffmpeg_wall"
printf 'vellor_wall_seconds=%.3f\n' "$vellor_wall"
awk -v f="$ffmpeg_wall" -v v="$vellor_wall" 'BEGIN { printf "ffmpeg_vs_vellor_ratio=%.2f\n", f / v }'

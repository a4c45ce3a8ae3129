#!/usr/bin/env bash
# Makes sample.flv, the file scripts/run uses without arguments: four seconds of
# Sorenson H.263 video (176x144, 25 fps, a key frame each second) and MP3 audio,
# from ffmpeg's synthetic sources.
set -euo pipefail
cd "$(dirname "$0")"
ffmpeg -nostdin -y -hide_banner -loglevel error \
    -f lavfi -i "testsrc=size=176x144:rate=25:duration=4" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" \
    -c:v flv1 -q:v 6 -g 25 -c:a libmp3lame -b:a 64k \
    -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    sample.flv

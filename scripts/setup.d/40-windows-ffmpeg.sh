#!/usr/bin/env bash
# Fetches a Windows FFmpeg (ffmpeg.exe) for the Windows lane's tests from a
# pinned npm package into .cache/windows/ffmpeg/. The tarball and the extracted
# program are checked against the checksums below before anything is kept, so
# a changed package can never slip into the tests. Does nothing when the file
# is already there with the expected contents.
# The build (FFmpeg 4.1 era, December 2018) has tee, libx264, aac, rtmp/rtmps and
# dshow; it has no srt and no -stats_period.
set -euo pipefail
cd "$(dirname "$0")/../.."

command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "windows-ffmpeg: no MinGW-w64, skipped"; exit 0; }

out=.cache/windows/ffmpeg
pkg="@ffmpeg-installer/win32-x64@4.1.0"
tgz_sha="2aa313be3585994d710197bc4196f5fcbb6a1469be1013b24d200e45d773592f"
exe_sha="c8abc49e7be62dde8e12972af373959e0076a7b8dc8040eb45978e0608f8781e"

sha_of() { sha256sum "$1" | cut -d' ' -f1; }

[ -f "$out/ffmpeg.exe" ] && [ "$(sha_of "$out/ffmpeg.exe")" = "$exe_sha" ] && exit 0

echo "setup: fetching ffmpeg.exe for the Windows lane"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
file=$(cd "$tmp" && npm pack --silent --ignore-scripts "$pkg" | tail -n 1)
got=$(sha_of "$tmp/$file")
if [ "$got" != "$tgz_sha" ]; then
  echo "setup: $pkg has checksum $got, expected $tgz_sha; refusing to use it" >&2
  exit 1
fi
mkdir -p "$tmp/x"
tar -xzf "$tmp/$file" -C "$tmp/x"
src="$tmp/x/package/ffmpeg.exe"
if [ ! -f "$src" ] || [ "$(sha_of "$src")" != "$exe_sha" ]; then
  echo "setup: ffmpeg.exe in $pkg is missing or differs from the pinned file" >&2
  exit 1
fi
mkdir -p "$out"
cp "$src" "$out/ffmpeg.exe.tmp"
chmod +x "$out/ffmpeg.exe.tmp"
mv "$out/ffmpeg.exe.tmp" "$out/ffmpeg.exe"

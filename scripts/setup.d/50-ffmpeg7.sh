#!/usr/bin/env bash
# Makes Debian 13's FFmpeg (7.1) runnable on this Debian 12 for the tests, in
# .cache/ffmpeg7/: the ffmpeg package and everything it depends on are fetched
# with apt from Debian's trixie archive (the archive's signature is checked
# against the machine's Debian keyring, each package against the archive's
# checksums) and unpacked, not installed, into .cache/ffmpeg7/root. The launcher
# .cache/ffmpeg7/ffmpeg starts that ffmpeg with trixie's own loader and
# libraries and passes its arguments on, so anything can start it like any
# ffmpeg. Churches on Windows install FFmpeg 7 or later; the stream's end-to-end
# tests run with it as well as with the system's 5.1.
# Unpacking instead of debootstrap + apt-get install: about a minute from
# scratch instead of five. Does nothing when the launcher is there and runs.
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/../.."

out=.cache/ffmpeg7
suite=trixie
mirror=http://deb.debian.org/debian
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
# Libraries nothing in ffmpeg's chain loads (the OpenGL drivers' compiler):
# two thirds of the unpacked size. Unpacked after all if the check below finds
# them needed.
not_loaded='(libllvm[0-9]+|mesa-libgallium|libz3-[0-9]+)_'

[ "$(uname -m)" = x86_64 ] || { echo "ffmpeg7: the tests' FFmpeg 7 is made for x86_64 only, skipped"; exit 0; }

version_ok() { "$1" -hide_banner -version 2>/dev/null | head -n 1 | grep -q '^ffmpeg version 7\.'; }
[ -f "$out/.complete" ] && version_ok "$out/ffmpeg" && exit 0

# Made by a second run of this script, so that a failure (no network, a changed
# archive) leaves the rest of the setup and the build going: the tests named
# "..._ffmpeg7" then fail and say that this FFmpeg does not run.
if [ "${1:-}" != --make ]; then
  bash "$self" --make || echo "setup: could not make FFmpeg 7 in $out; the tests named ..._ffmpeg7 will fail" >&2
  exit 0
fi

echo "setup: fetching Debian 13's FFmpeg 7 for the tests into $out"
start_s=$(date +%s)
# Beside its final place, so a cut-short run never leaves a half folder behind
# the name the tests use.
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d "$(pwd)/$(dirname "$out")/ffmpeg7.tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
apt_dir=$tmp/apt
root=$tmp/root
mkdir -p "$apt_dir"/etc/apt.conf.d "$apt_dir"/etc/preferences.d "$apt_dir"/etc/sources.list.d \
  "$apt_dir"/lists/partial "$apt_dir"/archives/partial "$root"
touch "$apt_dir/status"
# apt of its own: trixie's package lists, an empty list of installed packages
# (so every dependency is fetched) and none of the machine's settings but its proxy.
{
  echo "Dir \"$apt_dir/\";"
  echo "Dir::Etc \"$apt_dir/etc/\";"
  echo "Dir::State \"$apt_dir/\";"
  echo "Dir::State::Lists \"$apt_dir/lists/\";"
  echo "Dir::State::status \"$apt_dir/status\";"
  echo "Dir::Cache \"$apt_dir/\";"
  echo "Dir::Cache::Archives \"$apt_dir/archives/\";"
  echo 'APT::Architecture "amd64";'
  echo 'APT::Architectures { "amd64"; };'
  echo 'APT::Install-Recommends "false";'
  echo 'Acquire::Languages "none";'
  echo 'Debug::NoLocking "true";'
  echo 'APT::Sandbox::User "root";'
  apt-config dump 2>/dev/null | grep -E '^Acquire::(http|https)::Proxy ' || true
} >"$apt_dir/apt.conf"
echo "deb [signed-by=$keyring] $mirror $suite main" >"$apt_dir/etc/sources.list"
export APT_CONFIG=$apt_dir/apt.conf
apt-get -qq update
apt-get -qq -y install --download-only ffmpeg >/dev/null

unpack() {
  # Four at a time: the packages share no files, only folders.
  printf '%s\0' "$@" | xargs -0 -n 8 -P 4 sh -c 'for d; do dpkg-deb -x "$d" "$0"; done' "$root"
}
mapfile -t debs < <(ls "$apt_dir"/archives/*.deb)
mapfile -t wanted < <(printf '%s\n' "${debs[@]}" | grep -Ev "/$not_loaded" || true)
mapfile -t left < <(printf '%s\n' "${debs[@]}" | grep -E "/$not_loaded" || true)
unpack "${wanted[@]}"
(cd "$apt_dir/archives" && ls ./*.deb | sed 's|^\./||; s|%3a|:|g; s|\.deb$||') >"$tmp/packages.txt"

loader=root/usr/lib64/ld-linux-x86-64.so.2
lib=root/usr/lib/x86_64-linux-gnu
# blas and lapack are found through alternatives links that only an install
# makes; pulseaudio's private library is found through a path meant for /usr.
cat >"$tmp/ffmpeg" <<EOF
#!/bin/sh
# Debian 13's FFmpeg with its own loader and libraries (made by scripts/setup).
d=\$(dirname "\$(readlink -f "\$0")")
l=\$d/$lib
exec "\$d/$loader" --library-path "\$l:\$l/pulseaudio:\$l/blas:\$l/lapack" "\$d/root/usr/bin/ffmpeg" "\$@"
EOF
chmod +x "$tmp/ffmpeg"

# Every library ffmpeg loads must come from the unpacked folder: one taken from
# this system instead would run trixie's ffmpeg half on Debian 12's libraries.
outside() {
  "$tmp/$loader" --list --library-path "$tmp/$lib:$tmp/$lib/pulseaudio:$tmp/$lib/blas:$tmp/$lib/lapack" \
    "$tmp/root/usr/bin/ffmpeg" | grep -v -e "$tmp/root/" -e '^[[:space:]]*linux-vdso\.so' || true
}
if [ -n "$(outside)" ] && [ ${#left[@]} -gt 0 ]; then
  unpack "${left[@]}"
fi
if [ -n "$(outside)" ]; then
  echo "ffmpeg7: these libraries do not come from Debian 13's packages:" >&2
  outside >&2
  exit 1
fi
rm -rf "$apt_dir" "$root"/usr/share/{doc,doc-base,man,info,locale,lintian,bug,bash-completion}

fail() { echo "ffmpeg7: $*" >&2; exit 1; }
version_ok "$tmp/ffmpeg" || fail "$tmp/ffmpeg -version does not say FFmpeg 7"
protocols=$("$tmp/ffmpeg" -hide_banner -protocols)
muxers=$("$tmp/ffmpeg" -hide_banner -muxers)
for p in rtmp rtmps srt; do
  grep -qE "^[[:space:]]+$p\$" <<<"$protocols" || fail "FFmpeg 7 has no $p protocol"
done
for m in tee flv mp4 mpegts; do
  grep -qE "^ +E +$m " <<<"$muxers" || fail "FFmpeg 7 has no $m muxer"
done
"$tmp/ffmpeg" -hide_banner -v error -y -f lavfi -i testsrc=s=320x180:r=30:d=1 -f lavfi -i sine=d=1 \
  -c:v libx264 -c:a aac -f mp4 "$tmp/check.mp4" || fail "FFmpeg 7 could not encode libx264 and aac"
[ -s "$tmp/check.mp4" ] || fail "FFmpeg 7 wrote an empty file"
rm -f "$tmp/check.mp4"
touch "$tmp/.complete"

rm -rf "$out"
mv "$tmp" "$out"
trap - EXIT
echo "setup: $("$out/ffmpeg" -hide_banner -version | head -n 1 | cut -d' ' -f1-3) in $out ($(du -sh "$out" | cut -f1), $(($(date +%s) - start_s)) s)"

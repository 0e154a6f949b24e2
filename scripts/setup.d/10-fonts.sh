#!/usr/bin/env bash
# Fetches the four built-in font files from two pinned npm packages into
# .cache/assets/fonts/. Both tarballs and every extracted file are checked
# against the checksums below before anything is kept, so a changed package
# can never slip into the program. Does nothing when the four files are
# already there with the expected contents.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=.cache/assets/fonts

# package@version, tarball sha256
playfair_pkg="@expo-google-fonts/playfair-display@0.4.2"
playfair_tgz_sha="32881439ce695ae85d7d949d4645825a5cb6bac0d464d0ffa09126c922e44e52"
figtree_pkg="@expo-google-fonts/figtree@0.4.1"
figtree_tgz_sha="e75afd044b5bc484c2deaa54c8b08c840186a21897de7de0965616feb9b9f441"

# file name, its folder inside the package, sha256, which tarball
fonts=(
  "PlayfairDisplay_400Regular.ttf 400Regular 861f838d481d28cbbd4793e45dc02f01d04c81e06ed98ab2779ca152ace9f27b playfair"
  "Figtree_400Regular.ttf 400Regular 4e2e9876c4a908c2cbe410ceb648e4724464a84492bd49cb2d6e7b0d3f769a66 figtree"
  "Figtree_600SemiBold.ttf 600SemiBold 1b76aae525b51758fc0c9c5096f33d90831657d3ad2fe3c34fb7e666d76f8960 figtree"
  "Figtree_700Bold.ttf 700Bold 183bf1a8523731738c72be9aa8236453a21d6a3ed70bd8e5266723b212331dc4 figtree"
)

sha_of() { sha256sum "$1" | cut -d' ' -f1; }

all_present=1
for entry in "${fonts[@]}"; do
  read -r name _ sha _ <<<"$entry"
  if [ ! -f "$out/$name" ] || [ "$(sha_of "$out/$name")" != "$sha" ]; then all_present=0; fi
done
[ "$all_present" -eq 1 ] && exit 0

echo "setup: fetching the built-in fonts"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fetch() {  # package, expected sha256, destination tarball name
  local pkg=$1 want=$2 dest=$3 got file
  file=$(cd "$tmp" && npm pack --silent --ignore-scripts "$pkg" | tail -n 1)
  got=$(sha_of "$tmp/$file")
  if [ "$got" != "$want" ]; then
    echo "setup: $pkg has checksum $got, expected $want; refusing to use it" >&2
    exit 1
  fi
  mv "$tmp/$file" "$tmp/$dest"
  mkdir -p "$tmp/${dest%.tgz}"
  tar -xzf "$tmp/$dest" -C "$tmp/${dest%.tgz}"
}
fetch "$playfair_pkg" "$playfair_tgz_sha" playfair.tgz
fetch "$figtree_pkg" "$figtree_tgz_sha" figtree.tgz

mkdir -p "$out"
for entry in "${fonts[@]}"; do
  read -r name folder sha which <<<"$entry"
  src="$tmp/$which/package/$folder/$name"
  if [ ! -f "$src" ] || [ "$(sha_of "$src")" != "$sha" ]; then
    echo "setup: $name in $which is missing or differs from the pinned file" >&2
    exit 1
  fi
  cp "$src" "$out/$name.tmp"
  mv "$out/$name.tmp" "$out/$name"
done

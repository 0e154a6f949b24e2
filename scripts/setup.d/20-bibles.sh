#!/usr/bin/env bash
# Exports the two built-in Bibles from Debian's SWORD modules into
# .cache/assets/web.tsv.gz and kjv.tsv.gz (embedded at build time).
# Skips the work when both tables are there, pass their check, and were made
# by the current converter.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=.cache/assets
conv=scripts/bibles_from_sword.py
mkdir -p "$out"
stamp="$out/bibles.stamp"
want="$(sha256sum "$conv" | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] &&
   python3 "$conv" --check web "$out/web.tsv.gz" &&
   python3 "$conv" --check kjv "$out/kjv.tsv.gz"; then
  exit 0
fi
echo "setup: exporting the built-in Bibles"
rm -f "$stamp"
python3 "$conv" web "$out/web.tsv.gz"
python3 "$conv" kjv "$out/kjv.tsv.gz"
echo "$want" > "$stamp"

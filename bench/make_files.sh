#!/bin/sh
# make_files.sh -- makes the benchmark files in bench/files/: gen_fods.py
# writes the flat sources, LibreOffice converts them all to .ods in one call.
# Usage: bench/make_files.sh [NAME ...]   (default: every file; names as in
# gen_fods.py, e.g. plain100k styled100k)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/files"
src="$out/src"
mkdir -p "$src"
python3 "$here/gen_fods.py" "$src" "$@" >"$src/list.txt"
profile=$(mktemp -d /tmp/ods-bench-lo.XXXXXX)
set --
while read -r f; do set -- "$@" "$src/$f"; done <"$src/list.txt"
LC_ALL=C.UTF-8 TZ=UTC soffice -env:UserInstallation="file://$profile" --headless \
    --norestore --convert-to ods --outdir "$out" "$@"
rm -rf "$profile"
for f in "$@"; do
    b=$(basename "$f" .fods)
    [ -s "$out/$b.ods" ] || { echo "make_files.sh: $b.ods was not made" >&2; exit 1; }
done
ls -l "$out"/*.ods

#!/usr/bin/env bash
# check-includes.sh -- fails when an include of the module, its platform
# layer or the reference host points up the order of the rooms:
#
#   platform/           the stand-in for the system; includes no other room
#   module/             the host records; platform/
#   xml/                the XML stream layer; module/, platform/
#   convert/            styles, cells, formulas; xml/ and below
#   drivers/            the load and the save; convert/ and below
#   host/               beside the module; module/ and platform/ only
#
# It reads every #include "../room/..." line (and "room/..." through the
# source root) of the rooms' .h and .cpp files; an include of a file in
# its own room is always allowed.  Usage: scripts/check-includes.sh [root]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

allowed() {
  case $1 in
    platform) echo "" ;;
    module)   echo "platform" ;;
    xml)      echo "module platform" ;;
    convert)  echo "xml module platform" ;;
    drivers)  echo "convert xml module platform" ;;
    host)     echo "module platform" ;;
  esac
}

rooms="platform module xml convert drivers host"
bad=0
checked=0
for room in $rooms; do
  [ -d "$room" ] || { echo "check-includes: no folder $room/ in $(pwd)" >&2; exit 2; }
  ok=" $room $(allowed "$room") "
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    checked=$((checked + 1))
    target=$(sed -E 's|^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"(\.\./)?([a-z_]+)/.*|\2|' <<<"$hit")
    case " $rooms " in *" $target "*) ;; *) continue ;; esac
    case $ok in
      *" $target "*) ;;
      *) echo "$hit  <- $room/ may not include $target/"; bad=1 ;;
    esac
  done < <(grep -rnE --include='*.h' --include='*.cpp' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(\.\./)?[a-z_]+/' "$room" || true)
done

if [ "$bad" -ne 0 ]; then
  echo "check-includes: includes above point up (order: platform, module, xml, convert, drivers; host beside the module)" >&2
  exit 1
fi
echo "check-includes: $checked includes between rooms, all pointing down"

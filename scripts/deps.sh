#!/usr/bin/env bash
# deps.sh -- installs the Debian packages the project needs, when missing.
#   scripts/deps.sh build   what building needs
#   scripts/deps.sh test    what building and all tests need
#   scripts/deps.sh fuzz    what building the libFuzzer binaries needs (clang)
# As root it runs apt-get; otherwise it prints the apt-get line to run.
set -euo pipefail

build_pkgs=(cmake g++ make pkg-config libzip-dev zlib1g-dev libdeflate-dev libgtest-dev
            nlohmann-json3-dev)
test_pkgs=(libreoffice-calc-nogui libxml2-utils libxml2-dev unzip gnumeric python3 python3-odf python3-lxml poppler-utils file jing)
fuzz_pkgs=(clang-14 libclang-rt-14-dev time)

want=("${build_pkgs[@]}")
case "${1:-build}" in
  test) want+=("${test_pkgs[@]}") ;;
  fuzz) want+=("${fuzz_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "deps: missing packages; run as root:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi

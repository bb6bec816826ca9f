#!/usr/bin/env bash
# Installs what the build, the tests and the demo need and is not on this machine yet (Debian, as root).
# Usage: scripts/deps.sh [--demo]   (--demo adds the speech synthesiser and sound tools the demo uses)
set -euo pipefail

host_pkgs=(cmake make g++ binutils clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
           libopenblas-serial-dev pkg-config clang-format-14)
arm_pkgs=(g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 libopenblas-serial-dev:arm64 libgtest-dev:arm64
          libgmock-dev:arm64)
demo_pkgs=(espeak-ng sox)

want=("${host_pkgs[@]}" "${arm_pkgs[@]}")
if [ "${1:-}" = "--demo" ]; then
  want=("${host_pkgs[@]}" "${demo_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing packages: ${missing[*]}; run this script as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':arm64$'; then
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
# Silent and quick when everything is already there.
set -euo pipefail

packages=(g++ cmake ninja-build ccache make libgtest-dev libgmock-dev libbenchmark-dev
          libcrypto++-dev libxml2-dev libzip-dev zlib1g-dev pkg-config)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "deps: installing ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing, and the npm
# package the page tests drive Chromium with (scripts/browser, from its lock file).
# Silent and quick when everything is already there. `deps.sh fuzz` also installs Clang 16
# with its runtime libraries (libFuzzer and the sanitizers) for `make fuzz`.
set -euo pipefail

# cpp-httplib serves the dialog programs' page; chromium is the browser of the page tests;
# mold is the quicker linker the build takes when present; libnm sets up the PC's network
# through NetworkManager; dbus and python3-dbusmock give its tests a private bus with a mock
# NetworkManager on it.
packages=(g++ cmake ninja-build ccache make mold libgtest-dev libgmock-dev libbenchmark-dev
          libcrypto++-dev libxml2-dev libzip-dev zlib1g-dev pkg-config libcpp-httplib-dev
          chromium libnm-dev dbus python3-dbusmock)
# Node.js runs the page tests; the machine's own (newer) Node.js is kept when present.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
# Clang 16: Debian's clang 14 lacks std::source_location, which the engine uses.
[[ "${1:-}" == fuzz ]] && packages+=(clang-16 libclang-rt-16-dev)

browser_deps() {
    local dir
    dir="$(cd "$(dirname "$0")" && pwd)/browser"
    local want have
    want=$(cd "$dir" && node -p "require('./package-lock.json').packages['node_modules/playwright-core'].version")
    have=$(cd "$dir" && node -p "require('./node_modules/playwright-core/package.json').version" 2>/dev/null || true)
    [[ "$want" == "$have" ]] && return 0
    echo "deps: installing playwright-core $want"
    (cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
}

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
    browser_deps
    exit 0
fi

echo "deps: installing ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
browser_deps

#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing. Quiet; root or sudo.
set -euo pipefail

# libpq-dev builds bench_search's PostgreSQL reference and the tests' throw-away PostgreSQL cluster;
# libqt6sql6-psql lets tarvik-server keep its data in PostgreSQL. The postgresql package (the database
# server's programs) is for the tests and the benchmarks, which start a cluster of their own.
# qt6-websockets-dev: nothing here uses WebSockets, but Qt6HttpServer's CMake package looks for
# Qt6WebSockets and fails without it (Debian's qt6-httpserver-dev does not pull it in).
# libzip-dev and libexpat1-dev read the .xlsx order lists (the export's libxlsxwriter only writes).
# TLS on the call port: Qt's OpenSSL backend (in libqt6network6) loads libssl3, a dependency of that
# package; openssl makes the demo's and the tests' certificates; ca-certificates is the system's trust
# store the client verifies a server against when no certificate is configured.
packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-httpserver-dev qt6-websockets-dev qt6-webengine-dev libsimdjson-dev
  libgtest-dev libbenchmark-dev libpq-dev libxlsxwriter-dev libzip-dev libexpat1-dev libsodium-dev openssl ca-certificates fonts-dejavu-core fonts-liberation qt6-translations-l10n
)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(clang libclang-rt-14-dev poppler-utils python3-openpyxl postgresql)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Missing packages: ${missing[*]} (run as root to install them)" >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Installs what building and testing Quorvel needs on Debian 12, when it is
# missing. Runs apt-get as root, or through sudo.
set -euo pipefail

# shared-mime-info: Debian's Qt reads media types from the system's MIME
# database, which MessageBuilder uses to name the type of an attachment.
# libgmime-3.0-dev and python3: the peers of the differential test.
# llvm-14: llvm-cov and llvm-profdata for tools/coverage.sh.
# python3-dev, pybind11-dev, python3-pytest, python3-dask, python3-distributed:
# the Python module, its tests and its Dask support. abigail-tools: the ABI check.
# python3-venv, python3-pip, python3-setuptools, python3-wheel: pip builds and installs the wheel.
# dpkg-dev, lintian, file: CPack's Debian packages (dpkg-shlibdeps) and their check.
# libuchardet-dev, libicu-dev: the charset detectors of QuorvelCharsetDetection.
# libssl-dev, openssl: the DKIM library and the keys its tests make; python3-dkim, python3-authres,
# opendkim, opendkim-tools, dnsmasq-base: its peers in the interoperability tests and its test DNS server.
# libgpgme-dev, gnupg, gpgsm, gpg-agent, openssl: libQuorvelCrypto and its tests' keys.
packages=(cmake make g++ qt6-base-dev clang libclang-rt-14-dev llvm-14 shared-mime-info pkg-config libgmime-3.0-dev
    python3 python3-dev pybind11-dev python3-pybind11 python3-pytest python3-dask python3-distributed abigail-tools
    python3-venv python3-pip python3-setuptools python3-wheel dpkg-dev lintian file
    libuchardet-dev libicu-dev
    libssl-dev openssl python3-dkim python3-authres opendkim opendkim-tools dnsmasq-base
    libgpgme-dev gnupg gpgsm gpg-agent)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -eq 0 ] && [ "${QUORVEL_FORCE_APT:-0}" != 1 ]; then
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y "${packages[@]}"

#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window in ./run, a working directory that
# holds the busy animation and the icon (the log and ./tmp are written there too).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
bash scripts/build.sh build

mkdir -p run
cp resources/depoly_3.gif resources/patch.ico run/
cd run
exec ../build/window/veltra_patch "$@"

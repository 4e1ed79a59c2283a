#!/usr/bin/env bash
# Starts the real window under Xvfb and saves two pictures of it into docs/:
# window-idle.png as it opens, and window-busy.png during an installation (its downloads
# go to a loopback proxy that never answers, so the window stays busy).
#   scripts/screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build_dir="${1:-build}"

# Also installs a font with Chinese characters, or the texts would come out as boxes.
bash scripts/install_deps.sh
bash scripts/build.sh "$build_dir"

python=/usr/bin/python3
window_tool="$repo/scripts/x11_window.py"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The working directory is the Veltra directory, so the directory dialog proposes it.
touch "$work/Run.bin"
for resource in depoly_3.gif patch.ico; do
    [ -f "resources/$resource" ] && cp "resources/$resource" "$work/"
done

"$python" -c '
import socket, sys, time
peer = socket.socket()
peer.bind(("127.0.0.1", 0))
peer.listen(8)
print(peer.getsockname()[1], flush=True)
time.sleep(600)
' >"$work/proxy_port" &
pids+=($!)

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
pids+=($!)

for _ in $(seq 100); do
    [ -s "$work/proxy_port" ] && [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
# The one list of the proxy variables, shared with the tests and the benchmarks.
while read -r variable; do
    [ -z "$variable" ] || unset "$variable"
done <tests/fixtures/proxy_variables.txt
export https_proxy="http://127.0.0.1:$(cat "$work/proxy_port")"

(cd "$work" && QT_QPA_PLATFORM=xcb exec "$repo/$build_dir/window/veltra_patch" >/dev/null 2>&1) &
pids+=($!)

idle_title="Veltra Patch V1.0"
busy_title="正在刷入，请稍后..."
mkdir -p docs
"$python" "$window_tool" wait "$idle_title" >/dev/null
sleep 0.5
"$python" "$window_tool" screenshot "$idle_title" docs/window-idle.png >/dev/null
"$python" "$window_tool" keys "$idle_title" Tab space >/dev/null
"$python" "$window_tool" keys "请选择Veltra文件目录" Return >/dev/null
"$python" "$window_tool" keys "$idle_title" Tab Tab space >/dev/null
"$python" "$window_tool" wait "$busy_title" >/dev/null
sleep 1
"$python" "$window_tool" screenshot "$busy_title" docs/window-busy.png >/dev/null
"$python" "$window_tool" close "$busy_title" >/dev/null
echo "docs/window-idle.png docs/window-busy.png"

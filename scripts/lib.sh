# Shared by scripts/run and scripts/test: package installation and configuration.
# shellcheck shell=bash

repo_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs every package of scripts/packages.txt that is not installed yet.
install_packages() {
    local root missing=()
    root=$(repo_root)
    while read -r pkg; do
        case "$pkg" in ''|'#'*) continue ;; esac
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < "$root/scripts/packages.txt"
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
    ensure_locales
}

# The program switches the C library's locale to the chosen language's UTF-8
# locale so that case mapping works on UTF-8 text; make those locales exist.
ensure_locales() {
    local want="en_US.UTF-8 fr_FR.UTF-8 de_DE.UTF-8 ru_RU.UTF-8 it_IT.UTF-8 es_ES.UTF-8 pt_PT.UTF-8 ja_JP.UTF-8 zh_CN.UTF-8 uk_UA.UTF-8 ko_KR.UTF-8"
    local have missing=0 l
    have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
    for l in $want; do
        echo "$have" | grep -qx "$(echo "$l" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')" || missing=1
    done
    [ "$missing" -eq 0 ] && return 0
    for l in $want; do
        grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    done
    as_root locale-gen >/dev/null
}

# Parallel jobs for builds and test runs: every processor unless
# SKYLOOM_JOBS says otherwise (several builds sharing one machine).
build_jobs() { echo "${SKYLOOM_JOBS:-$(nproc)}"; }

# configure_and_build BUILD_DIR CMAKE_ARGS...
configure_and_build() {
    local root dir
    root=$(repo_root)
    dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$(build_jobs)"
}

# Starts an Xvfb of our own and exports its DISPLAY; it is stopped when the
# script exits, without changing the script's exit status. Xvfb picks a free
# display itself (-displayfd) and names it once it accepts connections, so the
# tests never reach a server that another program started. -noreset: a server
# that resets when its last client leaves drops the connections that parallel
# tests open meanwhile. It runs in a session of its own: an X server catches
# SIGINT itself, so a Ctrl+C at the terminal would otherwise take the display
# away from the programs that are still ending in order.
start_xvfb() {
    local number_file number=""
    number_file=$(mktemp)
    setsid Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap stop_xvfb EXIT
    for _ in $(seq 1 100); do
        number=$(cat "$number_file")
        [ -n "$number" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$number_file"
    if [ -z "$number" ]; then
        echo "could not start Xvfb" >&2
        return 1
    fi
    export DISPLAY=":$number"
}

stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}

# The display for the tests: the one the caller names in SKYLOOM_TEST_DISPLAY
# (it must answer), else an Xvfb of our own. An inherited DISPLAY is never
# used: the tests open windows and send keys.
test_display() {
    if [ -n "${SKYLOOM_TEST_DISPLAY:-}" ]; then
        export DISPLAY=$SKYLOOM_TEST_DISPLAY
        if ! xdpyinfo >/dev/null 2>&1; then
            echo "SKYLOOM_TEST_DISPLAY=$DISPLAY does not answer" >&2
            return 1
        fi
        return 0
    fi
    start_xvfb
}

# Shared by scripts/run and scripts/test: package installation, configuration,
# building and the X server (and VNC server) they run programs on.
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

# Configures the build folder of a mode: release (no sanitizers, the
# optimised build scripts/run starts the installer from), asan
# (AddressSanitizer and UndefinedBehaviorSanitizer) or tsan (ThreadSanitizer).
# Prints the folder.
configure_mode() {
    local root dir
    root=$(repo_root)
    dir="$root/build/$1"
    case "$1" in
        release) cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 ;;
        asan) cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKYLOOM_SANITIZE=address,undefined >&2 ;;
        tsan) cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKYLOOM_SANITIZE=thread >&2 ;;
        *) echo "unknown build mode: $1" >&2; return 2 ;;
    esac
    echo "$dir"
}

# build BUILD_DIR [TARGET...]: the targets named, or every target.
build() {
    local dir=$1; shift
    if [ $# -gt 0 ]; then
        cmake --build "$dir" -j "$(build_jobs)" --target "$@"
    else
        cmake --build "$dir" -j "$(build_jobs)"
    fi
}

# Starts an Xvfb of our own and exports its DISPLAY and XAUTHORITY; it is
# stopped when the script exits, without changing the script's exit status.
# Xvfb picks a free display itself (-displayfd) and names it once it accepts
# connections, so the tests never reach a server that another program
# started. -noreset: a server that resets when its last client leaves drops
# the connections that parallel tests open meanwhile. It runs in a session of
# its own: an X server catches SIGINT itself, so a Ctrl+C at the terminal
# would otherwise take the display away from the programs that are still
# ending in order.
#
# Only clients that show its cookie may connect, as with xvfb-run: a cookie
# made at random for this server, kept in a folder that only this user can
# read (another account on the machine could otherwise drive what runs on
# it). The server reads every cookie of its file whatever display the entry
# names, so the cookie is written before the display number is known; the
# clients' file (XAUTHORITY) names the display. Cookies go to xauth on its
# standard input, never on a command line that other users can read.
start_xvfb() {
    local number_file number cookie
    XVFB_AUTH_DIR=$(mktemp -d)
    number_file="$XVFB_AUTH_DIR/display"
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    : >"$XVFB_AUTH_DIR/server"
    : >"$XVFB_AUTH_DIR/client"
    echo "add :0 . $cookie" | xauth -q -f "$XVFB_AUTH_DIR/server" source -
    setsid Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp -auth "$XVFB_AUTH_DIR/server" \
        3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap stop_xvfb EXIT
    if ! number=$(await_output "$XVFB_PID" cat "$number_file"); then
        echo "could not start Xvfb" >&2
        return 1
    fi
    echo "add :$number . $cookie" | xauth -q -f "$XVFB_AUTH_DIR/client" source -
    export DISPLAY=":$number" XAUTHORITY="$XVFB_AUTH_DIR/client"
}

stop_xvfb() {
    stop_server "${XVFB_PID:-}" "${XVFB_AUTH_DIR:-}"
    XVFB_PID=
    XVFB_AUTH_DIR=
}

# await_output PID COMMAND...: prints what the command prints once it prints
# something, trying every tenth of a second while the server PID runs (a
# server names its display or port once it takes clients); fails when the
# server ends first or after a minute, as long as a loaded machine may take.
await_output() {
    local pid=$1 output
    shift
    for _ in $(seq 1 600); do
        output=$("$@" 2>/dev/null || true)
        if [ -n "$output" ]; then
            echo "$output"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# stop_server PID FOLDER: ends a server started in the background (either
# may be empty) and removes the folder of its secrets and messages.
stop_server() {
    if [ -n "$1" ]; then
        kill "$1" 2>/dev/null || true
        wait "$1" 2>/dev/null || true
    fi
    if [ -n "$2" ]; then
        rm -rf "$2"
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

# Eight characters picked at random (a VNC password holds eight), from
# letters and digits that cannot be mistaken for one another.
random_password() {
    local chars=ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789 password="" n
    for n in $(od -An -N8 -tu1 /dev/urandom); do
        password+=${chars:n % ${#chars}:1}
    done
    echo "$password"
}

# Starts x11vnc on $DISPLAY (scripts/run without a display) and sets VNC_PORT
# and VNC_PASSWORD. It listens on 127.0.0.1 only (IPv6 off, so that a viewer
# given the port cannot meet another server on ::1) and asks for a password
# made at random for this run: any account on the machine can reach the port,
# and whoever gets in drives the installer, which writes files with this
# user's rights. x11vnc reads the password from a file that only this user can
# read, never from its command line; the caller shows it on the terminal. It
# takes the first free port from 5900 up, so that a VNC server already
# running keeps its own. Like the Xvfb it runs in a session of its own, out of
# reach of a Ctrl+C meant for the installer; stop_vnc stops it.
start_vnc() {
    VNC_DIR=$(mktemp -d)
    VNC_PASSWORD=$(random_password)
    (umask 077 && echo "$VNC_PASSWORD" >"$VNC_DIR/password")
    setsid x11vnc -display "$DISPLAY" -localhost -noipv6 -forever -shared -passwdfile "$VNC_DIR/password" \
        -flag "$VNC_DIR/port" >"$VNC_DIR/messages" 2>&1 &
    VNC_PID=$!
    if ! VNC_PORT=$(await_output "$VNC_PID" sed -n 's/^PORT=//p' "$VNC_DIR/port"); then
        echo "could not start x11vnc:" >&2
        cat "$VNC_DIR/messages" >&2
        return 1
    fi
}

stop_vnc() {
    stop_server "${VNC_PID:-}" "${VNC_DIR:-}"
    VNC_PID=
    VNC_DIR=
}

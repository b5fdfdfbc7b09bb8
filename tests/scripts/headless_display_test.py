#!/usr/bin/env python3
"""Tests of the display that scripts/run makes without a screen
(start_xvfb and start_vnc of scripts/lib.sh): the X server takes only
clients that show its cookie, and the VNC server only viewers that give
the password made for the run. Either one open to every local account would
let anyone on the machine drive the installer with its user's rights."""
import os
import secrets
import socket
import stat
import struct
import subprocess
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
TOOLS = ("bash", "Xvfb", "xauth", "xdpyinfo", "x11vnc", "openssl")

# Starts both servers as scripts/run does, prints what a client needs and
# keeps them until its standard input closes.
START = """
set -euo pipefail
. "$1/lib.sh"
start_xvfb
start_vnc
trap 'stop_vnc; stop_xvfb' EXIT
printf '%s\\n' "$DISPLAY" "$XAUTHORITY" "$VNC_PORT" "$VNC_PASSWORD" "$VNC_DIR"
read -r _ || true
"""


def have_tools():
    return all(subprocess.run(["which", tool], capture_output=True).returncode == 0 for tool in TOOLS)


def vnc_response(password, challenge):
    """The VNC authentication's answer: the challenge encrypted with DES
    under the password, each of its bytes with the bits reversed."""
    key = bytes(int(f"{byte:08b}"[::-1], 2) for byte in password.encode()[:8].ljust(8, b"\0"))
    done = subprocess.run(["openssl", "enc", "-des-ecb", "-nopad", "-K", key.hex(),
                           "-provider", "legacy", "-provider", "default"],
                          input=challenge, capture_output=True, check=True)
    return done.stdout


def receive_exactly(connection, count):
    data = b""
    while len(data) < count:
        more = connection.recv(count - len(data))
        if not more:
            raise ConnectionError(f"the server closed after {len(data)} of {count} bytes")
        data += more
    return data


class VncSession:
    """One viewer's connection up to the server's answer to its password."""

    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=20)
        version = receive_exactly(self.connection, 12)
        if not version.startswith(b"RFB 003."):
            raise ConnectionError(f"not a VNC server: {version!r}")
        self.connection.sendall(b"RFB 003.008\n")
        count = receive_exactly(self.connection, 1)[0]
        self.security_types = list(receive_exactly(self.connection, count))

    def log_in(self, password):
        """True when the server takes the password."""
        self.connection.sendall(bytes([2]))
        challenge = receive_exactly(self.connection, 16)
        self.connection.sendall(vnc_response(password, challenge))
        return struct.unpack(">I", receive_exactly(self.connection, 4))[0] == 0

    def screen_size(self):
        self.connection.sendall(bytes([1]))  # shared
        return struct.unpack(">HH", receive_exactly(self.connection, 4))

    def close(self):
        self.connection.close()


@unittest.skipUnless(have_tools(), "needs " + ", ".join(TOOLS))
class HeadlessDisplay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = subprocess.Popen(["bash", "-c", START, "start", SCRIPTS], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True, start_new_session=True)
        lines = [cls.servers.stdout.readline().strip() for _ in range(5)]
        if not all(lines):
            cls.servers.wait()
            raise RuntimeError(f"the servers did not start: {lines}")
        cls.display, cls.xauthority, port, cls.password, cls.vnc_dir = lines
        cls.port = int(port)
        cls.scratch = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.servers.stdin.close()
        cls.servers.wait(timeout=60)
        cls.scratch.cleanup()

    def x_client(self, xauthority):
        env = dict(os.environ, DISPLAY=self.display, XAUTHORITY=xauthority, HOME=self.scratch.name)
        return subprocess.run(["xdpyinfo"], env=env, capture_output=True, text=True, timeout=60)

    def cookie(self):
        listed = subprocess.run(["xauth", "-f", self.xauthority, "list"], capture_output=True, text=True,
                                check=True).stdout.split()
        return listed[-1]

    def test_the_x_server_takes_only_clients_with_its_cookie(self):
        self.assertEqual(self.x_client(self.xauthority).returncode, 0)
        none = os.path.join(self.scratch.name, "none")
        open(none, "w").close()
        other = os.path.join(self.scratch.name, "other")
        open(other, "w").close()
        subprocess.run(["xauth", "-q", "-f", other, "source", "-"], check=True, text=True,
                       input=f"add {self.display} . {secrets.token_hex(16)}\n")
        for what, xauthority in (("no cookie", none), ("another cookie", other)):
            with self.subTest(what):
                refused = self.x_client(xauthority)
                self.assertNotEqual(refused.returncode, 0)
                self.assertIn("unable to open display", refused.stderr)

    def test_the_vnc_server_takes_only_viewers_with_the_password(self):
        wrong = VncSession(self.port)
        self.addCleanup(wrong.close)
        self.assertEqual(wrong.security_types, [2], "VNC authentication only, never none")
        self.assertFalse(wrong.log_in(self.password[::-1] + "x"))

        right = VncSession(self.port)
        self.addCleanup(right.close)
        self.assertTrue(right.log_in(self.password))
        self.assertEqual(right.screen_size(), (1920, 1080))

    def test_secrets_are_readable_by_their_user_alone_and_on_no_command_line(self):
        self.assertRegex(self.password, r"^[A-Za-z0-9]{8}$")
        for path in (self.vnc_dir, os.path.dirname(self.xauthority)):
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o700, path)
        password_file = os.path.join(self.vnc_dir, "password")
        self.assertEqual(stat.S_IMODE(os.stat(password_file).st_mode) & 0o077, 0)
        with open(password_file) as f:
            self.assertEqual(f.read().strip(), self.password)
        secret_texts = (self.password, self.cookie())
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command_line = f.read().decode(errors="replace")
            except OSError:
                continue
            for secret in secret_texts:
                self.assertNotIn(secret, command_line, f"process {pid}")


if __name__ == "__main__":
    unittest.main()

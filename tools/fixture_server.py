#!/usr/bin/env python3
"""Local HTTP server for tests and benchmarks.

Serves the files of one folder on 127.0.0.1 and a free port, and on request
misbehaves for chosen paths (status, stall, dropped connection, throttling,
redirect). Every request it answers is recorded (method, path, headers, body).

Start:   fixture_server.py --root DIR
It prints "PORT <n>" on standard output once it listens. It is then driven by
one-line commands on standard input, each answered by one line on standard
output:

  BEHAVE <json>   set the behaviour of one path, e.g.
                  {"path": "/a.txt", "status": 404}
                  {"path": "/a.txt", "stall": 30}  accept the request and answer
                      nothing for 30 seconds, or until the client closes
                      its connection or the server stops
                  {"path": "/a.txt", "stall_after": 10, "stall": 30}
                  {"path": "/a.txt", "drop_after": 100}
                  {"path": "/a.txt", "throttle": 65536}
                  {"path": "/a.txt", "redirect": "http://127.0.0.1:9/x", "status": 302}
                  {"path": "/a.txt", "body": "text", "status": 200}  a
                      hand-written answer (e.g. a list), whether or not the
                      folder holds the path
                  {"path": "/a.txt", "times": 1, ...}  only for the next request(s)
                  {"path": "/a.txt", "gate": 20}  hold the answer until 20
                      gated requests are being answered at once (at most
                      "gate_timeout" seconds, default 120: only a guard, as
                      a loaded machine may take long to send them all; a
                      gate that times out stays open); "gate_name" keeps
                      gates apart
                  -> "OK"
  CLEAR           drop every behaviour, gate, statistic and recorded request
                  -> "OK"
  STATS           -> {"max_in_flight": n, "in_flight": m}: the most requests
                  answered at once, and how many are being answered now (a
                  stalled request counts until its client goes away)
  REQUESTS        -> the recorded requests as one JSON line (a list of
                  {"method", "path", "headers": [[name, value], ...], "body"})
  QUIT            -> "OK", then the server ends.

The server also ends when its standard input closes, so a test that dies
never leaves it behind.

It is also its own HTTP proxy: a client that names it as proxy sends the
absolute form ("GET http://127.0.0.1:<port>/a.txt"), which is answered from
the same folder and behaviours (keyed by the path part) and recorded with
the path as sent and every header, Proxy-Authorization included.
"""

import argparse
import json
import os
import posixpath
import select
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 64 * 1024


class State:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.lock = threading.Lock()
        self.behaviours = {}
        self.requests = []
        self.gates = {}
        self.in_flight = 0
        self.max_in_flight = 0
        self.stopping = threading.Event()

    def enter(self):
        with self.lock:
            self.in_flight += 1
            self.max_in_flight = max(self.max_in_flight, self.in_flight)

    def leave(self):
        with self.lock:
            self.in_flight -= 1

    def pass_gate(self, behaviour):
        """Waits until as many gated requests as the gate names have arrived."""
        with self.lock:
            name = behaviour.get("gate_name", "")
            gate = self.gates.setdefault(name, {"arrived": 0, "open": threading.Event()})
            gate["arrived"] += 1
            if gate["arrived"] >= int(behaviour["gate"]):
                gate["open"].set()
            opened = gate["open"]
        if not opened.wait(float(behaviour.get("gate_timeout", 120))):
            opened.set()  # the others are not coming together: do not hold them too

    def take_behaviour(self, path):
        with self.lock:
            behaviour = self.behaviours.get(path)
            if behaviour is None:
                return {}
            times = behaviour.get("times")
            if times is not None:
                if times <= 1:
                    del self.behaviours[path]
                else:
                    behaviour["times"] = times - 1
            return dict(behaviour)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in separate writes; without this each reply on a
    # kept-alive connection waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    server_version = "fixture"
    sys_version = ""

    def log_message(self, format, *args):  # quiet: the tests read the records
        pass

    def _record(self, body):
        state = self.server.state
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
        }
        with state.lock:
            state.requests.append(entry)

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _file_for(self, url_path):
        path = urllib.parse.unquote(urllib.parse.urlsplit(url_path).path)
        path = posixpath.normpath(path)
        parts = [p for p in path.split("/") if p not in ("", ".", "..")]
        full = os.path.realpath(os.path.join(self.server.state.root, *parts))
        if full != self.server.state.root and not full.startswith(self.server.state.root + os.sep):
            return None
        return full if os.path.isfile(full) else None

    def _sleep(self, seconds):
        self.server.state.stopping.wait(seconds)

    def _stall_until_client_leaves(self, seconds):
        """Waits up to `seconds`; a client that closes its end ends the wait,
        so the in-flight count shows whether a client really let go."""
        deadline = time.monotonic() + seconds
        while not self.server.state.stopping.is_set():
            left = deadline - time.monotonic()
            if left <= 0:
                return
            readable, _, _ = select.select([self.connection], [], [], min(left, 0.05))
            if readable:
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        return
                except OSError:
                    return
                # A pipelined request is no departure: keep waiting.
                self.server.state.stopping.wait(min(left, 0.05))

    def _send_body(self, data, behaviour):
        throttle = behaviour.get("throttle")
        stall_after = behaviour.get("stall_after")
        drop_after = behaviour.get("drop_after")
        sent = 0
        while sent < len(data):
            if stall_after is not None and sent >= stall_after:
                self._sleep(float(behaviour.get("stall", 3600)))
                stall_after = None
                if self.server.state.stopping.is_set():
                    return
            limit = len(data)
            if stall_after is not None and sent < stall_after:
                limit = min(limit, stall_after)
            if drop_after is not None:
                limit = min(limit, drop_after)
            step = min(CHUNK, limit - sent)
            if throttle:
                step = min(step, max(1, int(throttle) // 10))
            if step > 0:
                self.wfile.write(data[sent:sent + step])
                self.wfile.flush()
                sent += step
                if throttle:
                    self._sleep(step / float(throttle))
                continue
            if drop_after is not None and sent >= drop_after:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return

    def _answer(self, head_only):
        self.server.state.enter()
        try:
            self._answer_counted(head_only)
        finally:
            self.server.state.leave()

    def _answer_counted(self, head_only):
        body = self._read_body() if self.command in ("POST", "PUT") else b""
        self._record(body)
        url_path = urllib.parse.urlsplit(self.path).path
        behaviour = self.server.state.take_behaviour(url_path)
        if "gate" in behaviour:
            self.server.state.pass_gate(behaviour)

        if "stall" in behaviour and "stall_after" not in behaviour:
            # Accept the request and answer nothing for a while.
            self._stall_until_client_leaves(float(behaviour["stall"]))
            self.close_connection = True
            return

        status = int(behaviour.get("status", 200))
        headers = dict(behaviour.get("headers", {}))
        if "redirect" in behaviour:
            status = int(behaviour.get("status", 302))
            headers["Location"] = behaviour["redirect"]
            data = b""
        elif "body" in behaviour:
            data = behaviour["body"].encode("utf-8")
        elif self.command == "POST" and status == 200:
            data = b"ok"
        else:
            full = self._file_for(self.path)
            if full is None:
                if "status" not in behaviour:
                    status = 404
                data = b"not found"
            else:
                with open(full, "rb") as f:
                    data = f.read()

        self.send_response(status)
        if not behaviour.get("no_length"):
            self.send_header("Content-Length", str(len(data)))
        else:
            self.close_connection = True
        self.send_header("Content-Type", "application/octet-stream")
        for k, v in headers.items():
            self.send_header(k, v)
        self.end_headers()
        if head_only:
            return
        try:
            self._send_body(data, behaviour)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def do_GET(self):
        self._answer(False)

    def do_HEAD(self):
        self._answer(True)

    def do_POST(self):
        self._answer(False)

    def do_PUT(self):
        self._answer(False)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 256


def control_loop(server, state):
    out = sys.stdout
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        command, _, rest = line.partition(" ")
        try:
            if command == "BEHAVE":
                behaviour = json.loads(rest)
                with state.lock:
                    state.behaviours[behaviour["path"]] = behaviour
                reply = "OK"
            elif command == "CLEAR":
                with state.lock:
                    state.behaviours.clear()
                    state.requests.clear()
                    state.gates.clear()
                    state.max_in_flight = state.in_flight
                reply = "OK"
            elif command == "STATS":
                with state.lock:
                    reply = json.dumps({"max_in_flight": state.max_in_flight, "in_flight": state.in_flight})
            elif command == "REQUESTS":
                with state.lock:
                    reply = json.dumps(state.requests)
            elif command == "QUIT":
                out.write("OK\n")
                out.flush()
                break
            else:
                reply = "ERROR unknown command"
        except (ValueError, KeyError) as e:
            reply = "ERROR " + str(e).replace("\n", " ")
        out.write(reply + "\n")
        out.flush()
    # Input closed or QUIT: stop at once, whatever handlers still sleep.
    state.stopping.set()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    state = State(args.root)
    server = Server(("127.0.0.1", args.port), Handler)
    server.state = state
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    control_loop(server, state)


if __name__ == "__main__":
    main()

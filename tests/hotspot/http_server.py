#!/usr/bin/env python3
"""An HTTP server for the tests that honours Range and misbehaves on request.

    http_server.py --root DIR --bind ADDR [--port N] --log FILE --rules FILE --port-file FILE

Serves the files under DIR, with Last-Modified and an ETag that change with the file.
HEAD requests follow the rules but are not counted by "times". Every request is appended to the log as one line: the method,
a blank, the path, then a tab and "Name: value" for each header. The rules file (JSON, read again on every request) maps a
path to what the server does instead of answering normally:

    {"/etc/DMRIds.dat": {"status": 404}}             answer with that status and no body
    {"/etc/DMRIds.dat": {"status": 200, "body": "<html>"}}   ... or with this body
    {"/user.csv": {"break_after": 1000}}             send 1000 bytes of the body, then close
    {"/user.csv": {"stall": 30}}                     send the headers, then wait 30 s
    {"/user.csv": {"ignore_range": true}}            answer 200 with the whole file
    {"/user.csv": {"no_length": true}}               no Content-Length, no Content-Range
    {"/user.csv": {"length": 123}}                   announce this Content-Length
    {"/user.csv": {"total": 123}}                    announce this total in Content-Range
    {"/user.csv": {"refuse": true}}                  close the connection without answering
    {"/user.csv": {"endless": true}}                 200 without length, then bytes without end
    {"/user.csv": {"range_shift": 777}}              a Content-Range whose start is 777 too far
    {"/user.csv": {"break_after": 1000, "times": 1}} apply the rule to the first GET only
    {"/user.csv": {"break_after": 1000, "times": 1, "then": {"status": 500}}}
                                                     and this rule to the later ones
"""
import argparse
import email.utils
import json
import os
import socket
import socketserver
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
counts = {}
last_rules = [None]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60  # a client that goes quiet never holds a thread for good

    def setup(self):
        # TLS is negotiated here, on the connection's own thread: a client that connects and
        # says nothing must not hold up the server's accept loop.
        if hasattr(self.request, "do_handshake"):
            self.request.settimeout(self.timeout)
            self.request.do_handshake()
        super().setup()

    def log_message(self, *args):
        pass

    def rule(self, path, count=True):
        try:
            with open(self.server.rules_file) as f:
                st = os.fstat(f.fileno())
                text = f.read()
            rules = json.loads(text)
            generation = (st.st_ino, st.st_mtime_ns, text)
        except (OSError, ValueError):
            generation, rules = None, {}
        with lock:
            # Rules set anew (even to the same text) count their requests afresh.
            if generation != last_rules[0]:
                last_rules[0] = generation
                counts.clear()
        rule = rules.get(path)
        if not rule:
            return {}
        with lock:
            n = counts.get(path, 0)
            if count:
                counts[path] = n + 1
        times = rule.get("times")
        if times is not None and n >= times:
            return rule.get("then", {})
        return rule

    def record(self):
        line = "%s %s" % (self.command, self.path)
        for k, v in self.headers.items():
            line += "\t%s: %s" % (k, v)
        with lock, open(self.server.log_file, "a") as f:
            f.write(line + "\n")

    def do_HEAD(self):
        self.handle_request(head=True)

    def do_GET(self):
        self.handle_request(head=False)

    def handle_request(self, head):
        self.record()
        path = self.path.split("?", 1)[0]
        rule = self.rule(path, count=not head)
        if rule.get("refuse"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if rule.get("endless"):
            self.send_response(200)
            self.end_headers()
            self.close_connection = True
            if head:
                return
            line = b"1234567\tN0CALL\tEndless\n" * 2048
            try:
                while True:
                    self.wfile.write(line)
            except (BrokenPipeError, ConnectionResetError):
                return
        if "status" in rule:
            body = rule.get("body", "").encode()
            self.send_response(rule["status"])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if not head:
                self.wfile.write(body)
            return
        full = os.path.realpath(os.path.join(self.server.root, path.lstrip("/")))
        if not full.startswith(os.path.realpath(self.server.root) + os.sep) or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(full, "rb") as f:
            data = f.read()
        st = os.stat(full)
        validators = [("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True)),
                      ("ETag", '"%x-%x"' % (st.st_mtime_ns, st.st_size))]
        size = len(data)
        start, end, status = 0, size - 1, 200
        rng = self.headers.get("Range")
        if rng and not rule.get("ignore_range") and rng.startswith("bytes="):
            first, _, last = rng[6:].partition("-")
            start = int(first) if first else 0
            end = int(last) if last else size - 1
            if start >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            end = min(end, size - 1)
            status = 206
        body = data[start:end + 1]
        self.send_response(status)
        if not rule.get("no_length"):
            self.send_header("Content-Length", str(rule.get("length", len(body))))
            if status == 206:
                shift = rule.get("range_shift", 0)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (
                    start + shift, end + shift, rule.get("total", size)))
        else:
            self.close_connection = True
        self.send_header("Accept-Ranges", "bytes")
        for name, value in validators:
            self.send_header(name, value)
        self.end_headers()
        if head:
            return
        if "stall" in rule:
            self.wfile.flush()
            time.sleep(rule["stall"])
        limit = rule.get("break_after")
        try:
            if limit is not None:
                self.wfile.write(body[:limit])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--log", required=True)
    p.add_argument("--rules", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--tls-cert", help="serve HTTPS with this certificate (PEM, key included)")
    a = p.parse_args()
    server = Server((a.bind, a.port), Handler)
    if a.tls_cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.tls_cert)
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    server.root = a.root
    server.log_file = a.log
    server.rules_file = a.rules
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, a.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the updater's tests.

Usage: update_server.py CERT KEY ROUTES REQUEST_LOG

Prints the port it listens on as one line, then serves until it is terminated. Every request
re-reads ROUTES, a JSON object that maps a path to what the server does:

  status                HTTP status (200)
  body                  body text ("")
  body_file             file whose bytes are the body (instead of body)
  content_length        the Content-Length header when it should not match the body
  location              a Location header (for redirects)
  stall_before_headers  seconds to wait before answering at all
  stall_after_bytes     send this many body bytes, then wait
  stall_seconds         how long a wait lasts at most (30)
  gate                  a file whose appearance ends a wait early

Paths not in ROUTES answer 404. Each request is logged to REQUEST_LOG as one JSON line with its
path and the headers the client sent.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

CERT, KEY, ROUTES, REQUEST_LOG = sys.argv[1:5]
log_lock = threading.Lock()


def wait(route):
    limit = time.monotonic() + float(route.get("stall_seconds", 30))
    gate = route.get("gate")
    while time.monotonic() < limit:
        if gate and os.path.exists(gate):
            return
        time.sleep(0.02)


class Handler(http.server.BaseHTTPRequestHandler):
    def setup(self):
        super().setup()
        self.request.do_handshake()

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(REQUEST_LOG, "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        with open(ROUTES) as routes_file:
            route = json.load(routes_file).get(self.path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        if "stall_before_headers" in route:
            wait({"stall_seconds": route["stall_before_headers"], "gate": route.get("gate")})
        if "body_file" in route:
            with open(route["body_file"], "rb") as body_file:
                body = body_file.read()
        else:
            body = route.get("body", "").encode()
        self.send_response(route.get("status", 200))
        self.send_header("Content-Length", str(route.get("content_length", len(body))))
        if "location" in route:
            self.send_header("Location", route["location"])
        self.end_headers()
        if "stall_after_bytes" in route:
            head = route["stall_after_bytes"]
            self.wfile.write(body[:head])
            self.wfile.flush()
            wait(route)
            body = body[head:]
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and clients that hang up are part of the tests


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

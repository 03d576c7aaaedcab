#!/usr/bin/env python3
"""HTTP server for the tests, bound to 127.0.0.1 only.

Serves files below --root. A path may start with a fault that changes how the
rest of the path is served:
  /status/CODE/PATH  answers with status CODE; the body is PATH's file, or a page
  /nolength/PATH     chunked body, no Content-Length
  /short/PATH        full Content-Length, half the body, then the connection closes
  /reset/PATH        full Content-Length, half the body, then a connection reset
  /slow/MS/PATH      the body in 4 KiB pieces, MS milliseconds apart
Every request line is appended to ROOT/.requests.log. ROOT/.routes, when
present, holds lines "PATH FAULTPATH": a request for PATH is served as
FAULTPATH, for clients whose address is fixed (the updater's manifest). With
--tls-cert and --tls-key it serves HTTPS instead, the handshake in each
connection's thread.

The ctest fixture runs it as a program (tools/test-http-server); the Python
tests that need the compiled-in port start one of their own with start().
"""
import argparse
import os
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

LOG_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    # Seconds to wait before answering a path, for servers that are slow to
    # answer at all.
    delays = {}

    def log_message(self, fmt, *args):
        pass

    def record(self):
        with LOG_LOCK, open(os.path.join(self.root, ".requests.log"), "a") as log:
            log.write(f"{self.command} {self.path} {self.headers.get('User-Agent', '')}\n")

    def file_bytes(self, rel):
        path = os.path.normpath(os.path.join(self.root, unquote(rel).lstrip("/")))
        if not path.startswith(os.path.abspath(self.root)) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def send_head(self, code, length=None, chunked=False):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def route(self):
        try:
            with open(os.path.join(self.root, ".routes"), encoding="utf-8") as routes:
                for line in routes:
                    fields = line.split()
                    if len(fields) == 2 and fields[0] == self.path:
                        return fields[1]
        except FileNotFoundError:
            pass
        return self.path

    def do_GET(self):
        self.record()
        self.path = self.route()
        time.sleep(self.delays.get(urlsplit(self.path).path, 0))
        parts = urlsplit(self.path).path.split("/")
        fault = parts[1] if len(parts) > 1 else ""
        try:
            if fault == "status":
                code = int(parts[2])
                body = self.file_bytes("/".join(parts[3:])) or (
                    b"<html><body><h1>%d</h1></body></html>" % code)
                self.send_head(code, len(body))
                self.wfile.write(body)
                return
            if fault == "slow":
                delay = int(parts[2]) / 1000.0
                body = self.file_bytes("/".join(parts[3:]))
            elif fault in ("nolength", "short", "reset"):
                body = self.file_bytes("/".join(parts[2:]))
            else:
                body = self.file_bytes(self.path.split("?")[0])
            if body is None:
                page = b"<html><body>not found</body></html>"
                self.send_head(404, len(page))
                self.wfile.write(page)
                return
            if fault == "nolength":
                self.send_head(200, chunked=True)
                for i in range(0, len(body), 8192):
                    piece = body[i:i + 8192]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            elif fault in ("short", "reset"):
                self.send_head(200, len(body))
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                if fault == "reset":
                    self.connection.setsockopt(
                        socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
            elif fault == "slow":
                self.send_head(200, len(body))
                for i in range(0, len(body), 4096):
                    self.wfile.write(body[i:i + 4096])
                    self.wfile.flush()
                    time.sleep(delay)
            else:
                self.send_head(200, len(body))
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, OSError):
            self.close_connection = True


class TlsServer(ThreadingHTTPServer):
    def __init__(self, address, handler, cert, key):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        super().__init__(address, handler)

    def get_request(self):
        connection, address = self.socket.accept()
        # A client that refuses the certificate fails its own thread's handshake.
        return self.context.wrap_socket(connection, server_side=True,
                                        do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass


def make_server(root, port=0, delays=None, tls=None):
    """A server for the files below root on 127.0.0.1:port (0: any free port);
    HTTPS with tls, a (certificate file, key file) pair."""
    os.makedirs(root, exist_ok=True)
    handler = type("RootHandler", (Handler,),
                   {"root": os.path.abspath(root), "delays": dict(delays or {})})
    if tls:
        server = TlsServer(("127.0.0.1", port), handler, *tls)
    else:
        server = ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    return server


def start(root, port=0, delays=None):
    """make_server, serving on a thread of its own; stop it with stop()."""
    server = make_server(root, port, delays)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def stop(server):
    server.shutdown()
    server.server_close()


def requests(root):
    """The request lines served so far."""
    try:
        with LOG_LOCK, open(os.path.join(root, ".requests.log")) as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    tls = (args.tls_cert, args.tls_key) if args.tls_cert else None
    server = make_server(args.root, args.port, tls=tls)
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(server.server_address[1]))
        os.replace(tmp, args.port_file)
    print(f"serving {os.path.abspath(args.root)} on 127.0.0.1:{server.server_address[1]}",
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""HTTP server for the tests, bound to 127.0.0.1 only.

Serves files below --root. A path may start with a fault that changes how the
rest of the path is served:
  /status/CODE/PATH  answers with status CODE; the body is PATH's file, or a page
  /nolength/PATH     chunked body, no Content-Length
  /short/PATH        full Content-Length, half the body, then the connection closes
  /reset/PATH        full Content-Length, half the body, then a connection reset
  /slow/MS/PATH      the body in 4 KiB pieces, MS milliseconds apart
  /trickle/MS/PATH   full Content-Length, then one byte of the body every MS milliseconds
  /rate/BPS/PATH     the body at BPS bytes a second, as a line of that speed
                     carries it; the bytes sent are logged as for /flaky/
  /endless/PATH      200 and a chunked body that never ends (PATH is not read)
  /flaky/OPTIONS/PATH  an unsteady server; OPTIONS are comma-separated:
      cut=N or cutpct=P  the first `times` answers end after N bytes of body
                         (P percent of the file), the connection closed
      stall=MS           ... and then stay silent MS milliseconds before closing
      times=K            how many answers the fault hits (default 1; "all")
      fail=CODE          the first `times` answers are this status instead
      range=ignore       whole file every time, Range ignored
      ifrange=ignore     Range honoured even when If-Range no longer matches
      swap=K             from the (K+1)th answer on, PATH.v2 is served instead
      etag=weak|none     the ETag sent (default a strong one from the content)
      lm=none            no Last-Modified
      lm=quoted          a Last-Modified that looks like a strong ETag, made from
                         the content served (so it changes with the file)
      hold=MS            no answer at all for MS milliseconds, then the connection closes
      rate=BPS           the body at BPS bytes a second
    A Range "bytes=N-" is answered with 206 and the rest of the file, and
    "bytes=N-M" with 206 and those bytes, when If-Range matches the ETag or
    Last-Modified; otherwise the whole file.
A GET of /make-link/NAME/REL makes, for tests under Wine, which can neither make
nor move a link, ROOT/links/NAME.target/ holding precious.txt and
ROOT/links/NAME/REL (its folders made), a symbolic link to that folder, which
Wine shows as a reparse point; it answers 200 "made".
Every request line is appended to ROOT/.requests.log; for /flaky/ paths the
body bytes sent, "PATH BYTES" per answer, to ROOT/.bytes.log, and as a stall
begins, to ROOT/.stalls.log. ROOT/.routes,
when present, holds lines "PATH FAULTPATH": a request for PATH is served as
FAULTPATH, for clients whose address is fixed (the updater's manifest). With
--tls-cert and --tls-key it serves HTTPS instead, the handshake in each
connection's thread.

The ctest fixture runs it as a program (tools/test-http-server); the Python
tests that need the compiled-in port start one of their own with start().
"""
import argparse
import email.utils
import errno
import hashlib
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
# Answers given so far per /flaky/ path.
FLAKY_COUNTS = {}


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

    def flaky(self, options, rel):
        opts = dict(o.split("=", 1) for o in options.split(",") if "=" in o)
        with LOG_LOCK:
            number = FLAKY_COUNTS.get(self.path, 0) + 1
            FLAKY_COUNTS[self.path] = number
        times = opts.get("times", "1")
        faulty = times == "all" or number <= int(times)
        if "hold" in opts:
            time.sleep(int(opts["hold"]) / 1000.0)
            self.close_connection = True
            with LOG_LOCK, open(os.path.join(self.root, ".bytes.log"), "a") as log:
                log.write(f"{self.path} 0\n")
            return
        if "swap" in opts and number > int(opts["swap"]):
            rel += ".v2"
        body = self.file_bytes(rel)
        if body is None:
            self.send_head(404, 0)
            return
        if faulty and "fail" in opts:
            self.send_head(int(opts["fail"]), 0)
            return
        etag = '"%s"' % hashlib.sha1(body).hexdigest()[:16]
        if opts.get("etag") == "weak":
            etag = "W/" + etag
        elif opts.get("etag") == "none":
            etag = None
        modified = None
        if opts.get("lm") == "quoted":
            modified = '"%s"' % hashlib.sha1(b"modified " + body).hexdigest()[:16]
        elif opts.get("lm") != "none":
            path = os.path.join(self.root, unquote(rel).lstrip("/"))
            modified = email.utils.formatdate(os.path.getmtime(path), usegmt=True)
        start, end = 0, len(body)
        partial = False
        wanted = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        first, dash, last = wanted[len("bytes="):].partition("-")
        if (wanted.startswith("bytes=") and dash and first.isdigit()
                and (not last or last.isdigit()) and opts.get("range") != "ignore"
                and (if_range is None or if_range in (etag, modified)
                     or opts.get("ifrange") == "ignore")):
            start = int(first)
            end = min(int(last) + 1, len(body)) if last else len(body)
            # An open range from the first byte is answered with the whole file.
            partial = start < end and (start > 0 or bool(last))
            if not partial:
                start, end = 0, len(body)
        self.send_response(206 if partial else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(end - start))
        if partial:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(body)))
        if opts.get("range") != "ignore":
            self.send_header("Accept-Ranges", "bytes")
        if etag:
            self.send_header("ETag", etag)
        if modified:
            self.send_header("Last-Modified", modified)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        rest = body[start:end]
        if faulty and ("cut" in opts or "cutpct" in opts):
            cut = int(opts["cut"]) if "cut" in opts else len(body) * int(opts["cutpct"]) // 100
            rest = rest[:cut]
        sent = 0
        # Paced pieces of an eighth of a second at a rate; else as fast as it goes.
        piece = max(1, int(opts["rate"]) // 8) if "rate" in opts else 16384
        try:
            for i in range(0, len(rest), piece):
                self.wfile.write(rest[i:i + piece])
                sent += len(rest[i:i + piece])
                if "rate" in opts:
                    self.wfile.flush()
                    time.sleep(0.125)
            self.wfile.flush()
            if len(rest) < end - start:
                if "stall" in opts:
                    with LOG_LOCK, open(os.path.join(self.root, ".stalls.log"), "a") as log:
                        log.write(f"{self.path} {sent}\n")
                    time.sleep(int(opts["stall"]) / 1000.0)
                # An orderly close: every byte sent reaches the client.
                self.connection.shutdown(socket.SHUT_WR)
                self.connection.close()
        finally:
            with LOG_LOCK, open(os.path.join(self.root, ".bytes.log"), "a") as log:
                log.write(f"{self.path} {sent}\n")

    def rated(self, rate, rel):
        body = self.file_bytes(rel)
        if body is None:
            self.send_head(404, 0)
            return
        self.send_head(200, len(body))
        start, sent = time.monotonic(), 0
        try:
            # Each piece leaves when the line would have carried the bytes before it.
            for i in range(0, len(body), 8192):
                time.sleep(max(0.0, start + i / rate - time.monotonic()))
                self.wfile.write(body[i:i + 8192])
                sent += len(body[i:i + 8192])
        finally:
            with LOG_LOCK, open(os.path.join(self.root, ".bytes.log"), "a") as log:
                log.write(f"{self.path} {sent}\n")

    def make_link(self, name, relative):
        links = os.path.join(self.root, "links")
        target = os.path.join(links, name + ".target")
        os.makedirs(target, exist_ok=True)
        with open(os.path.join(target, "precious.txt"), "wb") as f:
            f.write(b"not the updater's")
        link = os.path.join(links, name, *relative)
        os.makedirs(os.path.dirname(link), exist_ok=True)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(target, link)
        self.send_head(200, 4)
        self.wfile.write(b"made")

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
            if fault == "make-link" and len(parts) > 3 and all(
                    part not in ("", ".", "..") for part in parts[2:]):
                self.make_link(parts[2], parts[3:])
                return
            if fault == "flaky":
                self.flaky(parts[2], "/".join(parts[3:]))
                return
            if fault == "status":
                code = int(parts[2])
                body = self.file_bytes("/".join(parts[3:])) or (
                    b"<html><body><h1>%d</h1></body></html>" % code)
                self.send_head(code, len(body))
                self.wfile.write(body)
                return
            if fault == "endless":
                self.send_head(200, chunked=True)
                piece = b"x" * 65536
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            if fault == "rate":
                self.rated(int(parts[2]), "/".join(parts[3:]))
                return
            if fault in ("slow", "trickle"):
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
                    # A reset drops whatever the client has not read yet: the
                    # half is given time to be read, so that each attempt
                    # brings bytes before it breaks.
                    time.sleep(0.3)
                    self.connection.setsockopt(
                        socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
            elif fault in ("slow", "trickle"):
                self.send_head(200, len(body))
                step = 4096 if fault == "slow" else 1
                for i in range(0, len(body), step):
                    self.wfile.write(body[i:i + step])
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


def start(root, port=0, delays=None, wait_s=120):
    """make_server, serving on a thread of its own; stop it with stop(). A
    port another test run or a demo holds is tried again until it is free, for
    wait_s seconds at most."""
    deadline = time.monotonic() + wait_s
    while True:
        try:
            server = make_server(root, port, delays)
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                raise
            time.sleep(1)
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

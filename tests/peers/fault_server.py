#!/usr/bin/env python3
"""A small HTTP server (which also acts as an HTTP proxy) and SOCKS 4 server that misbehaves on
request, for the transport's tests. It records every request it receives.

    fault_server.py READY_FILE LOG_DIR [ROOT]

It listens on two free loopback ports and then writes "HTTP_PORT SOCKS_PORT" to READY_FILE.

HTTP: the path (of an absolute URL too, as a proxy gets it) is /TAG/BEHAVIOUR/ARGS.../NAME. Each
request is recorded in LOG_DIR/TAG/: NNN.req holds its raw bytes (headers and body), and one
line "SECONDS REQUEST-LINE" is appended to requests.txt (the counting mode: retry schedules are
read from it). "_" in an argument stands for an empty text. Behaviours:

    ok/N/...                200, Content-Length N, N bytes of Pattern(N)
    nolength/N/...          200 without Content-Length, N bytes, then the connection closes
    reset/N/M/...           Content-Length N, M bytes, then the connection is reset (RST)
    short/N/M/...           Content-Length N, M bytes, then an orderly close
    long/N/M/...            Content-Length N but M bytes (M > N)
    flaky/K/N/M/...         the first K requests of the tag as reset/N/M, later ones as ok/N
    silent/...              reads the request and never answers (until the client goes)
    status/CODE/...         that status with a short body
    redirect/...            302 to /TAG/ok/10/x on this server
    bigheaders/K/...        200 with K bytes of header lines, then "body"
    auth/basic/USER/PASS/N/...
                            407 offering Basic unless Proxy-Authorization carries USER:PASS,
                            then as ok/N
    auth/ntlm/N/...         407 offering only NTLM to HTTP/1.0 requests (the socket engine);
                            a request of another version (the system library, which
                            negotiates for itself) gets ok/N
    tree/DIR.../NAME        the file ROOT/DIR.../NAME (404 when there is none), unless
                            ROOT/DIR.../faults.txt has a line "PREFIX FAULT" whose PREFIX begins
                            NAME (the first such line counts; "*" begins every name): then FAULT,
                            "ok" (the file after all), "reset" (the file's Content-Length, half
                            of its bytes, then a reset), "silent" (no answer), "endless" (a 200
                            without a length and bytes without end) or an HTTP status with a
                            short body. An update server that works until chosen files are
                            asked for; edit or remove faults.txt to mend it.

SOCKS 4: the user id is "TAG:CODE". The raw request is saved as LOG_DIR/TAG/socks.bin and the
reply carries CODE; with 90 (granted) the connection then goes on as an HTTP connection to this
server, whatever address was asked for.
"""
import base64
import os
import socket
import socketserver
import struct
import sys
import threading
import time

LOG_DIR = None
ROOT = None
HTTP_PORT = 0
_lock = threading.Lock()
_sequence = {}


def pattern(n):
    """The deterministic content of an n-byte file."""
    return bytes((i * 31 + 7) & 0xFF for i in range(n)) if n < 65536 else \
        (bytes((i * 31 + 7) & 0xFF for i in range(65536)) * (n // 65536 + 1))[:n]


def record(tag, raw, line):
    folder = os.path.join(LOG_DIR, tag)
    with _lock:
        os.makedirs(folder, exist_ok=True)
        number = _sequence.get(tag, 0) + 1
        _sequence[tag] = number
        with open(os.path.join(folder, "%03d.req" % number), "wb") as f:
            f.write(raw)
        with open(os.path.join(folder, "requests.txt"), "a") as f:
            f.write("%.3f %s\n" % (time.time(), line))
    return number


def read_request(sock):
    """(raw bytes, request line, headers dict in lower case) or None when the peer went."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
        if len(data) > 1 << 20:
            return None
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for text in lines[1:]:
        name, _, value = text.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0") or 0)
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body, lines[0], headers


def response(status, reason, headers=(), body=b"", length=None):
    text = "HTTP/1.0 %d %s\r\n" % (status, reason)
    if length is None:
        length = len(body)
    if length is not False:
        text += "Content-Length: %d\r\n" % length
    for header in headers:
        text += header + "\r\n"
    return text.encode("latin-1") + b"\r\n" + body


def arg(text):
    return "" if text == "_" else text


def send_reset(sock, length, body):
    """Content-Length `length`, the bytes of `body`, then a reset instead of the rest."""
    sock.sendall(response(200, "OK", body=body, length=length))
    time.sleep(0.2)  # the bytes leave before the reset does
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()  # at once: an orderly shutdown first would end the body cleanly


def hold_silently(sock):
    """Keeps the connection without a byte until the client goes (or five minutes pass)."""
    sock.settimeout(300)
    try:
        while sock.recv(4096):
            pass
    except OSError:
        pass


def send_endless(sock):
    """A 200 without a length, then bytes until the client goes (or 4 GiB have gone)."""
    sock.sendall(response(200, "OK", length=False))
    block = pattern(65536)
    sock.settimeout(60)
    for _ in range(65536):
        sock.sendall(block)


def tree_fault(folder, name):
    """The fault faults.txt in `folder` chooses for `name`, or None."""
    try:
        with open(os.path.join(folder, "faults.txt")) as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in lines:
        fields = line.split()
        if len(fields) == 2 and (fields[0] == "*" or name.startswith(fields[0])):
            return fields[1]
    return None


def serve_tree(sock, args):
    if ROOT is None or not args or any(part in ("", ".", "..") for part in args):
        sock.sendall(response(404, "Not Found", body=b"no such file\n"))
        return
    folder = os.path.join(ROOT, *args[:-1])
    try:
        with open(os.path.join(folder, args[-1]), "rb") as f:
            content = f.read()
    except OSError:
        sock.sendall(response(404, "Not Found", body=b"no such file\n"))
        return
    fault = tree_fault(folder, args[-1])
    if fault is None or fault == "ok":
        sock.sendall(response(200, "OK", body=content))
    elif fault == "reset":
        send_reset(sock, len(content), content[:len(content) // 2])
    elif fault == "silent":
        hold_silently(sock)
    elif fault == "endless":
        send_endless(sock)
    else:
        code = int(fault)
        sock.sendall(response(code, "Status", body=b"status %d\n" % code))


def serve_http(sock):
    got = read_request(sock)
    if got is None:
        return
    raw, line, headers = got
    parts = line.split(" ")
    target = parts[1] if len(parts) > 1 else "/"
    version = parts[2] if len(parts) > 2 else ""
    if target.startswith("http://"):
        slash = target.find("/", 7)
        target = target[slash:] if slash >= 0 else "/"
    segments = target.split("/")[1:]
    tag = segments[0] if segments and segments[0] else "untagged"
    number = record(tag, raw, line)
    kind = segments[1] if len(segments) > 1 else ""
    args = segments[2:]

    if kind == "ok":
        n = int(args[0])
        sock.sendall(response(200, "OK", body=pattern(n)))
    elif kind == "nolength":
        n = int(args[0])
        sock.sendall(response(200, "OK", body=pattern(n), length=False))
    elif kind in ("reset", "short", "long") or (kind == "flaky" and number <= int(args[0])):
        if kind == "flaky":
            kind, args = "reset", args[1:]
        n, m = int(args[0]), int(args[1])
        if kind == "reset":
            send_reset(sock, n, pattern(m))
        else:
            sock.sendall(response(200, "OK", body=pattern(m), length=n))
    elif kind == "flaky":
        sock.sendall(response(200, "OK", body=pattern(int(args[1]))))
    elif kind == "silent":
        hold_silently(sock)
    elif kind == "status":
        code = int(args[0])
        sock.sendall(response(code, "Status", body=b"status %d\n" % code))
    elif kind == "redirect":
        sock.sendall(response(302, "Found", ["Location: http://127.0.0.1:%d/%s/ok/10/x" % (HTTP_PORT, tag)],
                              b"moved\n"))
    elif kind == "bigheaders":
        size = int(args[0])
        lines, total, i = [], 0, 0
        while total < size:
            text = "X-Filler-%05d: %s" % (i, "a" * 90)
            lines.append(text)
            total += len(text) + 2
            i += 1
        sock.sendall(response(200, "OK", lines, b"body"))
    elif kind == "auth" and args and args[0] == "basic":
        user, password, n = arg(args[1]), arg(args[2]), int(args[3])
        wanted = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        if headers.get("proxy-authorization") == wanted:
            sock.sendall(response(200, "OK", body=pattern(n)))
        else:
            sock.sendall(response(407, "Proxy Authentication Required",
                                  ['Proxy-Authenticate: Basic realm="vrq"'], b"credentials\n"))
    elif kind == "auth" and args and args[0] == "ntlm":
        n = int(args[1])
        if version == "HTTP/1.0":
            sock.sendall(response(407, "Proxy Authentication Required",
                                  ["Proxy-Authenticate: NTLM"], b"credentials\n"))
        else:
            sock.sendall(response(200, "OK", body=pattern(n)))
    elif kind == "tree":
        serve_tree(sock, args)
    else:
        sock.sendall(response(404, "Not Found", body=b"unknown behaviour\n"))


def read_socks_request(sock):
    """(raw SOCKS 4 request, the user id's fields split at ":") or None when the peer went or
    sent more than a request can hold. The request is saved as LOG_DIR/TAG/socks.bin, TAG
    being the first field."""
    data = b""
    while len(data) < 9 or b"\0" not in data[8:]:
        chunk = sock.recv(4096)
        if not chunk or len(data) > 4096:
            return None
        data += chunk
    request = data[:data.index(b"\0", 8) + 1]
    fields = request[8:-1].decode("latin-1").split(":")
    folder = os.path.join(LOG_DIR, fields[0] or "untagged")
    with _lock:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "socks.bin"), "wb") as f:
            f.write(request)
    return request, fields


def serve_socks(sock):
    got = read_socks_request(sock)
    if got is None:
        return
    request, fields = got
    code = int(fields[1]) if len(fields) > 1 and fields[1] else 91
    sock.sendall(bytes([0, code]) + request[2:8])
    if code == 90:
        serve_http(sock)


class Server(socketserver.ThreadingTCPServer):
    """A loopback server on a free port handing each connection to `serve` (socket)."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, serve):
        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                try:
                    serve(self.request)
                except (OSError, ValueError, IndexError):
                    pass
        super().__init__(("127.0.0.1", 0), Handler)


def main():
    global LOG_DIR, ROOT, HTTP_PORT
    ready, LOG_DIR = sys.argv[1], sys.argv[2]
    ROOT = sys.argv[3] if len(sys.argv) > 3 else None
    os.makedirs(LOG_DIR, exist_ok=True)
    http, socks = Server(serve_http), Server(serve_socks)
    HTTP_PORT = http.server_address[1]
    run_servers(ready, (http, socks))


def run_servers(ready, servers, extra_ports=()):
    """Serves until stopped, once READY names the servers' ports and then `extra_ports`."""
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = [server.server_address[1] for server in servers] + list(extra_ports)
    with open(ready + ".part", "w") as f:
        f.write(" ".join("%d" % port for port in ports) + "\n")
    os.replace(ready + ".part", ready)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

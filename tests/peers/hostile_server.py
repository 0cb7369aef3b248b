#!/usr/bin/env python3
"""An HTTP server (which also acts as an HTTP proxy) and SOCKS 4 server that attacks its client:
it stalls, trickles, sends without end, lies about sizes and framing. For the transport's tests;
it records every request it receives, as the fault server does.

    hostile_server.py READY_FILE LOG_DIR

It listens on free loopback ports and then writes "HTTP_PORT SOCKS_PORT UNACCEPTED_PORT" to
READY_FILE. UNACCEPTED_PORT never accepts, and its queue is kept full: a connection to it is
never completed (the system drops its SYN), as with a server whose address no longer answers.

HTTP: the path (of an absolute URL too, as a proxy gets it) is /TAG/BEHAVIOUR/ARGS.../NAME. Each
request is recorded in LOG_DIR/TAG/: NNN.req holds its raw bytes (headers and body), and one
line "SECONDS REQUEST-LINE" is appended to requests.txt. Behaviours:

    ok/N                    200, Content-Length N, N bytes of pattern(N)
    silent                  reads the request, never answers; holds the connection up to 10 min
                            or until the client goes
    deaf                    reads the request's headers and nothing more (not its body: the
                            client's sends stall once the buffers are full), never answers;
                            holds the connection for a minute
    closed                  reads the request and closes without sending a byte
    trickleheaders/MS/N     a 200 with Content-Length N whose header bytes come one every MS ms,
                            then the N body bytes at once
    tricklebody/MS/N        headers at once (Content-Length N), then one body byte every MS ms
    endless                 200 without Content-Length, bytes without end as fast as the client
                            takes them (until it goes)
    endlesslength/N         200 with Content-Length N, then bytes without end
    short/N/M               Content-Length N, M (< N) bytes, orderly close
    long/N/M                Content-Length N, M (> N) bytes, orderly close
    announced/N/M           Content-Length N (any size, e.g. 1 GiB), then M bytes, close
    redirect                302 to http://127.0.0.1:HTTP_PORT/TAG/ok/10/target
    proxyauth/N             407 with 'Proxy-Authenticate: Basic realm="h"', unless the request
                            carries a Proxy-Authorization header: then as ok/N
    nostatus/N              no status line: "Content-Length: N" and N bytes
    http09/N                N bytes of body and nothing else (no status line, no headers)
    xlength/N/M             200 with "X-Content-Length: N" and no Content-Length, M bytes, close
    twolengths/N/M          200 with two Content-Length headers, N and M, then N bytes
    chunked/N               200 with "Transfer-Encoding: chunked", N bytes in chunks of 1000
                            (hex sizes, CR LF framing, a last 0 chunk), close

SOCKS 4: the user id is "TAG:CODE" or "TAG:CODE:VERSION": the 8-byte reply carries CODE in byte 1
and VERSION (0 unless given) in byte 0. The raw request goes to LOG_DIR/TAG/socks.bin; with CODE
90 the connection then goes on as an HTTP connection to this server, whatever address was asked
for. The user id "TAG:silent" reads the request and never replies.
"""
import os
import socket
import sys
import time

import fault_server
from fault_server import pattern, read_request, record, response

HTTP_PORT = 0
HOLD_SECONDS = 600  # the longest a stalled or endless connection is kept
DEAF_SECONDS = 60  # a deaf connection cannot see its client go: it is kept this long
BLOCK = 65536


def hold(sock):
    """Keeps the connection open without answering until the client goes (or HOLD_SECONDS)."""
    sock.settimeout(HOLD_SECONDS)
    try:
        while sock.recv(4096):
            pass
    except OSError:
        pass


def send_endless(sock, head):
    """The head, then pattern bytes until the client stops taking them."""
    sock.settimeout(HOLD_SECONDS)
    sock.sendall(head)
    block = pattern(BLOCK)
    while True:
        sock.sendall(block)


def trickle(sock, data, ms):
    for i in range(len(data)):
        sock.sendall(data[i:i + 1])
        time.sleep(ms / 1000.0)


def head_only(status, reason, headers):
    text = "HTTP/1.0 %d %s\r\n" % (status, reason)
    for header in headers:
        text += header + "\r\n"
    return (text + "\r\n").encode("latin-1")


def chunked_body(n):
    content = pattern(n)
    out = b""
    for start in range(0, n, 1000):
        piece = content[start:start + 1000]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


class Buffered:
    """A socket whose first bytes were already read."""

    def __init__(self, data, sock):
        self.data, self.sock = data, sock

    def recv(self, size):
        if self.data:
            out, self.data = self.data[:size], self.data[size:]
            return out
        return self.sock.recv(size)


def read_head(sock):
    """The bytes up to the blank line after the headers (and what came with them), or None."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk or len(data) > 1 << 20:
            return None
        data += chunk
    return data


def parse_target(line):
    """(tag, behaviour, arguments) of a request line; a proxy's absolute URL counts by its path."""
    parts = line.split(" ")
    target = parts[1] if len(parts) > 1 else "/"
    if target.startswith("http://"):
        slash = target.find("/", 7)
        target = target[slash:] if slash >= 0 else "/"
    segments = target.split("/")[1:]
    tag = segments[0] if segments and segments[0] else "untagged"
    kind = segments[1] if len(segments) > 1 else ""
    return tag, kind, segments[2:]


def serve_http(sock):
    head = read_head(sock)
    if head is None:
        return
    line = head.split(b"\r\n", 1)[0].decode("latin-1")
    tag, kind, args = parse_target(line)
    if kind == "deaf":
        record(tag, head, line)
        time.sleep(DEAF_SECONDS)
        return
    got = read_request(Buffered(head, sock))
    if got is None:
        return
    raw, line, headers = got
    record(tag, raw, line)
    number = [int(a) for a in args if a.isdigit()]

    if kind == "ok":
        sock.sendall(response(200, "OK", body=pattern(number[0])))
    elif kind == "silent":
        hold(sock)
    elif kind == "closed":
        pass  # the handler's end closes it in order
    elif kind == "trickleheaders":
        ms, n = number[0], number[1]
        trickle(sock, head_only(200, "OK", ["Content-Length: %d" % n]), ms)
        sock.sendall(pattern(n))
    elif kind == "tricklebody":
        ms, n = number[0], number[1]
        sock.sendall(head_only(200, "OK", ["Content-Length: %d" % n]))
        trickle(sock, pattern(n), ms)
    elif kind == "endless":
        send_endless(sock, head_only(200, "OK", []))
    elif kind == "endlesslength":
        send_endless(sock, head_only(200, "OK", ["Content-Length: %d" % number[0]]))
    elif kind in ("short", "long", "announced"):
        n, m = number[0], number[1]
        sock.sendall(head_only(200, "OK", ["Content-Length: %d" % n]))
        sent = 0
        while sent < m:
            piece = min(BLOCK, m - sent)
            sock.sendall(pattern(piece))
            sent += piece
    elif kind == "redirect":
        sock.sendall(response(302, "Found", ["Location: http://127.0.0.1:%d/%s/ok/10/target"
                                             % (HTTP_PORT, tag)], b"moved\n"))
    elif kind == "proxyauth":
        if "proxy-authorization" in headers:
            sock.sendall(response(200, "OK", body=pattern(number[0])))
        else:
            sock.sendall(response(407, "Proxy Authentication Required",
                                  ['Proxy-Authenticate: Basic realm="h"'], b"credentials\n"))
    elif kind == "nostatus":
        n = number[0]
        sock.sendall(b"Content-Length: %d\r\n\r\n" % n + pattern(n))
    elif kind == "http09":
        sock.sendall(pattern(number[0]))
    elif kind == "xlength":
        n, m = number[0], number[1]
        sock.sendall(head_only(200, "OK", ["X-Content-Length: %d" % n]) + pattern(m))
    elif kind == "twolengths":
        n, m = number[0], number[1]
        sock.sendall(head_only(200, "OK", ["Content-Length: %d" % n, "Content-Length: %d" % m])
                     + pattern(n))
    elif kind == "chunked":
        sock.sendall(head_only(200, "OK", ["Transfer-Encoding: chunked"]) + chunked_body(number[0]))
    else:
        sock.sendall(response(404, "Not Found", body=b"unknown behaviour\n"))


def serve_socks(sock):
    got = fault_server.read_socks_request(sock)
    if got is None:
        return
    request, fields = got
    if len(fields) > 1 and fields[1] == "silent":
        hold(sock)
        return
    code = int(fields[1]) if len(fields) > 1 and fields[1].isdigit() else 91
    version = int(fields[2]) if len(fields) > 2 and fields[2].isdigit() else 0
    sock.sendall(bytes([version & 0xFF, code & 0xFF]) + request[2:8])
    if code == 90:
        serve_http(sock)


def unaccepting_listener():
    """A listening socket that never accepts, its queue filled by connections of its own."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    fillers = []
    for _ in range(3):
        filler = socket.socket()
        filler.setblocking(False)
        try:
            filler.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        fillers.append(filler)
    return listener, fillers


def main():
    global HTTP_PORT
    ready, fault_server.LOG_DIR = sys.argv[1], sys.argv[2]
    os.makedirs(fault_server.LOG_DIR, exist_ok=True)
    http, socks = fault_server.Server(serve_http), fault_server.Server(serve_socks)
    HTTP_PORT = http.server_address[1]
    unaccepting, _fillers = unaccepting_listener()
    fault_server.run_servers(ready, (http, socks), [unaccepting.getsockname()[1]])


if __name__ == "__main__":
    main()

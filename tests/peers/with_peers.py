#!/usr/bin/env python3
"""Runs a command beside real network peers on free loopback ports, and stops them afterwards.

    with_peers.py [--wine] [--peers nginx,squid,socks,fault,hostile] [--] COMMAND [ARGS...]

Peers (all by default), each in a scratch folder of its own with its own configuration, pid file
and logs, started as this user (unprivileged workers when that is root) and stopped by its pid:

    nginx   Debian's nginx serving a folder the command may write into
    squid   an HTTP proxy that demands Basic authentication (basic_ncsa_auth, a password file)
    socks   two dante servers speaking SOCKS 4: one grants connections to loopback, one refuses
    fault   tests/peers/fault_server.py: misbehaving HTTP and SOCKS 4 servers that record requests;
            its tree behaviour serves nginx's folder
    hostile tests/peers/hostile_server.py: HTTP and SOCKS 4 servers that stall, trickle, send
            without end and lie about sizes and framing; they record requests as fault does

The command sees, beside its environment without any http_proxy:

    VRQ_PEER_HTTP_PORT, VRQ_PEER_WWW             nginx's port and the folder it serves
    VRQ_PEER_PROXY_PORT, VRQ_PEER_PROXY_USER, VRQ_PEER_PROXY_PASSWORD
    VRQ_PEER_SOCKS_PORT, VRQ_PEER_SOCKS_REFUSING_PORT
    VRQ_PEER_FAULT_PORT, VRQ_PEER_FAULT_SOCKS_PORT, VRQ_PEER_FAULT_LOG (where requests are recorded)
    VRQ_PEER_HOSTILE_PORT, VRQ_PEER_HOSTILE_SOCKS_PORT, VRQ_PEER_HOSTILE_LOG (likewise),
    VRQ_PEER_HOSTILE_UNACCEPTED_PORT (a port whose connections never complete)

Folders are Linux paths; under Wine they are Z: followed by the path. With --wine the command
runs through scripts/wine-exec (the session of scripts/wine-session.sh). A peer that cannot start
fails the run with its log. The exit status is the command's.
"""
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
START_SECONDS = 30
PROXY_USER = "vrquser"
PROXY_PASSWORD = "pr0xy:pass"  # a colon in the password, as Basic allows
NCSA_HELPERS = ("/usr/lib/squid/basic_ncsa_auth", "/usr/lib/squid3/basic_ncsa_auth",
                "/usr/libexec/squid/basic_ncsa_auth")


class PeerError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tail(path, lines=30):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(no log at %s)" % path


def exchange(port, data, want=1):
    """Sends `data` to the port and returns what comes back (at least `want` bytes or all)."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(data)
        got = b""
        while len(got) < want:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        return got


def password_hash(password):
    """An htpasswd line's hash that basic_ncsa_auth accepts: MD5 crypt."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            import crypt
        return crypt.crypt(password, crypt.mksalt(crypt.METHOD_MD5))
    except (ImportError, AttributeError):
        out = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                             capture_output=True, text=True)
        return out.stdout.strip()


class Peers:
    def __init__(self, wanted):
        self.wanted = wanted
        self.root = tempfile.mkdtemp(prefix="vrq-peers-")
        os.chmod(self.root, 0o755)  # unprivileged workers read the served folder
        self.is_root = os.geteuid() == 0
        self.processes = []  # (name, Popen, log)
        self.env = {}

    def folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, 0o755)
        return path

    def spawn(self, name, args, log):
        with open(log, "ab") as out:
            process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                       start_new_session=True)
        self.processes.append((name, process, log))
        return process

    def wait_until(self, name, process, log, probe):
        deadline = time.monotonic() + START_SECONDS
        last = None
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise PeerError("%s exited with %s while starting; its log:\n%s"
                                % (name, process.returncode, tail(log)))
            try:
                if probe():
                    return
            except OSError as e:
                last = e
            time.sleep(0.1)
        raise PeerError("%s did not answer within %d s (%s); its log:\n%s"
                        % (name, START_SECONDS, last, tail(log)))

    def start_nginx(self):
        base = self.folder("nginx")
        www = self.folder("www")
        port = free_port()
        user = "user nobody nogroup;\n" if self.is_root else ""
        temp = {kind: self.folder("nginx/" + kind) for kind in ("body", "proxy", "fastcgi", "uwsgi", "scgi")}
        if self.is_root:
            for path in temp.values():
                shutil.chown(path, "nobody", "nogroup")
        conf = os.path.join(base, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""%(user)sdaemon off;
master_process on;
worker_processes 1;
pid %(base)s/nginx.pid;
error_log %(base)s/error.log;
events { worker_connections 256; }
http {
  access_log %(base)s/access.log;
  client_body_temp_path %(body)s;
  proxy_temp_path %(proxy)s;
  fastcgi_temp_path %(fastcgi)s;
  uwsgi_temp_path %(uwsgi)s;
  scgi_temp_path %(scgi)s;
  sendfile on;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:%(port)d;
    root %(www)s;
  }
}
""" % dict(user=user, base=base, port=port, www=www, **temp))
        log = os.path.join(base, "stderr.log")
        process = self.spawn("nginx", ["nginx", "-p", base, "-c", conf, "-e", os.path.join(base, "error.log")], log)
        self.wait_until("nginx", process, os.path.join(base, "error.log"),
                        lambda: exchange(port, b"GET / HTTP/1.0\r\n\r\n").startswith(b"HTTP/1.1 "))
        self.env.update(VRQ_PEER_HTTP_PORT=str(port), VRQ_PEER_WWW=www)
        self.nginx_port = port

    def start_squid(self):
        helper = next((p for p in NCSA_HELPERS if os.path.exists(p)), None)
        if not helper or not shutil.which("squid"):
            raise PeerError("squid or its basic_ncsa_auth helper is not installed (scripts/setup.sh)")
        base = self.folder("squid")
        port = free_port()
        passwd = os.path.join(base, "passwd")
        with open(passwd, "w") as f:
            f.write("%s:%s\n" % (PROXY_USER, password_hash(PROXY_PASSWORD)))
        os.chmod(passwd, 0o644)
        conf = os.path.join(base, "squid.conf")
        with open(conf, "w") as f:
            f.write("""http_port 127.0.0.1:%(port)d
pid_filename %(base)s/squid.pid
cache_log %(base)s/cache.log
access_log stdio:%(base)s/access.log
cache_store_log none
coredump_dir %(base)s
cache deny all
cache_mem 8 MB
maximum_object_size_in_memory 64 KB
netdb_filename none
pinger_enable off
shutdown_lifetime 0 seconds
visible_hostname vrq-peer
max_filedescriptors 1024
auth_param basic program %(helper)s %(passwd)s
auth_param basic children 2 startup=1
auth_param basic realm vrq-peer
acl authenticated proxy_auth REQUIRED
http_access allow authenticated
http_access deny all
%(user)s""" % dict(port=port, base=base, helper=helper, passwd=passwd,
                   user="cache_effective_user proxy\n" if self.is_root else ""))
        if self.is_root:
            shutil.chown(base, "proxy", "proxy")
        log = os.path.join(base, "stderr.log")
        process = self.spawn("squid", ["squid", "-N", "-f", conf], log)
        target = self.env.get("VRQ_PEER_HTTP_PORT", "1")
        probe = ("GET http://127.0.0.1:%s/ HTTP/1.0\r\n\r\n" % target).encode()
        self.wait_until("squid", process, os.path.join(base, "cache.log"),
                        lambda: b" 407 " in exchange(port, probe, 12)[:20])
        self.env.update(VRQ_PEER_PROXY_PORT=str(port), VRQ_PEER_PROXY_USER=PROXY_USER,
                        VRQ_PEER_PROXY_PASSWORD=PROXY_PASSWORD)

    def start_dante(self, name, grant):
        base = self.folder(name)
        port = free_port()
        users = "user.privileged: root\nuser.unprivileged: nobody\n" if self.is_root else ""
        rule = "socks pass" if grant else "socks block"
        conf = os.path.join(base, "sockd.conf")
        with open(conf, "w") as f:
            f.write("""logoutput: %(base)s/sockd.log
internal: 127.0.0.1 port = %(port)d
external: 127.0.0.1
clientmethod: none
socksmethod: none
%(users)sclient pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
}
%(rule)s {
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: connect
  protocol: tcp
}
socks block {
  from: 0.0.0.0/0 to: 0.0.0.0/0
}
""" % dict(base=base, port=port, users=users, rule=rule))
        log = os.path.join(base, "stderr.log")
        process = self.spawn(name, ["danted", "-f", conf, "-p", os.path.join(base, "sockd.pid"), "-N", "1"], log)
        target = int(self.env.get("VRQ_PEER_HTTP_PORT", "1"))
        request = bytes([4, 1, target >> 8, target & 0xFF, 127, 0, 0, 1]) + b"probe\0"
        wanted = 90 if grant else 91
        self.wait_until(name, process, os.path.join(base, "sockd.log"),
                        lambda: exchange(port, request, 8)[1:2] == bytes([wanted]))
        return port

    def start_fault(self):
        base = self.folder("fault")
        ready = os.path.join(base, "ports")
        records = self.folder("fault/records")
        log = os.path.join(base, "stderr.log")
        www = self.folder("www")
        process = self.spawn("fault server",
                             [sys.executable, os.path.join(HERE, "fault_server.py"), ready, records, www], log)

        def answers():
            if not os.path.exists(ready):
                return False
            with open(ready) as f:
                self.fault_ports = [int(p) for p in f.read().split()]
            return exchange(self.fault_ports[0], b"GET /probe/status/204/x HTTP/1.0\r\n\r\n").startswith(
                b"HTTP/1.0 204")
        self.wait_until("fault server", process, log, answers)
        self.env.update(VRQ_PEER_FAULT_PORT=str(self.fault_ports[0]),
                        VRQ_PEER_FAULT_SOCKS_PORT=str(self.fault_ports[1]), VRQ_PEER_FAULT_LOG=records,
                        VRQ_PEER_WWW=www)

    def start_hostile(self):
        base = self.folder("hostile")
        ready = os.path.join(base, "ports")
        records = self.folder("hostile/records")
        log = os.path.join(base, "stderr.log")
        process = self.spawn("hostile server",
                             [sys.executable, os.path.join(HERE, "hostile_server.py"), ready, records], log)

        def answers():
            if not os.path.exists(ready):
                return False
            with open(ready) as f:
                self.hostile_ports = [int(p) for p in f.read().split()]
            return exchange(self.hostile_ports[0], b"GET /probe/ok/1/x HTTP/1.0\r\n\r\n").startswith(
                b"HTTP/1.0 200")
        self.wait_until("hostile server", process, log, answers)
        self.env.update(VRQ_PEER_HOSTILE_PORT=str(self.hostile_ports[0]),
                        VRQ_PEER_HOSTILE_SOCKS_PORT=str(self.hostile_ports[1]),
                        VRQ_PEER_HOSTILE_UNACCEPTED_PORT=str(self.hostile_ports[2]),
                        VRQ_PEER_HOSTILE_LOG=records)

    def start(self):
        if "nginx" in self.wanted:
            self.start_nginx()
        if "squid" in self.wanted:
            self.start_squid()
        if "socks" in self.wanted:
            self.env["VRQ_PEER_SOCKS_PORT"] = str(self.start_dante("dante", True))
            self.env["VRQ_PEER_SOCKS_REFUSING_PORT"] = str(self.start_dante("dante-refusing", False))
        if "fault" in self.wanted:
            self.start_fault()
        if "hostile" in self.wanted:
            self.start_hostile()

    def stop(self):
        for name, process, _ in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for name, process, _ in reversed(self.processes):
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()  # this pid only
                process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def main(argv):
    wine = False
    wanted = {"nginx", "squid", "socks", "fault", "hostile"}
    while argv and argv[0].startswith("--"):
        option = argv.pop(0)
        if option == "--":
            break
        if option == "--wine":
            wine = True
        elif option == "--peers":
            wanted = set(argv.pop(0).split(","))
        else:
            print("with_peers.py: unknown option %s" % option, file=sys.stderr)
            return 2
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2

    peers = Peers(wanted)
    try:
        try:
            peers.start()
        except PeerError as e:
            print("with_peers.py: a peer could not start: %s" % e, file=sys.stderr)
            return 1
        env = dict(os.environ)
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"):
            env.pop(name, None)
        env.update(peers.env)
        command = ([os.path.join(TOP, "scripts", "wine-exec")] if wine else []) + argv
        return subprocess.call(command, env=env)
    finally:
        peers.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

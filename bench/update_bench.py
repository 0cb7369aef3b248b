"""An update of the program part where 5 % of a payload changed, served by nginx on loopback,
for each payload size of VRQ_BENCH_UPDATE_MIB (MiB, default 50,200): the bytes the engine's update
fetches against the full package; the wall time of its fetch-and-rebuild phase (update_runner,
the engine's update under Wine, from its own log) against the limit of the same work with the
fastest tools: curl fetching the full package, zlib-flate inflating it, and zlib-flate deflating
the new payload at level 9 again, which the rebuild needs to give the publisher's signed bytes
(zlib-flate -compress=9 gives exactly compress2's level-9 stream); and the peak working set of
the update's process against the same program doing nothing.
Usage: update_bench.py NATIVE_BIN WIN64_BIN   (inside tests/peers/with_peers.py --peers nginx)
Starts a throwaway Wine machine of its own and stops it (by its prefix) at the end."""
import filecmp
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import payloads  # noqa: E402
import timing  # noqa: E402
from timing import MIB, Ratio, Spread  # noqa: E402
from wine_runs import session_command, wine_run  # noqa: E402

NATIVE_BIN, WIN_BIN = sys.argv[1], sys.argv[2]
SIZES = tuple(int(s) for s in os.environ.get("VRQ_BENCH_UPDATE_MIB", "50,200").split(","))
CHANGED = 0.05
CORE = "rx_pro_core"
OLD_VERSION, NEW_VERSION = 0x1F2, 0x1F3
TIME_GOAL = 1.5
FETCHED_GOAL = 0.15
MEMORY_SLACK = 32 * MIB


def payloads_of(folder, mib):
    """The old payload and the new one: 5 % of it rewritten in scattered places, a few of them
    longer or shorter than before, so that what follows moves."""
    rng = random.Random(549 + mib)
    old = payloads.program_like(rng, mib * MIB)
    regions = 32
    region = int(len(old) * CHANGED / regions)
    starts = sorted(rng.sample(range(0, len(old) - region, region), regions))
    new = bytearray()
    at = 0
    for i, start in enumerate(starts):
        new += old[at:start]
        length = region + (4096 if i % 8 == 0 else 0) - (4096 if i % 8 == 4 else 0)
        new += payloads.program_like(rng, length)
        at = start + region
    new += old[at:]
    paths = []
    for name, data in (("old.bin", old), ("new.bin", bytes(new))):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    return paths


def release_folders(work, base_url, mib):
    """Product version A with a core package of `mib` MiB, and the same release with the core
    changed: the only package of the program part that needs anything."""
    source = os.path.join(NATIVE_BIN, "..", "product", "release", "A")
    old_payload, new_payload = payloads_of(work, mib)
    folders = {}
    for label in ("old", "new"):
        folder = os.path.join(work, "release-" + label)
        shutil.copytree(source, folder)
        with open(os.path.join(folder, "release.ini")) as f:
            ini = f.read()
        ini = re.sub(r"\[mirrors\][^\[]*", "", ini)
        ini = ini.replace("http://127.0.0.1/rx", base_url)
        core = "[package.%s]\nversion=%x\npayload=%s\n" % (CORE, OLD_VERSION, old_payload)
        if label == "new":
            core = "[package.%s]\nversion=%x\npayload=%s\nprevious=%x:%s\n" % (
                CORE, NEW_VERSION, new_payload, OLD_VERSION, old_payload)
            program_version = int(re.search(r"\[part\.program\][^\[]*?version=([0-9a-fA-F]+)", ini).group(1), 16)
            ini = re.sub(r"(\[part\.program\][^\[]*?version=)[0-9a-fA-F]+", r"\g<1>%x" % (program_version + 1), ini)
        ini = re.sub(r"\[package\.%s\][^\[]*" % CORE, core + "\n", ini)
        with open(os.path.join(folder, "release.ini"), "w") as f:
            f.write(ini)
        folders[label] = folder
    return folders


def rxpub(*args):
    subprocess.run([os.path.join(NATIVE_BIN, "rxpub")] + list(args), check=True, capture_output=True)


def install_old(server_old, setup):
    """The product at the old release: its server's files in the setup folder."""
    os.makedirs(setup)
    for name in os.listdir(server_old):
        if not name.endswith(".stamp"):
            shutil.copy(os.path.join(server_old, name), os.path.join(setup, name))


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def engine_run(session, work, server_old):
    """(fetch-and-rebuild seconds from its log, bytes fetched, peak working set bytes) of one
    update run of a fresh copy of the old installation."""
    program = os.path.join(work, "client")
    shutil.rmtree(program, ignore_errors=True)
    storage = os.path.join(program, "storage")
    install_old(server_old, os.path.join(program, "Setup"))
    os.makedirs(storage)
    _, peak, status = wine_run(session, os.path.join(WIN_BIN, "update_runner.exe"), wine_path(program),
                               wine_path(storage), "1", "-")
    with open(os.path.join(storage, "update.log"), errors="replace") as f:
        log = f.read()
    if status != 0:
        raise SystemExit("update_runner failed (%d):\n%s" % (status, log[-3000:]))
    ms = int(re.search(r"Fetch and rebuild took (\d+) ms", log).group(1))
    fetched = int(re.search(r"Transferred bytes: (\d+)", log).group(1))
    shutil.rmtree(program, ignore_errors=True)
    return ms / 1000, fetched, peak


def reference_run(url, work):
    """(curl's seconds, zlib-flate inflating, zlib-flate deflating at level 9, the package's
    size) of the same update done with the fastest tools; the stream is taken out of the fetched
    package untimed, and the new payload deflated again must give the package's stream."""
    package, stream = os.path.join(work, "full.vpu"), os.path.join(work, "full.z")
    payload, again = os.path.join(work, "payload.bin"), os.path.join(work, "again.z")
    fetch = timing.native_run(["curl", "-sS", "-o", package, url])[0]
    timing.zlib_stream_of(package, stream)
    inflate = timing.file_run(["zlib-flate", "-uncompress"], stream, payload)[0]
    deflate = timing.file_run(["zlib-flate", "-compress=9"], payload, again)[0]
    if not filecmp.cmp(stream, again, shallow=False):
        raise SystemExit("zlib-flate -compress=9 did not give back the package's stream")
    size = os.path.getsize(package)
    for name in (package, stream, payload, again):
        os.remove(name)
    return fetch, inflate, deflate, size


def bench_size(session, work, www, port, mib):
    """The engine's runs and the reference's, in turns: a dict of what the verdicts need."""
    name = "update-bench-%d" % mib
    base_url = "http://127.0.0.1:%s/%s" % (port, name)
    releases = release_folders(work, base_url, mib)
    server_old = os.path.join(work, "server-old")
    server_new = os.path.join(www, name)
    key = os.path.join(TOP, "publisher", "keys", "demo-private.key")
    rxpub("release", "--key", key, releases["old"], server_old)
    rxpub("release", "--key", key, releases["new"], server_new)
    for folder in releases.values():
        shutil.rmtree(folder)
    full_name = "%s-%x.vpu" % (CORE, NEW_VERSION)
    engine, fetched, peaks, fetch, inflate, deflate = [], [], [], [], [], []
    for _ in range(timing.RUNS):
        seconds, moved, peak = engine_run(session, work, server_old)
        engine.append(seconds)
        fetched.append(moved)
        peaks.append(peak)
        f, i, d, full_bytes = reference_run("%s/%s" % (base_url, full_name), work)
        fetch.append(f)
        inflate.append(i)
        deflate.append(d)
    shutil.rmtree(server_old)
    shutil.rmtree(server_new)
    for label in ("old.bin", "new.bin"):
        os.remove(os.path.join(work, label))
    reference = [f + i + d for f, i, d in zip(fetch, inflate, deflate)]
    return dict(mib=mib, engine=engine, fetched=fetched, peaks=peaks, fetch=fetch, inflate=inflate,
                deflate=deflate, reference=reference, full_bytes=full_bytes, full_name=full_name)


def report(r, idle):
    mib = r["mib"]
    print("update of the program part, %d MiB payload, %.0f %% changed: median (lowest-highest) of %d runs"
          % (mib, CHANGED * 100, timing.RUNS))
    print("  full package %s: %d bytes" % (r["full_name"], r["full_bytes"]))
    print("  engine (update_runner under Wine), fetch and rebuild: %s" % Spread(r["engine"]).ms())
    print("  reference: curl %s + zlib-flate -uncompress %s + recompression %s = %s"
          % (Spread(r["fetch"]).ms(), Spread(r["inflate"]).ms(), Spread(r["deflate"]).ms(),
             Spread(r["reference"]).ms()))
    print("  recompression alone (zlib-flate -compress=9 of the new payload, the signed stream): %s"
          % Spread(r["deflate"]).ms())
    print("  peak working set of the update's process: %s (idle %s)" % (Spread(r["peaks"]).mib(), idle.mib()))
    # Loopback makes the transfer free; over a real link the bytes fetched count as well.
    fetched = Spread(r["fetched"]).median
    for mbit in (100, 20):
        rate = mbit * 1e6 / 8  # bytes per second
        ours = Spread(r["engine"]).median + fetched / rate
        theirs = Spread(r["reference"]).median + r["full_bytes"] / rate
        print("  at %d Mbit/s: engine %.0f ms, reference %.0f ms, ratio %.2f" % (mbit, ours * 1000, theirs * 1000,
                                                                             ours / theirs))
    share = fetched / r["full_bytes"]
    timing.goal("bytes fetched %d MiB <= %.2f of the full package" % (mib, FETCHED_GOAL),
                "%d bytes = %.3f" % (fetched, share), share <= FETCHED_GOAL)
    ratio = Ratio(r["engine"], r["reference"])
    timing.goal("fetch and rebuild %d MiB <= %.1fx curl + zlib-flate + recompression" % (mib, TIME_GOAL),
                ratio.text(), ratio.value <= TIME_GOAL)


def main():
    port = os.environ["VRQ_PEER_HTTP_PORT"]
    www = os.environ["VRQ_PEER_WWW"]
    work = tempfile.mkdtemp(prefix="vrq-update-bench-")
    session = tempfile.mkdtemp(prefix="vrq-bench-wine.")
    session_command("start", session)
    try:
        # The same program doing nothing: update_runner without arguments returns at once.
        idle = Spread([wine_run(session, os.path.join(WIN_BIN, "update_runner.exe"))[1] for _ in range(timing.RUNS)])
        results = [bench_size(session, work, www, port, mib) for mib in SIZES]
        for r in results:
            report(r, idle)
        for r in results:
            peak = Spread(r["peaks"])
            print("rebuild %d MiB: peak working set %s, %+.1f MiB over idle %s"
                  % (r["mib"], peak.mib(), (peak.median - idle.median) / MIB, idle.mib()))
        largest = max(results, key=lambda r: r["mib"])
        peak = Spread(largest["peaks"])
        timing.goal("rebuild %d MiB peak working set <= idle + %d MiB" % (largest["mib"], MEMORY_SLACK // MIB),
                    "%s, idle %s: %+.1f MiB" % (peak.mib(), idle.mib(), (peak.median - idle.median) / MIB),
                    peak.median - idle.median <= MEMORY_SLACK)
    finally:
        session_command("stop", session)
        shutil.rmtree(session, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
        for mib in SIZES:
            shutil.rmtree(os.path.join(www, "update-bench-%d" % mib), ignore_errors=True)


if __name__ == "__main__":
    main()

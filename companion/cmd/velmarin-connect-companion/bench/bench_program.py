"""Driver of bench_program.sh: runs the companion program and prints figures, with transmission-daemon's
start, stop and idle memory measured the same way beside them."""

import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

BIN, DOUBLE, IDLE_S = sys.argv[1], sys.argv[2], float(sys.argv[3])
GOALS = {"start_ms": 50.0, "stop_ms": 300.0, "rss_mib": 10.0}


def env_for(data_dir):
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "TZ")}
    env.update({"HOME": data_dir, "NO_COLOR": "1", "VELMARIN_CONNECT_COMMAND_NAME": "velmarin-connect",
                "VELMARIN_CONNECT_DATA_DIR": data_dir})
    return env


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def healthz(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            data = b""
            while chunk := s.recv(4096):
                data += chunk
            return b'"ok":true' in data
    except OSError:
        return False


def cli(data_dir, *args, stdin=None):
    r = subprocess.run([BIN, *args], env=env_for(data_dir), capture_output=True, text=True, input=stdin)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed: {r.stderr.strip()}")
    return r.stdout


def indented_json(out):
    """The indented JSON document of a -verbose run (compact log lines may surround it)."""
    start = 0 if out.startswith("{\n") else out.rindex("\n{\n") + 1
    doc, _ = json.JSONDecoder().raw_decode(out[start:])
    return doc


def start(data_dir, port):
    return subprocess.Popen([BIN, "run", "-admin-listen", f"127.0.0.1:{port}"], env=env_for(data_dir),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_healthz(proc, port, limit_s=10):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        if healthz(port):
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.0005)
    return False


def presence_connected(port, limit_s=15):
    """Waits until the companion's admin API reports its presence session connected."""
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/v1/runtime", timeout=2) as r:
                if json.loads(r.read())["backend_status"].get("presence_state") == "connected":
                    return True
        except OSError:
            pass
        time.sleep(0.01)
    return False


class Double:
    def __init__(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", DOUBLE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.base = json.loads(self.proc.stdout.readline())["base_url"]

    def call(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as r:
            return json.loads(r.read() or b"null")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def transmission_start(config_dir, port):
    """transmission-daemon in the foreground on a fresh configuration, RPC on loopback, no peer discovery."""
    os.makedirs(config_dir, exist_ok=True)
    settings = {"rpc-port": port, "rpc-bind-address": "127.0.0.1", "rpc-authentication-required": False,
                "rpc-whitelist-enabled": False, "rpc-host-whitelist-enabled": False, "peer-port": free_port(),
                "dht-enabled": False, "lpd-enabled": False, "pex-enabled": False, "utp-enabled": False,
                "port-forwarding-enabled": False, "download-dir": os.path.join(config_dir, "dl")}
    with open(os.path.join(config_dir, "settings.json"), "w") as f:
        json.dump(settings, f)
    return subprocess.Popen(["transmission-daemon", "-f", "-g", config_dir], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def transmission_answers(proc, port, limit_s=10):
    """Waits for the RPC's first answer (409 with a session id, before any call can be made)."""
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.sendall(b"POST /transmission/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                          b"Connection: close\r\n\r\n")
                if s.recv(64).startswith(b"HTTP/1.1"):
                    return True
        except OSError:
            pass
        if proc.poll() is not None:
            return False
        time.sleep(0.0005)
    return False


def memory(pid):
    """Resident, private and proportional memory of a process in MiB, and its thread count."""
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    with open(f"/proc/{pid}/smaps_rollup") as f:
        rollup = {line.split(":")[0]: int(line.split()[1]) for line in f if line.split()[-1] == "kB"}
    private = rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0)
    return {"rss": int(fields["VmRSS"].split()[0]) / 1024, "private": private / 1024,
            "pss": rollup.get("Pss", 0) / 1024, "threads": int(fields["Threads"])}


def mappings(pid):
    """Resident KiB per mapped file ("[anonymous]" for the rest) of a process."""
    out, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if "-" in head[0] and not head[0].endswith(":"):
                name = os.path.basename(head[5]) if len(head) > 5 and head[5].startswith("/") else "[anonymous]"
            elif head[0] == "Rss:":
                out[name] = out.get(name, 0) + int(head[1])
    return out


def where_they_differ(ours, theirs, count=8):
    """The mappings whose resident size differs most between the two processes."""
    ours = {("the program" if k.startswith("velmarin-connect-companion") else k): v for k, v in ours.items()}
    theirs = {("the program" if k == "transmission-daemon" else k): v for k, v in theirs.items()}
    diff = sorted(set(ours) | set(theirs), key=lambda k: -abs(ours.get(k, 0) - theirs.get(k, 0)))
    print("  largest differences by mapping (KiB, companion / transmission-daemon):")
    for k in diff[:count]:
        print(f"    {k}: {ours.get(k, 0)} / {theirs.get(k, 0)}")


def side_by_side(name, ours, theirs, unit):
    print(f"{name}: companion {ours:.2f} {unit}, transmission-daemon {theirs:.2f} {unit} "
          f"(ratio {ours / theirs:.2f})")


def figure(name, values, unit, goal):
    med = statistics.median(values)
    verdict = "meets" if med <= goal else "MISSES"
    print(f"{name}: median {med:.1f} {unit}, min {min(values):.1f}, max {max(values):.1f} "
          f"over {len(values)} runs; goal <= {goal:g} {unit} ({verdict}, ratio {med / goal:.2f})")


def main():
    work = tempfile.mkdtemp(prefix="vc-bench-")
    double = Double()
    try:
        # Start: an existing, unpaired configuration; spawn until /healthz answers.
        start_dir = os.path.join(work, "start")
        cli(start_dir, "config")
        starts = []
        for _ in range(21):
            port = free_port()
            t0 = time.monotonic()
            proc = start(start_dir, port)
            ok = wait_healthz(proc, port)
            starts.append((time.monotonic() - t0) * 1000)
            proc.send_signal(signal.SIGTERM)
            proc.wait(10)
            if not ok:
                raise SystemExit("the companion did not answer /healthz")
        figure("start until first /healthz answer", starts, "ms", GOALS["start_ms"])
        tr_starts, tr_stops = [], []
        for i in range(11):
            port = free_port()
            t0 = time.monotonic()
            proc = transmission_start(os.path.join(work, "transmission-start"), port)
            ok = transmission_answers(proc, port)
            tr_starts.append((time.monotonic() - t0) * 1000)
            t0 = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            proc.wait(10)
            tr_stops.append((time.monotonic() - t0) * 1000)
            if not ok:
                raise SystemExit("transmission-daemon did not answer")
        side_by_side("start until the first answer (medians)", statistics.median(starts),
                     statistics.median(tr_starts), "ms")

        # A paired companion with three clients.
        paired = os.path.join(work, "paired")
        state = indented_json(cli(paired, "pair-once", "-verbose", "-backend-api-base", double.base))
        double.call(f"/_fake/pairing/{state['code']}", {"mode": "completed"})
        if indented_json(cli(paired, "-poll-pairing", "-verbose"))["status"] != "paired":
            raise SystemExit("pairing did not complete")
        for kind, host in (("qbittorrent", "127.0.0.1"), ("transmission", "127.0.0.1"), ("deluge", "127.0.0.1")):
            cli(paired, "client", "add", "-type", kind, "-host", host, "-username", "u", "-password", "p",
                "-skip-probe")

        stops = []
        for i in range(11):
            port = free_port()
            proc = start(paired, port)
            wait_healthz(proc, port)
            if not presence_connected(port):
                raise SystemExit("the presence session did not connect")
            t0 = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            rc = proc.wait(10)
            stops.append((time.monotonic() - t0) * 1000)
            if rc != 0:
                raise SystemExit(f"stop ended with status {rc}")
        figure("SIGTERM until exit with a live presence session", stops, "ms", GOALS["stop_ms"])
        print("  each run (ms): " + ", ".join(f"{v:.0f}" for v in stops))
        side_by_side("SIGTERM until exit (medians; transmission-daemon idle)", statistics.median(stops),
                     statistics.median(tr_stops), "ms")

        port = free_port()
        proc = start(paired, port)
        wait_healthz(proc, port)
        presence_connected(port)
        # transmission-daemon idles through the same time beside it.
        tr_port = free_port()
        tr_proc = transmission_start(os.path.join(work, "transmission-idle"), tr_port)
        transmission_answers(tr_proc, tr_port)
        time.sleep(IDLE_S)
        ours, theirs = memory(proc.pid), memory(tr_proc.pid)
        our_maps, their_maps = mappings(proc.pid), mappings(tr_proc.pid)
        tr_proc.send_signal(signal.SIGTERM)
        tr_proc.wait(10)
        with open(f"/proc/{proc.pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        with open(f"/proc/{proc.pid}/smaps_rollup") as f:
            rollup = {line.split(":")[0]: int(line.split()[1]) for line in f if line.split()[-1] == "kB"}
        rss_kib = int(fields["VmRSS"].split()[0])
        hwm_kib = int(fields["VmHWM"].split()[0])
        threads = int(fields["Threads"])
        alive = presence_connected(port, 1)
        # libcurl is opened by the first request to a client or the hosted service's API, not at start.
        probe = urllib.request.Request(f"http://127.0.0.1:{port}/v1/clients/probe", data=b"{}",
                                       headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(probe, timeout=30) as r:
            r.read()
        time.sleep(2)
        probed = memory(proc.pid)
        proc.send_signal(signal.SIGTERM)
        proc.wait(10)
        verdict = "meets" if rss_kib / 1024 <= GOALS["rss_mib"] else "MISSES"
        print(f"resident memory after {IDLE_S:g} s idle (paired, presence open: {alive}, 3 clients): "
              f"{rss_kib / 1024:.2f} MiB (peak {hwm_kib / 1024:.2f} MiB, {threads} threads); "
              f"goal <= {GOALS['rss_mib']:g} MiB ({verdict}, ratio {rss_kib / 1024 / GOALS['rss_mib']:.2f})")
        private = rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0)
        print(f"  of which anonymous {int(fields['RssAnon'].split()[0]) / 1024:.2f} MiB, file-backed "
              f"{int(fields['RssFile'].split()[0]) / 1024:.2f} MiB (shared libraries and the program); "
              f"private {private / 1024:.2f} MiB, proportional (PSS) {rollup.get('Pss', 0) / 1024:.2f} MiB")
        print(f"idle memory side by side ({ours['threads']} and {theirs['threads']} threads):")
        for key, label in (("rss", "  resident"), ("private", "  private"), ("pss", "  proportional (PSS)")):
            side_by_side(label, ours[key], theirs[key], "MiB")
        where_they_differ(our_maps, their_maps)
        print("after the companion has probed its three clients (libcurl and its libraries loaded):")
        for key, label in (("rss", "  resident"), ("private", "  private"), ("pss", "  proportional (PSS)")):
            side_by_side(label, probed[key], theirs[key], "MiB")
    finally:
        double.stop()
        shutil.rmtree(work, ignore_errors=True)


main()

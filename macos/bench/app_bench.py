#!/usr/bin/python3
"""Start-up, memory and idle CPU of the desktop app beside the toolkit's floor.

Runs inside a display with a tray host (scripts/app-bench.sh provides Xvfb and
trayer). Both programs get the same switches: --report-shown prints the time
their first window is on screen, --close-after-shown then closes it (the app
to its menu bar, the floor hides its window; both keep their tray icon).
The app runs in a private home and keeps the real companion running on
127.0.0.1:46901 for the whole benchmark.
"""
import os
import signal
import socket
import statistics
import subprocess
import sys
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")


def launch(program, *switches):
    return subprocess.Popen([program, *switches], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def time_to_first_show(program):
    start = time.time() * 1000
    proc = launch(program, "--report-shown")
    shown = None
    for line in proc.stdout:
        if line.startswith("shown "):
            shown = int(line.split()[1])
            break
    stop(proc)
    if shown is None:
        raise SystemExit(f"{program} never showed a window")
    return shown - start


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / CLK_TCK


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def idle(programs, close_window, seconds):
    """Starts every program, lets it settle, then measures `seconds` of idling."""
    procs = {}
    for name, program in programs.items():
        switches = ["--report-shown"] + (["--close-after-shown"] if close_window else [])
        procs[name] = launch(program, *switches)
    for proc in procs.values():
        for line in proc.stdout:
            if line.startswith("shown "):
                break
    time.sleep(5)
    before = {name: cpu_ms(p.pid) for name, p in procs.items()}
    # Resident memory once a second through the idle time: its spread shows
    # whether the figure at the end is settled.
    samples = {name: [] for name in procs}
    for _ in range(seconds):
        time.sleep(1)
        for name, p in procs.items():
            samples[name].append(rss_kib(p.pid) / 1024)
    result = {name: (rss_kib(p.pid), cpu_ms(p.pid) - before[name], samples[name]) for name, p in procs.items()}
    for proc in procs.values():
        stop(proc)
    return result


def companion_pids(home):
    installed = os.path.join(home, ".local/share/Velmarin Connect/Runtime/velmarin-connect-companion")
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe").removesuffix(" (deleted)") == installed:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def port_answers(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def main():
    app, floor, runs, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    if port_answers(46901):
        raise SystemExit("127.0.0.1:46901 is taken: the app would use that program as its companion")
    programs = {"app": app, "floor": floor}
    load_at_start = os.getloadavg()
    # The first app start installs and starts the companion, which keeps
    # running after the app ends (it is stopped at the end); later starts
    # find it answering.
    warm_up = launch(app)
    deadline = time.time() + 30
    while not port_answers(46901) and time.time() < deadline:
        time.sleep(0.2)
    stop(warm_up)
    time_to_first_show(floor)
    companions = companion_pids(os.environ["HOME"])
    if not companions:
        raise SystemExit("the app did not start its companion")
    print(f"companion running: pid {companions[0]}")

    try:
        starts = {name: [] for name in programs}
        for _ in range(runs):
            for name, program in programs.items():
                starts[name].append(time_to_first_show(program))
        no_window = idle(programs, True, seconds)
        with_window = idle(programs, False, seconds)
        companion_rss = rss_kib(companions[0])
    finally:
        for pid in companion_pids(os.environ["HOME"]):
            os.kill(pid, signal.SIGTERM)

    def row(label, app_value, floor_value, unit, goal):
        ratio = app_value / floor_value if floor_value else float("inf")
        print(f"{label:<34} {app_value:>9.1f} {floor_value:>9.1f} {unit:<4} {ratio:>6.2f}x  {goal}")

    def spread(label, app_values, floor_values):
        def text(values):
            return f"{min(values):.1f} / {statistics.median(values):.1f} / {max(values):.1f}"
        print(f"{label:<34} {text(app_values):>22} {text(floor_values):>22}")

    print(f"load average at the start: {' '.join(f'{v:.2f}' for v in load_at_start)}")
    print(f"{'':<34} {'app':>9} {'floor':>9}      {'ratio':>6}   goal")
    app_start = statistics.median(starts["app"])
    floor_start = statistics.median(starts["floor"])
    row(f"start to first window (median of {runs})", app_start, floor_start, "ms",
        f"<= 1.5x and < 400 ms: {'met' if app_start <= 1.5 * floor_start and app_start < 400 else 'MISSED'}")
    row("RSS after idle, no window", no_window["app"][0] / 1024, no_window["floor"][0] / 1024, "MiB",
        f"<= 1.5x: {'met' if no_window['app'][0] <= 1.5 * no_window['floor'][0] else 'MISSED'}")
    row("RSS after idle, dashboard open", with_window["app"][0] / 1024, with_window["floor"][0] / 1024, "MiB",
        f"<= 1.5x: {'met' if with_window['app'][0] <= 1.5 * with_window['floor'][0] else 'MISSED'}")
    per_minute = 60 / seconds
    row(f"CPU in {seconds} s idle, no window", no_window["app"][1], no_window["floor"][1], "ms",
        f"<= 50 ms/min: {'met' if no_window['app'][1] * per_minute <= 50 else 'MISSED'}")
    row(f"CPU in {seconds} s idle, dashboard open", with_window["app"][1], with_window["floor"][1], "ms", "")
    print()
    print(f"{'spread (min / median / max)':<34} {'app':>22} {'floor':>22}")
    spread("start to first window (ms)", starts["app"], starts["floor"])
    spread(f"RSS over {seconds} s idle, no window (MiB)", no_window["app"][2], no_window["floor"][2])
    spread(f"RSS over {seconds} s idle, dashboard (MiB)", with_window["app"][2], with_window["floor"][2])
    print(f"app start runs (ms): {', '.join(f'{v:.0f}' for v in starts['app'])}")
    print(f"floor start runs (ms): {', '.join(f'{v:.0f}' for v in starts['floor'])}")
    print(f"load average at the end: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    print(f"companion RSS (not counted above): {companion_rss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()

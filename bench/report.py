#!/usr/bin/python3
"""Prints one table of every benchmark figure beside its peer or limit from the same run.

Reads the results scripts/bench leaves in a folder: Google Benchmark's JSON output of each
benchmark program (engine.json, ai.json, ibus.json, x11.json, pipeline.json, capture.json,
context.json, uistall.json, omp_limit.json, launch.json), the desktops' runs (gnome.json from
GNOME Shell, kde.json from KWin, sway.json from sway) and the application's own figures (app.json,
written by tests/e2e/scenario.py --measure-idle).
A figure whose program did not run, or skipped it, shows why instead of a number.

  bench/report.py RESULTS_DIR
"""

import json
import sys
from pathlib import Path

UNIT_TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


class Results:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.files = {}

    def load(self, name):
        if name not in self.files:
            path = self.folder / f"{name}.json"
            try:
                self.files[name] = json.loads(path.read_text())
            except (OSError, ValueError):
                self.files[name] = None
        return self.files[name]

    def entry(self, name, benchmark):
        """The run of `benchmark` in name.json: "BM_x" or "BM_x/arg:1" names the benchmark as
        registered (whatever options follow in its full name); "BM_x@median" one aggregate of
        its repetitions."""
        data = self.load(name)
        if data is None:
            return None, f"{name} did not run"
        key, _, aggregate = benchmark.partition("@")
        for run in data.get("benchmarks", []):
            run_name = run.get("run_name", run.get("name", ""))
            if run_name != key and not run_name.startswith(key + "/"):
                continue
            if aggregate and run.get("aggregate_name") != aggregate:
                continue
            if run.get("error_occurred"):
                return None, run.get("error_message", "skipped")
            return run, None
        return None, f"{benchmark.replace('@', ' ')} not in {name}.json"

    def ms(self, name, benchmark, field="real_time"):
        """A time in milliseconds (field real_time or cpu_time, or a counter already in ms)."""
        run, why = self.entry(name, benchmark)
        if run is None:
            return None, why
        if field in ("real_time", "cpu_time"):
            return run[field] * UNIT_TO_MS[run.get("time_unit", "ns")], None
        return run.get(field), None

    def counter(self, name, benchmark, counter):
        run, why = self.entry(name, benchmark)
        if run is None:
            return None, why
        return run.get(counter), None


def fmt_ms(value):
    if value is None:
        return "-"
    if value < 0.001:
        return f"{value * 1e6:.0f} ns"
    if value < 1:
        return f"{value * 1e3:.1f} µs" if value < 0.1 else f"{value * 1e3:.0f} µs"
    return f"{value:.1f} ms"


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, value, peer, verdict):
        self.rows.append((figure, value, peer, verdict))

    def compare(self, figure, measured, limit_text, limit):
        """A figure against a fixed limit (ms): within it or not, and the figure as a share of it."""
        value, why = measured
        if value is None:
            self.add(figure, "not measured", limit_text, why)
            return
        self.add(figure, fmt_ms(value), limit_text,
                 f"{'ok' if value <= limit else 'MISSED'}: {value / limit:.2f}× the limit")

    def versus(self, figure, measured, peer_text, peer, factor):
        """A figure against a peer measured in the same run, whose `factor` times is the limit."""
        value, why = measured
        peer_value, peer_why = peer
        label = f"{peer_text} {fmt_ms(peer_value)}" if peer_value is not None else peer_text
        if value is None:
            self.add(figure, "not measured", label, why)
        elif peer_value is None:
            self.add(figure, fmt_ms(value), label, f"peer not measured: {peer_why}")
        else:
            ratio = value / peer_value
            self.add(figure, fmt_ms(value), label,
                     f"{'ok' if ratio <= factor else 'MISSED'}: {ratio:.2f}× it (limit {factor:g}×)")

    def reference(self, figure, measured, reference_text, reference):
        """A figure beside a yardstick that is no target: how many of it the figure makes."""
        value, why = measured
        if value is None:
            self.add(figure, "not measured", reference_text, why)
            return
        self.add(figure, fmt_ms(value), reference_text, f"{value / reference:.2f}× of it")

    def show(self):
        headers = ("figure", "measured", "peer or limit (same run)", "verdict")
        widths = [max(len(str(row[i])) for row in [headers, *self.rows]) for i in range(4)]
        line = "  ".join("{:<%d}" % w for w in widths)
        print(line.format(*headers))
        print(line.format(*("-" * w for w in widths)))
        for row in self.rows:
            print(line.format(*map(str, row)))


def main():
    results = Results(sys.argv[1])
    t = Table()

    # Key handling (engine, fakes): the handler's own cost per key.
    t.compare("handleKeyEvent per key, 200-char buffer, logger on (median)",
              results.ms("engine", "BM_handleKeyEvent@median"), "limit 1 µs", 0.001)
    tracked, _ = results.ms("engine", "BM_handleKeyEvent@median")
    untracked, why = results.ms("engine", "BM_handleKeyEvent_focusUntracked@median")
    if tracked is not None and untracked is not None:
        t.add("added per key by focus and password tracking (median difference)", fmt_ms(tracked - untracked),
              f"without tracking {fmt_ms(untracked)}", "no limit set")
    else:
        t.add("added per key by focus and password tracking (median difference)", "not measured", "-", why)
    t.compare("handleKeyEvent per key, non-ASCII buffer (median)",
              results.ms("engine", "BM_handleKeyEvent_nonAscii@median"), "limit 1 µs", 0.001)
    value, why = results.ms("engine", "BM_EventLogger_log@median")
    t.add("EventLogger::log, stdout to /dev/null (median)", fmt_ms(value) if value else "not measured", "-",
          why or "no limit set")

    # Key press to handler on the X server, beside the handler's own cost.
    for tool, label in (("XTest", "an XTest key press"), ("xdotool", "an xdotool run")):
        name = f"BM_keyPressToHandler_{tool}@median"
        delay, why = results.ms("x11", name)
        handler, _ = results.counter("x11", name, "handler_us")
        t.add(f"{label} to handleKeyEvent on the X server (median)",
              fmt_ms(delay) if delay is not None else "not measured",
              f"handler's own cost {fmt_ms(handler / 1000)}" if handler is not None else "-",
              why or "delivery, not our work")

    # Text replacement against its fixed pauses.
    t.compare("replaceTextWithResponse under Xvfb (median of 40)", results.ms("x11", "BM_replaceTextWithResponse@median"),
              "its 44 ms of fixed pauses + 5 ms", 49.0)

    # Trigger to paste, the whole pipeline with an instant stand-in: one benchmark, or the first
    # trigger after start and the later ones measured apart.
    trip = None
    variants = (("BM_triggerToPaste", "trigger to paste"), ("BM_firstTrigger", "trigger to paste, first after start"),
                ("BM_nextTrigger", "trigger to paste, later triggers"))
    present = [(b, label) for b, label in variants if results.entry("pipeline", f"{b}@median")[0]]
    for benchmark, label in present or variants[:1]:
        median = results.ms("pipeline", f"{benchmark}@median")
        t.compare(f"{label}, instant stand-in (median of 20)", median, "limit 60 ms (34 ms are fixed pauses)", 60.0)
        t.reference(f"{label}, instant stand-in (worst of 20)", results.ms("pipeline", f"{benchmark}@max"),
                    "60 ms (the limit is for the median)", 60.0)
        trip = median[0] if median[0] is not None else trip
    # The same on GNOME (Wayland) through the IBus engine: no clipboard, no keys, no pauses.
    gnome = results.load("gnome")
    if gnome is None:
        t.add("trigger to reply on headless GNOME, IBus engine (median of 20)", "not measured", "limit 10 ms",
              "no GNOME Shell here, or its run failed (gnome.log)")
    else:
        t.compare(f"trigger to reply on headless GNOME, IBus engine (median of {gnome['runs']})",
                  (gnome["median_ms"], None), "limit 10 ms", 10.0)
        t.reference(f"trigger to reply on headless GNOME, IBus engine (worst of {gnome['runs']})",
                    (gnome["worst_ms"], None), f"X11 path's median {fmt_ms(trip)}" if trip else "10 ms",
                    trip or 10.0)
        t.reference("  from the field showing the trigger to it showing the reply (median)",
                    (gnome["typed_to_reply_median_ms"], None), "limit 10 ms (for the whole trip)", 10.0)
    # The same on KWin through its own input-method route, beside the route's floor run by run in
    # turn: what Vireot adds over what the desktop needs to put a reply in at all.
    kde = results.load("kde")
    if kde is None:
        t.add("trigger to reply on headless KWin, input-method route (median of 50)", "not measured",
              "the route's floor, in turn", "no KWin here, or its run failed (kde.log)")
    else:
        runs = kde["runs"]
        t.versus(f"trigger to reply on headless KWin, input-method route (median of {runs})",
                 (kde["vireot"]["median_ms"], None), "the route's floor, in turn", (kde["floor"]["median_ms"], None),
                 1.1)
        t.versus(f"trigger to reply on headless KWin, input-method route (p90 of {runs})",
                 (kde["vireot"]["p90_ms"], None), "the route's floor, in turn", (kde["floor"]["p90_ms"], None), 1.1)
    # On sway through the IBus modules, beside a floor engine of the same route run interleaved.
    sway = results.load("sway")
    if sway is None:
        t.add("trigger to reply on headless sway, IBus modules (median of 50)", "not measured",
              "floor engine, limit 1.1×", "no sway here, or its run failed (sway.log)")
    else:
        for figure in ("median", "p90"):
            t.versus(f"trigger to reply on headless sway, IBus modules ({figure} of {sway['runs']})",
                     (sway[f"vireot_{figure}_ms"], None), "floor engine", (sway[f"floor_{figure}_ms"], None), 1.1)
    for benchmark, label in (("BM_IBusTranslateKey", "IBus engine: a key translated to the engine's event"),
                             ("BM_IBusKeyHandOff", "IBus engine: a key handed to the main thread")):
        value, why = results.ms("ibus", f"{benchmark}@median", "cpu_time")
        t.add(f"{label} (median CPU)", fmt_ms(value) if value is not None else "not measured",
              "beside handleKeyEvent above", why or "per key, on the engine's thread")
    t.reference("trigger to the shell line holding the reply, xterm and bash, 30-character input (median of 20)",
                results.ms("pipeline", "BM_terminalTrigger@median"),
                "30 BackSpaces and Shift+Insert after the 20 ms pause; 60 ms", 60.0)

    # Chat request: our own work per call, beside the network round trip it sits in.
    own, why = results.ms("ai", "BM_chatCallOwnWork@median")
    t.add("chat call own work: prompt, request body, 1 KB answer parsed (median)",
          fmt_ms(own) if own is not None else "not measured",
          f"trigger to paste {fmt_ms(trip)}" if trip is not None else "-",
          why or (f"{own / trip * 100:.2f} % of it" if trip else "negligible"))

    # Context detection blocks the main thread: median and worst, beside one 60 Hz frame.
    frame = 1000 / 60
    for benchmark, label in (("nonBrowser", "a non-browser"), ("browserByTitle", "a browser, by window title"),
                             ("browserByAddress", "a browser, address over AT-SPI"),
                             ("firstCall", "first call after a window change")):
        name = f"BM_getSmartContext_{benchmark}"
        for counter, which in (("median_ms", "median"), ("worst_ms", "worst")):
            t.reference(f"getSmartContext, {label} ({which})", results.counter("context", name, counter),
                        "one 60 Hz frame, 16.7 ms (no limit set)", frame)

    # The UI thread while the X server serves nobody (a stopped client holds a server grab for 2 s):
    # the longest gap in the main thread's event handling, against the 50 ms it may wait at most.
    for benchmark, label in (("grantPress", "a Grant press"), ("smartTrigger", "a smart-mode trigger")):
        t.compare(f"longest UI-thread stall during {label}, X server stalled 2 s (worst of 3)",
                  results.counter("uistall", f"BM_uiStall_{benchmark}", "stall_ms"), "limit 50 ms", 50.0)

    # Image enhancement against a plain copy of the same bytes.
    for noise, label in ((0, "screenshot"), (1, "noise, every pixel differs")):
        t.versus(f"enhanceImageForBetterOCR 500×350, {label}",
                 results.ms("capture", f"BM_EnhanceImageForBetterOCR/noise:{noise}"),
                 "plain copy of the same bytes", results.ms("capture", f"BM_PlainCopy/noise:{noise}"), 4)

    # Recognition against the tesseract command-line tool on the same image, run by run in turn.
    name = "BM_StageOneRecognitionBesideTool"
    ours, why = results.counter("capture", name, "ours_ms")
    tool, _ = results.counter("capture", name, "tool_ms")
    ratio, _ = results.counter("capture", name, "ratio")
    if ours is None:
        t.add("stage-1 recognition 500×350 (median of 15)", "not measured", "tesseract CLI, same PNG", why)
    else:
        t.add("stage-1 recognition 500×350 (median of 15)", fmt_ms(ours),
              f"tesseract CLI, same PNG, in turn {fmt_ms(tool)}",
              f"{'ok' if ratio <= 0.6 else 'MISSED'}: {ratio:.2f}× it round by round (limit 0.6×)")
        same, _ = results.counter("capture", name, "same_words")
        words, _ = results.counter("capture", name, "words")
        t.add("  words read, ours and the tool's", f"{words:.0f} words", "the tool's words",
              "same words" if same == 1 else "DIFFERENT words")

    # How OpenMP's threads are kept out of recognition: each way in its own process, in turn.
    env_ms, why = results.counter("omp_limit", "BM_RecognitionThreadLimit", "environment_ms")
    env_cpu, _ = results.counter("omp_limit", "BM_RecognitionThreadLimit", "environment_cpu_ms")
    for key, label in (("environment", "OMP_THREAD_LIMIT=1 in the environment (re-exec)"),
                       ("active_levels", "omp_set_max_active_levels(0) on the thread"),
                       ("num_threads", "omp_set_num_threads(1) on the thread"),
                       ("both", "both on the thread (what Vireot does)"),
                       ("unrestricted", "no limit")):
        ms, _ = results.counter("omp_limit", "BM_RecognitionThreadLimit", f"{key}_ms")
        cpu, _ = results.counter("omp_limit", "BM_RecognitionThreadLimit", f"{key}_cpu_ms")
        if ms is None or env_ms is None:
            t.add(f"recognition, {label}", "not measured", "-", why or "-")
            continue
        t.add(f"recognition, {label}", f"{fmt_ms(ms)} ({fmt_ms(cpu)} CPU)",
              f"the environment's {fmt_ms(env_ms)} ({fmt_ms(env_cpu)} CPU)",
              f"{ms / env_ms:.2f}× its time, {cpu / env_cpu:.2f}× its CPU")

    for benchmark, label in (("BM_RegionCapture", "region capture on the X server"),
                             ("BM_FullScreenCaptureAndScale", "full-screen capture + scale to 800×600")):
        value, why = results.ms("capture", benchmark)
        run, _ = results.entry("capture", benchmark)
        t.add(label, fmt_ms(value) if value is not None else "not measured", (run or {}).get("label", "-"),
              why or "no limit set")

    # Start-up to the tray icon beside a minimal Qt tray program, in turn.
    name = "BM_LaunchToTrayIcon"
    ours, why = results.counter("launch", name, "vireot_ms")
    if ours is None:
        t.add("launch to tray icon (median of 11)", "not measured", "minimal Qt tray icon", why)
    else:
        minimal, _ = results.counter("launch", name, "minimal_ms")
        ratio, _ = results.counter("launch", name, "ratio")
        t.add("launch to tray icon (median of 11)", fmt_ms(ours), f"minimal Qt tray icon, in turn {fmt_ms(minimal)}",
              f"{'ok' if ratio <= 1.5 else 'MISSED'}: {ratio:.2f}× it round by round (limit 1.5×)")

    # The application itself: memory at each stage, and CPU while nobody types.
    app = results.load("app")
    if app is None:
        t.add("resident memory, monitoring on", "not measured", "-", "the app run failed")
    else:
        mib = lambda kb: f"{kb / 1024:.1f} MiB"
        for key, label in (("rss_launch", "memory after launch, signed out"),
                           ("rss_signed_in", "memory signed in, popover open"),
                           ("rss_monitoring", "memory signed in, monitoring on"),
                           ("rss_after_reply", "memory after one reply"),
                           ("rss_main_window", "memory with the main window's view open")):
            parts = app.get(key)
            if not parts:
                t.add(label, "not measured", "-", "-")
                continue
            t.add(label, f"RSS {mib(parts['Rss'])}", f"anonymous {mib(parts['Anonymous'])}, PSS {mib(parts['Pss'])}",
                  f"libraries {mib(parts['libraries'])}, heap {mib(parts['heap'])}, "
                  f"other anonymous {mib(parts['other_anonymous'])}, other files {mib(parts['other_files'])}")
        on = app.get("rss_monitoring")
        if on:
            t.add("  RSS, monitoring on", mib(on["Rss"]), "target 85 MiB",
                  "ok" if on["Rss"] <= 85 * 1024 else "MISSED")
            t.add("  anonymous, monitoring on", mib(on["Anonymous"]), "target 30 MiB",
                  "ok" if on["Anonymous"] <= 30 * 1024 else "MISSED")
            t.add("  largest libraries, monitoring on", "; ".join(f"{n} {kb / 1024:.1f}" for n, kb in on["top_libraries"]),
                  "MiB resident", "-")
            before = app.get("rss_signed_in")
            if before:
                t.add("  the recognition engine (on minus signed in)", mib(on["Rss"] - before["Rss"]),
                      f"anonymous {mib(on['Anonymous'] - before['Anonymous'])}", "loaded at switch-on")
            window = app.get("rss_main_window")
            if window:
                base = app.get("rss_after_reply") or on
                added = window["Rss"] - base["Rss"]
                t.add("  the main window's view adds", mib(added), "target 8 MiB",
                      "ok" if added <= 8 * 1024 else "MISSED")
        if "idle_cpu_ms" in app:
            cpu_ms = app["idle_cpu_ms"]
            t.add(f"CPU over {app['idle_seconds']:.0f} idle seconds, monitoring on", f"{cpu_ms:.0f} ms",
                  f"target: none measurable (clock tick {app['tick_ms']:.0f} ms)",
                  "ok" if cpu_ms < app["tick_ms"] * 1.5
                  else f"MISSED ({cpu_ms / app['idle_seconds'] / 10:.2f} % of a core)")
            t.add("  thread wake-ups in those seconds", f"{app['idle_wakeups']}", "-", "context switches, all threads")
    t.show()


if __name__ == "__main__":
    main()

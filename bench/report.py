#!/usr/bin/python3
"""Prints one table of every benchmark figure beside its peer or limit from the same run.

Reads the results scripts/bench leaves in a folder: Google Benchmark's JSON output of each
benchmark program (engine.json, ai.json, x11.json, pipeline.json, capture.json, context.json)
and the application's own figures (app.json, written by tests/e2e/scenario.py --measure-idle).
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
        """The run named `benchmark` (an aggregate such as BM_x_median, or a plain run)."""
        data = self.load(name)
        if data is None:
            return None, f"{name} did not run"
        for run in data.get("benchmarks", []):
            if run.get("name") == benchmark:
                if run.get("error_occurred"):
                    return None, run.get("error_message", "skipped")
                return run, None
        return None, f"{benchmark} not in {name}.json"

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

    def compare(self, figure, measured, limit_text, limit, rule="at most"):
        """A figure against a limit: the verdict says how far inside or outside it is."""
        value, why = measured
        if value is None:
            self.add(figure, "not measured", limit_text, why)
            return
        lim, lim_why = limit if isinstance(limit, tuple) else (limit, None)
        if lim is None:
            self.add(figure, fmt_ms(value), limit_text, f"peer not measured: {lim_why}")
            return
        ok = value <= lim if rule == "at most" else value >= lim
        self.add(figure, fmt_ms(value), limit_text, f"{'ok' if ok else 'MISSED'} ({value / lim:.2f}×)")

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
              results.ms("engine", "BM_handleKeyEvent_median"), "limit 1 µs", 0.001)
    t.compare("handleKeyEvent per key, non-ASCII buffer (median)",
              results.ms("engine", "BM_handleKeyEvent_nonAscii_median"), "limit 1 µs", 0.001)
    value, why = results.ms("engine", "BM_EventLogger_log_median")
    t.add("EventLogger::log, stdout to /dev/null (median)", fmt_ms(value) if value else "not measured", "-",
          why or "no limit set")

    # Key press to handler on the X server, beside the handler's own cost.
    for tool, label in (("XTest", "an XTest key press"), ("xdotool", "an xdotool run")):
        name = f"BM_keyPressToHandler_{tool}_median"
        delay, why = results.ms("x11", name)
        handler, _ = results.counter("x11", name, "handler_us")
        t.add(f"{label} to handleKeyEvent on the X server (median)",
              fmt_ms(delay) if delay is not None else "not measured",
              f"handler's own cost {fmt_ms(handler / 1000)}" if handler is not None else "-",
              why or "delivery, not our work")

    # Text replacement against its fixed pauses.
    t.compare("replaceTextWithResponse under Xvfb (median of 40)", results.ms("x11", "BM_replaceTextWithResponse_median"),
              "44 ms of fixed pauses + 5 ms", 49.0)

    # Trigger to paste, the whole pipeline with an instant stand-in.
    t.compare("trigger to paste, instant stand-in (median of 20)", results.ms("pipeline", "BM_triggerToPaste_median"),
              "limit 60 ms (34 ms are fixed pauses)", 60.0)
    t.compare("trigger to paste, instant stand-in (worst of 20)", results.ms("pipeline", "BM_triggerToPaste_max"),
              "limit 60 ms", 60.0)

    # Chat request: our own work per call, beside the network round trip it sits in.
    own, why = results.ms("ai", "BM_chatCallOwnWork_median")
    trip, _ = results.ms("pipeline", "BM_triggerToPaste_median")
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
            t.compare(f"getSmartContext, {label} ({which})", results.counter("context", name, counter),
                      "one 60 Hz frame, 16.7 ms", frame)

    # Image enhancement against a plain copy of the same bytes.
    for noise, label in ((0, "screenshot"), (1, "noise")):
        copy = results.ms("capture", f"BM_PlainCopy/noise:{noise}")
        t.compare(f"enhanceImageForBetterOCR 500×350, {label}",
                  results.ms("capture", f"BM_EnhanceImageForBetterOCR/noise:{noise}"),
                  f"4 × plain copy ({fmt_ms(copy[0])})", (copy[0] * 4 if copy[0] else None, copy[1]))

    # Recognition against the tesseract command-line tool on the same image.
    tool, tool_why = results.ms("capture", "BM_TesseractCli/omp_limit_1:1")
    ours = results.ms("capture", "BM_StageOneRecognition")
    t.compare("stage-1 recognition 500×350, OMP_THREAD_LIMIT=1", ours,
              f"0.6 × tesseract CLI ({fmt_ms(tool)})", (tool * 0.6 if tool else None, tool_why))
    same, _ = results.counter("capture", "BM_TesseractCli/omp_limit_1:1", "same_words")
    words, _ = results.counter("capture", "BM_StageOneRecognition", "words")
    if same is not None:
        t.add("  words read, ours and the tool's", f"{words:.0f} words", "the tool's words",
              "same words" if same == 1 else "DIFFERENT words")
    tool_free, tool_free_why = results.ms("capture", "BM_TesseractCli/omp_limit_1:0")
    t.compare("stage-1 recognition, OMP_THREAD_LIMIT unset",
              results.ms("capture", "BM_StageOneRecognitionNoThreadLimit"),
              f"0.6 × tesseract CLI unset ({fmt_ms(tool_free)})",
              (tool_free * 0.6 if tool_free else None, tool_free_why))
    for benchmark, label in (("BM_RegionCapture", "region capture on the X server"),
                             ("BM_FullScreenCaptureAndScale", "full-screen capture + scale to 800×600")):
        value, why = results.ms("capture", benchmark)
        run, _ = results.entry("capture", benchmark)
        t.add(label, fmt_ms(value) if value is not None else "not measured", (run or {}).get("label", "-"),
              why or "no limit set")

    # The application itself: memory once switched on, and CPU while nobody types.
    app = results.load("app")
    if app is None:
        t.add("resident memory, monitoring on", "not measured", "-", "the app run failed")
    else:
        t.add("resident memory after start, signed in, monitoring on", f"{app['rss_monitoring_kb'] / 1024:.1f} MiB",
              "-", "no limit set")
        t.add("resident memory after one reply", f"{app['rss_after_reply_kb'] / 1024:.1f} MiB", "-", "no limit set")
        cpu_ms = app["idle_cpu_ms"]
        t.add(f"CPU over {app['idle_seconds']:.0f} idle seconds, monitoring on", f"{cpu_ms:.0f} ms",
              f"target: none measurable (clock tick {app['tick_ms']:.0f} ms)",
              "ok" if cpu_ms < app["tick_ms"] * 1.5 else f"MISSED ({cpu_ms / app['idle_seconds'] / 10:.2f} % of a core)")
        t.add("  thread wake-ups in those seconds", f"{app['idle_wakeups']}", "-", "context switches, all threads")
    t.show()


if __name__ == "__main__":
    main()

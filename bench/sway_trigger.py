#!/usr/bin/python3
"""Trigger to reply on sway through the toolkits' IBus modules: Vireot beside the route's floor.

Runs inside the session of tests/sway/swaysession. First the demo's scenario as it is
(tests/sway/demo_scenario.py: the real Vireot of a tests/e2e/build-app build, signed in, switched
on, one reply). Then RUNS pairs, interleaved in the same session: run 1 with Vireot's engine
(its keyboard monitor, the chat request to the loopback stand-in, its checks and the replacement),
run 2 with the floor engine (bench/ibus_floor_engine: the same deletion and commit as soon as the
trigger's last key comes, nothing between), and so on, the daemon's global engine switched
between runs. Each run opens a fresh GTK 3 field on its IBus module, types the request with the
standard-keymap keyboard and measures from the moment the trigger's last key is sent to the
moment the field shows the reply (the field's own time of the change).

  sway_trigger.py --app BUILD_DIR --keyboard SWAY_KEYBOARD --floor IBUS_FLOOR_ENGINE
                  [--runs N] [--report FILE]

Prints the median and the 90th percentile of each engine and their ratio (and writes them to FILE
as JSON). Exit status 0 when every run placed the reply, 1 with the reason otherwise.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tests" / "sway"))
import demo_scenario  # noqa: E402  the sway demo this builds on
from demo_scenario import Failure, ibus_fields, say, scenario, wait_until  # noqa: E402

# Where Vireot's time goes: the moment each of these lines reaches the driver after the trigger's
# last key (Vireot's activity log and its engine's debug stream).
STAGES = (("keyword detected", "Keyword '"), ("asking the chat service", "Generating AI response"),
          ("chat answered", "AI response generated"), ("replacement sent", "replacing the request"))
FLOOR = "bench-floor"  # not Vireot's own engines' prefix
DONE = "✅ Input method text replacement completed"


def p90(samples):
    return statistics.quantiles(samples, n=10, method="inclusive")[8]


class TriggerBench(demo_scenario.SwayScenario):
    def __init__(self, app, keyboard_program, floor_program, runs, report):
        super().__init__(app, None, keyboard_program)
        self.floor_program = floor_program
        self.runs = runs
        self.report = report
        self.log = None
        self.stamps = []  # (monotonic time, line) of Vireot's two streams, as they arrive
        self.stages = {name: [] for name, _ in STAGES}

    def start_vireot(self):
        self.log = super().start_vireot()
        for reader in (self.log, self.engine_log):
            reader.echo = self.stamped(reader.echo)
        return self.log

    def serve(self, handler, port):
        if handler is not scenario.chat_server.Handler:
            return super().serve(handler, port)
        # The chat stand-in in a process of its own, as a real service is and as the KWin
        # benchmark runs it: inside this driver its threads would share Python's lock with the
        # driver's own (the field's and the logs' readers).
        process, output = self.start_process(
            "chat", [sys.executable, scenario.chat_server.__file__, "--port", str(port)])
        output.wait_for("PORT ", 30)
        return process

    def stamped(self, echo):
        def record(line):
            self.stamps.append((time.monotonic(), line))
            if echo:
                echo(line)
        return record

    def stage_times(self, start):
        for name, text in STAGES:
            when = next((moment for moment, line in list(self.stamps) if moment >= start and text in line), None)
            if when is not None:
                self.stages[name].append((when - start) * 1000)

    def run(self):
        super().run()
        for field in self.fields:
            field.stop()
        self.fields.clear()
        vireot_engine = demo_scenario.global_engine()
        floor = ibus_fields.Child("floor", [self.floor_program, FLOOR, scenario.KEYWORD, scenario.REPLY])
        try:
            floor.wait_for("ready", 30)
            samples = {"vireot": [], "floor": []}
            say(f"{self.runs} runs each, interleaved: {vireot_engine} and the floor engine {FLOOR}")
            for index in range(2 * self.runs):
                kind = "vireot" if index % 2 == 0 else "floor"
                samples[kind].append(self.measure(kind, vireot_engine if kind == "vireot" else FLOOR, floor))
            self.write(samples)
        finally:
            floor.stop()
            # Vireot's engine in use again as the scenario left it, for Vireot to give back at its end.
            demo_scenario.set_global_engine(vireot_engine)

    def measure(self, kind, engine, floor):
        demo_scenario.set_global_engine(engine)
        wait_until(lambda: demo_scenario.global_engine() == engine, 30, f"the daemon to use {engine}", interval=0.05)
        if kind == "vireot":
            field = self.open_field()
        else:
            mark = floor.mark()
            field = demo_scenario.QuietField("gtk3 field", ibus_fields.field_command("gtk3", None),
                                             demo_scenario.session_env())
            self.fields.append(field)
            field.wait_for("focus", 90)
            floor.wait_for("focus in", 60, mark)
            time.sleep(0.2)  # as open_field lets the window's focus news settle
        try:
            request = scenario.TYPED[:-1]
            self.keyboard.type(request)
            wait_until(lambda: field.text() == request, 30, f"the {kind} run's field to hold {request!r}")
            mark = self.log.count()
            start = time.monotonic()
            self.keyboard.type(scenario.TYPED[-1])
            wait_until(lambda: field.text() == scenario.REPLY, 30,
                       f"the {kind} run's field to hold the reply (it holds {field.text()!r})")
            _, changed = field.text_and_time()
            if kind == "vireot":
                self.log.wait_for(DONE, 30, mark)
                self.stage_times(start)
            elif self.log.find(lambda line: "Keyword" in line, mark):
                raise Failure("Vireot saw the floor run's keys")
            return (changed - start) * 1000
        finally:
            field.stop()
            self.fields.remove(field)

    def write(self, samples):
        vireot, floor = samples["vireot"], samples["floor"]
        figures = {"runs": len(vireot),
                   "vireot_median_ms": statistics.median(vireot), "vireot_p90_ms": p90(vireot),
                   "floor_median_ms": statistics.median(floor), "floor_p90_ms": p90(floor),
                   "vireot_samples_ms": vireot, "floor_samples_ms": floor}
        figures["median_ratio"] = figures["vireot_median_ms"] / figures["floor_median_ms"]
        figures["p90_ratio"] = figures["vireot_p90_ms"] / figures["floor_p90_ms"]
        figures["vireot_stage_medians_ms"] = {name: statistics.median(times)
                                              for name, times in self.stages.items() if times}
        say(f"trigger key to reply in the field over {len(vireot)} runs each: "
            f"Vireot median {figures['vireot_median_ms']:.1f} ms, p90 {figures['vireot_p90_ms']:.1f} ms; "
            f"floor engine median {figures['floor_median_ms']:.1f} ms, p90 {figures['floor_p90_ms']:.1f} ms; "
            f"{figures['median_ratio']:.2f}× the floor (median), {figures['p90_ratio']:.2f}× (p90)")
        say("Vireot's stages after the trigger's last key (medians, as its lines reach the driver): "
            + ", ".join(f"{name} {value:.1f} ms" for name, value in figures["vireot_stage_medians_ms"].items()))
        if self.report:
            Path(self.report).write_text(json.dumps(figures, indent=2))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="a build directory made by tests/e2e/build-app")
    parser.add_argument("--keyboard", required=True, help="tests/sway/sway_keyboard, built")
    parser.add_argument("--floor", required=True, help="bench/ibus_floor_engine, built")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--report", help="the JSON file for the figures")
    args = parser.parse_args()
    if not os.environ.get("WAYLAND_DISPLAY") or not os.environ.get("SWAYSOCK"):
        sys.exit("sway_trigger.py: WAYLAND_DISPLAY or SWAYSOCK is not set (run it with tests/sway/swaysession run)")
    bench = TriggerBench(args.app, args.keyboard, args.floor, args.runs, args.report)
    return scenario.run_desktop_demo(bench, "sway_trigger.py")


if __name__ == "__main__":
    sys.exit(main())

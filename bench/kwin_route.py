#!/usr/bin/python3
"""Trigger to reply on KWin's own input-method route: Vireot's engine beside the floor of the
same route, run by run in turn.

Runs inside the session of tests/kde/kwinsession, whose KWin started bench/bench_kwin_route as
its input method. For each run a fresh GTK 3 field of another application (no input method
module set) takes the keyboard, "thanks for the update vireot" is typed into it through KWin's
fake input, and the time from the field showing the whole trigger to it showing the reply is
taken from the field's own reports (one clock, no typing tool in between). Runs alternate: Vireot's
engine answers the odd ones (its checks, the chat request to the stand-in on 127.0.0.1, the
prompt, the committer), the floor the even ones (the reply put in as soon as the typed text ends
with the trigger, through the same input method calls). One run of each comes first, uncounted.
Prints the medians and 90th percentiles and their ratios, and writes them to FILE as JSON.

  kwin_route.py --type KDE_TYPE [--runs N] [--report FILE]
"""

import argparse
import json
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "kde"))
from kde_test import (REPLY, TYPED, Failure, Field, InputMethod, Keyboard, chat_service, field_command,  # noqa: E402
                      plain_env, say, wait_until)

MODES = ("vireot", "floor")
DONE = {"vireot": "✅ Input method text replacement completed", "floor": "floor replaced"}


def shown_at(field, wanted):
    """The field's clock when it first showed `wanted` (its "text <json> <seconds>" lines)."""
    decoder = json.JSONDecoder()
    with field.lock:
        lines = list(field.lines)
    for line in lines:
        if not line.startswith("text "):
            continue
        value, end = decoder.raw_decode(line[len("text "):])
        if value == wanted:
            return float(line[len("text ") + end:].split()[0])
    return None


def one_run(mode, keyboard, route):
    mark = route.mark()
    route.send(f"mode {mode}")
    route.wait_for(f"mode {mode}", 30, mark)
    field = Field(f"gtk3 {mode}", field_command("gtk3", None), plain_env())
    try:
        field.wait_for("focus", 60)
        # Keys go in once KWin has activated the input method for the field and the focus tracker
        # knows the field, whichever way answers: the same start for both.
        def ready():
            state = route.state()
            return state["active"] and state["pid"] == field.process.pid and state["roleKnown"]

        wait_until(ready, 60, "the input method to serve the field and know its process", interval=0.1)
        mark = route.mark()
        keyboard.type(TYPED[:-1])
        wait_until(lambda: field.text() == TYPED[:-1], 30, "the typed text")
        pressed = time.monotonic()
        keyboard.type(TYPED[-1])
        wait_until(lambda: field.text() == REPLY, 30, f"the reply (the field holds {field.text()!r})")
        route.wait_for(DONE[mode], 30, mark)
        typed, replied = shown_at(field, TYPED), shown_at(field, REPLY)
        if typed is None:
            raise Failure("the field never showed the whole trigger")
        return (replied - typed) * 1000, (replied - pressed) * 1000
    finally:
        field.stop()


def figures(samples):
    return {"median_ms": statistics.median(samples), "p90_ms": statistics.quantiles(samples, n=10)[-1],
            "samples_ms": samples}


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--type", required=True)
    arguments.add_argument("--runs", type=int, default=50)
    arguments.add_argument("--report")
    options = arguments.parse_args()

    chat, chat_url = chat_service()
    route = InputMethod(Path(os.environ["XDG_RUNTIME_DIR"]) / "vireot-kwin-route")
    keyboard = Keyboard(options.type)
    samples = {mode: [] for mode in MODES}
    from_key = {mode: [] for mode in MODES}
    try:
        route.wait_for("ready", 60)
        route.send(f"chat {chat_url}/reply/v1/chat/completions")
        for mode in MODES:
            one_run(mode, keyboard, route)  # the first connection, the first field: not counted
        for run in range(options.runs * 2):
            mode = MODES[run % 2]
            in_field, after_key = one_run(mode, keyboard, route)
            samples[mode].append(in_field)
            from_key[mode].append(after_key)
    except Failure as failure:
        print(f"FAILED {failure}", file=sys.stderr)
        return 1
    finally:
        route.stop()
        chat.stop()
    report = {"runs": options.runs, **{mode: figures(samples[mode]) for mode in MODES},
              "from_key": {mode: figures(from_key[mode]) for mode in MODES}}
    report["ratio_median"] = report["vireot"]["median_ms"] / report["floor"]["median_ms"]
    report["ratio_p90"] = report["vireot"]["p90_ms"] / report["floor"]["p90_ms"]
    for mode in MODES:
        say(f"{mode}: the field showing the trigger to it showing the reply: median {report[mode]['median_ms']:.1f} ms, "
            f"p90 {report[mode]['p90_ms']:.1f} ms; from the key's sending: median "
            f"{report['from_key'][mode]['median_ms']:.1f} ms ({options.runs} runs)")
    say(f"Vireot over the floor: {report['ratio_median']:.2f}× at the median, {report['ratio_p90']:.2f}× at p90")
    if options.report:
        Path(options.report).write_text(json.dumps(report, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes docs/performance.md from the JSON results of the benchmark programs.

    bench_report.py RESULTS TARGET            the whole document from the results in RESULTS
    bench_report.py --update RESULTS TARGET   only the sections RESULTS has figures for; the
                                              others stay as TARGET has them
"""
import argparse
import json
import pathlib


def load(folder, name):
    path = pathlib.Path(folder) / f"{name}.json"
    if not path.exists():
        return {}, {}
    data = json.loads(path.read_text())
    # The median of the repetitions where there are any, else the single run.
    runs = {b["name"]: b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            runs[b["run_name"]] = b
    return data.get("context", {}), runs


def aggregate(folder, name, statistic):
    """The runs of one aggregate over the repetitions (median, max, ...), by run name."""
    path = pathlib.Path(folder) / f"{name}.json"
    if not path.exists():
        return {}
    data = json.loads(path.read_text())
    return {b["run_name"]: b for b in data["benchmarks"]
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == statistic}


def failed(folder, name):
    """The messages of the runs that failed, by run name: they have no figures to show."""
    path = pathlib.Path(folder) / f"{name}.json"
    if not path.exists():
        return {}
    data = json.loads(path.read_text())
    return {b.get("run_name", b["name"]): b.get("error_message", "failed")
            for b in data["benchmarks"] if b.get("error_occurred")}


def ms(run):
    factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run.get("time_unit", "ns")]
    return run["real_time"] * factor


def fmt(value, digits=2):
    return f"{value:.{digits}f}"


WHERE_IT_WENT = """Measured from outside with the process traced, the same key press took 86 to 183 ms
before, about 58 ms of it CPU time on the interface thread. Most of that was the tracing
itself and the work it slowed down: PNG encoding (a third of it zlib), Base64 and the request
body ran on the interface thread, each capture was copied once more before it was cut, and
every new 33 MB image touched fresh pages. In process and untraced the path is short, and
now it is also off the interface thread: the capture is read on the capture worker, the
whole capture is sent without a copy, and the PNG, Base64 and body are made on the job's
worker. Both workers run at a lower priority than the interface thread, so on two cores the
encoding does not hold up a frame. What remains before the first byte is the capture read
(about 2 ms through the worker at 1920x1080), the encoding (the whole path of the first
table), the X server delivering the key, and the connection to the server. At 3840x2160 most
of the time is the X server copying 33 MB and the worker filling its image; the interface
thread is free throughout but for taking the picture in (a few milliseconds). It no longer
asks the clipboard's owner whether it holds an image each time the commands' state is set,
only when the clipboard changes: that round trip waited on an X server busy copying the
capture, and was most of the remaining stall."""


def follow_section(folder):
    """The overlay keeping up with its target window: the latency of each step beside the goal."""
    _, runs = load(folder, "bench_overlay_follow")
    errors = failed(folder, "bench_overlay_follow")
    if not runs and not errors:
        return []
    slowest = aggregate(folder, "bench_overlay_follow", "max")
    lines = ["", "## Overlay following its window", "",
             "A 1280x720 test window of another process under openbox, with the overlay showing 300 "
             "boxes over it. The window manager is asked to move the window by 8 pixels, or to "
             "resize it by 8 pixels at its top-left corner, back and forth. Measured from the "
             "frame's ConfigureNotify to the overlay's own ConfigureNotify at its new place, both "
             "read on one connection of the benchmark, while the interface thread runs its event "
             "loop; every step checks that the overlay ended at the frame's place plus its own. "
             "Median: the median of the repetitions' medians; max: the slowest step of all.",
             "Goal: at most 16 ms, one frame at 60 Hz.",
             "Reproduce: `scripts/with-x11.sh build/default/bench/bench_overlay_follow`.", "",
             "| change of the target | median | max | goal |", "|---|---|---|---|"]
    for case, label in (("BM_FollowMove", "move"), ("BM_FollowResize", "resize")):
        name = next((n for n in list(runs) + list(errors) if n.startswith(case + "/")), None)
        if name is None:
            continue
        if name in errors:
            lines.append(f"| {label} | failed: {errors[name]} | | 16 ms |")
            continue
        run = runs[name]
        top = slowest.get(name, run)  # a single run is its own slowest
        lines.append(f"| {label} | {fmt(run['median_ms'])} ms | {fmt(top['max_ms'])} ms | 16 ms |")
    return lines


def watch_section(folder):
    """Watching a window: the compare once the area is still, and a still window's CPU cost."""
    _, runs = load(folder, "bench_watch")
    errors = failed(folder, "bench_watch")
    if not runs and not errors:
        return []
    lines = ["", "## Watching a window", "",
             "Once the watched area has been still for the settle time, the controller cuts it out "
             "of a new capture and compares it with the area it last sent. Timed: its `Captured()` "
             "with a 1922x1102 frame (Format_RGB32) and a 1920x1080 area, the area last sent "
             "differing by what the case says; every iteration checks that it asks for a job "
             "exactly when the change passes the threshold (0.2 % of the area). Median: the "
             "median of the repetitions' medians. Goal: at most 5 ms.",
             "Reproduce: `build/default/bench/bench_watch --benchmark_filter=SettleAndCompare` "
             "(no display needed).", "",
             "| area against the one last sent | changed pixels | job | median | goal |",
             "|---|---|---|---|---|"]
    for case, label, job in (("unchanged", "unchanged", "no"), ("caret", "a caret (2x20)", "no"),
                             ("line", "a new line of text (600x30)", "yes"),
                             ("everything", "everything changed", "yes")):
        prefix = f"BM_SettleAndCompare/{case}/"
        name = next((n for n in list(runs) + list(errors) if n.startswith(prefix)), None)
        if name is None:
            continue
        if name in errors:
            lines.append(f"| {label} | | | failed: {errors[name]} | 5 ms |")
            continue
        run = runs[name]
        lines.append(f"| {label} | {run['changed_pixels']:,.0f} | {job} | "
                     f"{fmt(run['median_ms'])} ms | 5 ms |")

    name = next((n for n in list(runs) + list(errors) if n.startswith("BM_WatchStillWindowCpu")), None)
    if name is None:
        return lines
    lines += ["", "A still test window of another process under openbox, watched as the program "
              "watches it: DAMAGE reports on the watcher's own thread and connection, the "
              "controller with a settle time of 400 ms, the event loop running. Before the still "
              "period one drawing (600x30) must go the whole way, from the report through a real "
              "capture to a job. Then the process's CPU time (user + system, all threads) over "
              "10 s of stillness, as a share of one core; median and highest of five repetitions. "
              "Goal: at most 1 %.",
              "Reproduce: `QUILLMERE_X11_SCREEN=3840x2160x24 scripts/with-x11.sh "
              "build/default/bench/bench_watch --benchmark_filter=WatchStillWindowCpu`.", ""]
    if name in errors:
        lines.append(f"Failed: {errors[name]}")
        return lines
    run = runs[name]
    top = aggregate(folder, "bench_watch", "max").get(name, run)
    lines += ["| window | CPU, median | CPU, highest | reports, captures, jobs while still | goal |",
              "|---|---|---|---|---|",
              f"| {run.get('label', '').replace(' window', '')} | {fmt(run['cpu_percent'], 3)} % "
              f"({fmt(run['cpu_ms'], 1)} ms in 10 s) | {fmt(top['cpu_percent'], 3)} % | "
              f"{top['reports_while_still']:.0f}, {top['captures_while_still']:.0f}, "
              f"{top['jobs_while_still']:.0f} | 1 % |"]
    return lines


def settings_dialog_section(folder):
    """Opening the settings dialog with its search for local model servers beside it turned off."""
    _, runs = load(folder, "bench_settings_dialog")
    without = runs.get("BM_OpenSettingsDialog/search:0/iterations:200/manual_time")
    with_search = runs.get("BM_OpenSettingsDialog/search:1/iterations:200/manual_time")
    search = runs.get("BM_SearchNothingListening")
    if not (without and with_search):
        return []
    lines = ["", "## Opening the settings dialog", "",
             "Reproduce: `build/default/bench/bench_settings_dialog` (`QT_QPA_PLATFORM=offscreen`; "
             "nothing listening on ports 1234, 11434, 8080, 8000, 1337, 5000).",
             "From `show()` until the dialog has painted, with the search for model servers on "
             "this computer and with the search turned off. Goal: the search adds at most 5 ms.", "",
             "| search off | search on | added | goal |", "|---|---|---|---|",
             f"| {fmt(ms(without))} ms | {fmt(ms(with_search))} ms | "
             f"{fmt(ms(with_search) - ms(without))} ms | 5 ms |"]
    if search:
        lines += ["", f"The search itself, on its worker with every port closed: "
                      f"{fmt(ms(search), 3)} ms."]
    return lines


def history_section(folder):
    """The history on a file of 100,000 entries: a page of search results, and one write."""
    _, runs = load(folder, "bench_history")
    errors = failed(folder, "bench_history")
    if not runs and not errors:
        return []
    first = next((r for r in runs.values() if 'entries' in r), {})
    lines = ["", "## History", "",
             f"A history.db of {first.get('entries', 100000):,.0f} entries "
             f"({first.get('file_mb', 0):,.0f} MB, written in one transaction in "
             f"{first.get('build_s', 0):,.0f} s), each with a Japanese text and an English "
             "translation of a few hundred characters drawn from everyday words, the common ones "
             "far more often than the rare; the rare words are in 20 entries each. A search "
             "returns the newest 50 hits with their first lines and thumbnails, as the history "
             "window asks. Median of the repetitions. Goal: at most 20 ms.",
             "Reproduce: `build/default/bench/bench_history` (`QT_QPA_PLATFORM=offscreen`).", "",
             "| search | words | hits | median | goal |", "|---|---|---|---|---|"]
    cases = (("common_ja", "common Japanese word"), ("common_en", "common English word"),
             ("rare_ja", "rare Japanese word"), ("rare_en", "rare English word"),
             ("two_chars_common", "two-character word, common"),
             ("two_chars_rare", "two-character word, rare"), ("one_char", "one character"),
             ("two_words", "two words, both required"),
             ("common_and_rare", "a common and a rare two-character word"))
    for case, label in cases:
        name = f"BM_Search/{case}"
        if name in errors:
            lines.append(f"| {label} | | | failed: {errors[name]} | 20 ms |")
        elif name in runs:
            run = runs[name]
            lines.append(f"| {label} | {run.get('label', '')} | {run['hits']:.0f} | "
                         f"{fmt(ms(run))} ms | 20 ms |")
    listing = runs.get("BM_List")
    if listing:
        lines.append(f"| the list without a search | | 50 | {fmt(ms(listing))} ms | 20 ms |")
    lines += ["", "Adding one entry as the writer's thread does, on the full file: the thumbnail "
              "made from the image sent (a screenshot-like picture scaled to 320 pixels, PNG at "
              "zlib level 1), the host taken from the URL, the row and both indexes written in one "
              "transaction. The oldest entries go a hundredth of the limit at a time; each mean is "
              "over twice that many adds, so it carries their share. Goal: at most 5 ms.", "",
              "| image sent | thumbnail | thumbnail alone | whole write | goal |",
              "|---|---|---|---|---|"]
    for width, label in ((0, "none"), (1920, "1920x1080"), (3840, "3840x2160")):
        write = next((r for n, r in runs.items()
                      if n == f"BM_Write/{width}" or n.startswith(f"BM_Write/{width}/")), None)
        if not write:
            continue
        alone = runs.get(f"BM_Thumbnail/{width}")
        lines.append(f"| {label} | {write['thumbnail_kb']:.0f} KB | "
                     f"{fmt(ms(alone)) + ' ms' if alone else '-'} | {fmt(ms(write))} ms | 5 ms |")
    delete = next((r for n, r in runs.items() if n.startswith("BM_Delete")), None)
    if delete:
        lines += ["", "Deleting one entry the user chose, on the full file, on the writer's "
                  "thread: the row, both full-text indexes merged into one segment each so that "
                  "none of its trigrams stays, the file rewritten (VACUUM) and the log truncated. "
                  "It takes time in proportion to the whole history; trims beyond the limit do "
                  "not pay it.", "",
                  "| entries | file | one deletion |", "|---|---|---|",
                  f"| {first.get('entries', 100000):,.0f} | {delete.get('file_mb', 0):,.0f} MB | "
                  f"{fmt(ms(delete))} ms |"]
    waiting = next((r for n, r in runs.items() if n.startswith("BM_WaitingMemory")), None)
    if waiting:
        lines += ["", "What waits while another program keeps history.db locked: 200 jobs end, "
                  "each with its own 3840x2160 capture (32 MB), while the writer waits for the "
                  "lock. The thumbnail is made before an entry is queued and at most 100 wait.",
                  "", "| jobs | waiting | given up | resident memory added |", "|---|---|---|---|",
                  f"| 200 | {waiting['waiting']:.0f} | {waiting['lost']:.0f} | "
                  f"{waiting['rss_growth_mb']:.0f} MB |"]
    return lines


def sections(text):
    """The document split at its second-level headings: the part before them, then
    (heading, text) in order."""
    head, parts, current = [], [], None
    for line in text.rstrip("\n").split("\n"):
        if line.startswith("## "):
            current = [line]
            parts.append((line, current))
        elif current is None:
            head.append(line)
        else:
            current.append(line)
    strip = lambda lines: "\n".join(lines).strip("\n")
    return strip(head), [(title, strip(body)) for title, body in parts]


def update(old, new, measured_machine):
    """old with the sections new has replaced; sections old lacks go to the end."""
    old_head, old_parts = sections(old)
    new_head, new_parts = sections(new)
    replacements = dict(new_parts)
    merged = [(title, replacements.pop(title, body)) for title, body in old_parts]
    merged += [(title, body) for title, body in new_parts if title in replacements]
    # The machine line belongs to the run of the first table; without it the old one stays.
    head = new_head if measured_machine else old_head
    return "\n\n".join([head] + [body for _, body in merged]) + "\n"


def main(folder, target, keep_others=False):
    lines = ["# Performance", "",
             "Generated by `scripts/bench-report.sh` from the programs in `bench/`; every figure "
             "stands beside its floor or its alternative, measured in the same run on the same "
             "machine. Times are wall-clock medians of five repetitions.", ""]

    context, runs = load(folder, "bench_request")
    if runs:
        lines += [f"Machine: {context.get('num_cpus', '?')} CPUs at "
                  f"{context.get('mhz_per_cpu', '?')} MHz, run on {context.get('date', '?')}.", ""]
        lines += ["## From a captured image to request bytes", "",
                  "Reproduce: `build/default/bench/bench_request` (`QT_QPA_PLATFORM=offscreen`).",
                  "Goal: PNG within 40 times a copy of the pixels and at most 10 % of the raw size "
                  "for screenshots; the whole path within 1.3 times the PNG stage.", "",
                  "| image | copy of the pixels (floor) | PNG, shipped settings | × copy | % of raw "
                  "| whole path (PNG + Base64 + body) | × PNG |",
                  "|---|---|---|---|---|---|---|"]
        kinds = ["ui_1920x1080", "ui_3840x2160", "photo_1920x1080"]
        for i, kind in enumerate(kinds):
            copy = runs.get(f"BM_CopyPixels/{i}")
            png = runs.get(f"BM_Png/{i}/1/32")
            whole = runs.get(f"BM_WholePath/{i}")
            if not (copy and png and whole):
                continue
            lines.append(f"| {kind} | {fmt(ms(copy))} ms | {fmt(ms(png))} ms | "
                         f"{fmt(ms(png) / ms(copy), 1)} | {fmt(png['percent_of_raw'], 1)} | "
                         f"{fmt(ms(whole))} ms | {fmt(ms(whole) / ms(png))} |")
        lines += ["", "PNG alternatives (zlib level, row filter), same run:", "",
                  "| image | level | filter | time | × copy | % of raw |", "|---|---|---|---|---|---|"]
        names = {8: "none", 32: "up", 40: "none+up (per row)"}
        for i, kind in enumerate(kinds):
            copy = runs.get(f"BM_CopyPixels/{i}")
            for level in (1, 2, 3, 6):
                for flt in (8, 32, 40):
                    png = runs.get(f"BM_Png/{i}/{level}/{flt}")
                    if png and copy:
                        mark = " (shipped)" if (level, flt) == (1, 32) else ""
                        lines.append(f"| {kind} | {level} | {names[flt]}{mark} | {fmt(ms(png))} ms | "
                                     f"{fmt(ms(png) / ms(copy), 1)} | {fmt(png['percent_of_raw'], 1)} |")
        whole_size, limited = runs.get("BM_ImageLimit/0"), runs.get("BM_ImageLimit/1920")
        if whole_size and limited:
            lines += ["", "An image size limit (setting ImageMaxSide) on a ui_3840x2160 capture, "
                      "same run: the request body and the time from the capture to the body, "
                      "scaling included.", "",
                      "| limit | image sent | request body | × unlimited | time |",
                      "|---|---|---|---|---|"]
            for label, run in (("none (0)", whole_size), ("1920 px", limited)):
                lines.append(f"| {label} | {int(run['sent_width'])}x{int(run['sent_height'])} | "
                             f"{run['body_bytes'] / 1024:,.0f} KB | "
                             f"{fmt(run['body_bytes'] / whole_size['body_bytes'])} | "
                             f"{fmt(ms(run))} ms |")
        pane = next((r for n, r in runs.items() if n.startswith("BM_PaneAppend")), None)
        if pane:
            lines += ["", "## Streamed text into a pane", "",
                      "20,000 pieces appended through the batching path. Goal: the last thousand "
                      "pieces no slower than 1.2 times the first thousand.", "",
                      "| first 1,000 pieces | last 1,000 pieces | ratio | all 20,000 |",
                      "|---|---|---|---|",
                      f"| {fmt(pane['first_1000_ms'])} ms | {fmt(pane['last_1000_ms'])} ms | "
                      f"{fmt(pane['last_over_first'])} | {fmt(ms(pane))} ms |"]

    _, runs = load(folder, "bench_chat")
    if runs:
        body, copy = runs.get("BM_RequestBody"), runs.get("BM_PlainCopy")
        lines += ["", "## Chat client", "", "Reproduce: `build/default/bench/bench_chat`.", ""]
        if body and copy:
            lines += ["| request body with a 4 MB Base64 image | plain copy of those bytes (floor) | × copy |",
                      "|---|---|---|",
                      f"| {fmt(ms(body))} ms | {fmt(ms(copy))} ms | {fmt(ms(body) / ms(copy), 1)} |", ""]
        path, bare, scan = runs.get("BM_StreamPath"), runs.get("BM_BareJsonParse"), runs.get("BM_NewlineScan")
        if path and bare:
            lines += ["Streaming: 20,000 chunks of about 270 bytes a line (Japanese included) in "
                      "network reads of 1,500 bytes. Goal: the whole path within 1.5 times a bare "
                      "JSON parse of the same lines.", "",
                      "| whole path (reads → lines → JSON → text) | bare JSON parse (floor) | × parse "
                      "| lines per second | newline scan alone |", "|---|---|---|---|---|",
                      f"| {fmt(ms(path))} ms | {fmt(ms(bare))} ms | {fmt(ms(path) / ms(bare))} | "
                      f"{path['lines_per_second']:,.0f} | {fmt(ms(scan)) if scan else '-'} ms |"]

    _, runs = load(folder, "bench_connection")
    if runs:
        def https(keep, endpoint_file):
            return runs.get(f"BM_HttpsRequest/keep_alive:{keep}/endpoint_ca_file:{endpoint_file}/real_time")
        lines += ["", "## Kept-alive connections", "",
                  "Reproduce: `build/default/bench/bench_connection`.", "",
                  "One chat request over HTTPS on 127.0.0.1 with a short answer, after a first one: "
                  "on the connection the first left open, against a new connection (TCP and TLS "
                  "handshake, the TLS session resumed) as a server that closes after each answer "
                  "forces. A new connection makes OpenSSL read the whole trust bundle again.", "",
                  "| trust | kept-alive connection | new connection | × |", "|---|---|---|---|"]
        for label, endpoint_file in (("the endpoint's CA file, added to the system bundle", 1),
                                     ("SSL_CERT_FILE naming the test authority alone", 0)):
            kept, new = https(1, endpoint_file), https(0, endpoint_file)
            if kept and new:
                lines.append(f"| {label} | {fmt(ms(kept))} ms | {fmt(ms(new))} ms | "
                             f"{fmt(ms(new) / ms(kept), 0)} |")

    _, runs = load(folder, "bench_overlay")
    if runs:
        lines += ["", "## Block overlay", "", "Reproduce: `build/default/bench/bench_overlay` "
                  "(`QT_QPA_PLATFORM=offscreen`).", "",
                  "| benchmark | time | blocks | measuring passes | passes per block |",
                  "|---|---|---|---|---|"]
        for name, run in runs.items():
            lines.append(f"| {name} | {fmt(ms(run))} ms | {int(run.get('blocks', 0))} | "
                         f"{int(run.get('measuring_passes', 0))} | {fmt(run.get('passes_per_block', 0))} |")

    _, runs = load(folder, "bench_capture")
    if runs:
        lines += ["", "## Window capture", "", "Reproduce: `scripts/with-x11.sh build/default/bench/bench_capture`.",
                  "A 1920x1080 window under Xvfb. Goal: a capture within 1.5 times a bare "
                  "GetImage of the same window.", "",
                  "| benchmark | time | × bare GetImage |", "|---|---|---|"]
        bare = runs.get("BM_BareGetImage")
        for name, run in runs.items():
            ratio = fmt(ms(run) / ms(bare)) if bare else "-"
            lines.append(f"| {name} | {fmt(ms(run))} ms | {ratio} |")

    # Measured once on the code before the job pipeline and the capture worker (commit 1f8c583),
    # with the same benchmarks on the same machine; the code it measured is gone.
    before = {
        "get_models": 2013.0,
        "hotkey_1080_stall": 40.6, "hotkey_2160_stall": 256.4, "first_capture_stall": 347.1,
        "hotkey_1080_median": 18.1, "hotkey_2160_median": 249.7,
    }
    before_file = pathlib.Path(folder) / "before.json"
    if before_file.exists():
        before.update(json.loads(before_file.read_text()))

    _, stall = load(folder, "bench_ui_stall")
    _, worker = load(folder, "bench_capture_worker")
    _, hotkey = load(folder, "bench_hotkey_request")
    if stall or worker or hotkey:
        lines += ["", "## The interface thread never waits", "",
                  "The longest gap between the firings of a 5 ms timer on the interface thread "
                  "(the event loop's worst stall) while the action runs. Goal: at most 16 ms, one "
                  "frame at 60 Hz. Each figure is the median over five repetitions of the worst "
                  "gap within a repetition.",
                  "Reproduce: `QT_QPA_PLATFORM=offscreen build/default/bench/bench_ui_stall`; "
                  "`QUILLMERE_X11_SCREEN=3840x2160x24 scripts/with-x11.sh "
                  "build/default/bin/bench_hotkey_request` (and `bench/bench_capture_worker`).", "",
                  "| action | before | now |", "|---|---|---|"]

        def row(label, old, run):
            if run:
                lines.append(f"| {label} | {fmt(old, 1)} ms | {fmt(run['worst_stall_ms'], 1)} ms |")

        row("hotkey to request, 1920x1080 window", before["hotkey_1080_stall"],
            hotkey.get("BM_HotkeyToRequest/1920/1080/iterations:15/manual_time"))
        row("hotkey to request, 3840x2160 window", before["hotkey_2160_stall"],
            hotkey.get("BM_HotkeyToRequest/3840/2160/iterations:15/manual_time"))
        row("first capture after choosing a window (hotkey to request)", before["first_capture_stall"],
            hotkey.get("BM_FirstCaptureAfterChoosing/iterations:6/manual_time"))
        row("\"Get models\", server answering after 2 s", before["get_models"],
            stall.get("BM_GetModelsSlowServer/iterations:3/real_time"))
        if worker:
            lines += ["", "The capture alone, read directly on the asking thread (as before) and "
                      "through the capture worker (as now), in the same run:", "",
                      "| capture | direct: stall | direct: time | worker: stall | worker: time |",
                      "|---|---|---|---|---|"]
            for case, label in (("BM_Capture/1920", "1920x1080, window kept chosen"),
                                ("BM_FirstCaptureAfterPrepare/1920", "1920x1080, first after a choice"),
                                ("BM_Capture/3840", "3840x2160, window kept chosen"),
                                ("BM_FirstCaptureAfterPrepare/3840", "3840x2160, first after a choice")):
                direct = next((r for n, r in worker.items() if n.startswith(case + "/direct")), None)
                threaded = next((r for n, r in worker.items() if n.startswith(case + "/worker")), None)
                if direct and threaded:
                    lines.append(f"| {label} | {fmt(direct['worst_stall_ms'], 1)} ms | "
                                 f"{fmt(ms(direct), 1)} ms | {fmt(threaded['worst_stall_ms'], 1)} ms | "
                                 f"{fmt(ms(threaded), 1)} ms |")

    if hotkey:
        small = hotkey.get("BM_HotkeyToRequest/1920/1080/iterations:15/manual_time")
        large = hotkey.get("BM_HotkeyToRequest/3840/2160/iterations:15/manual_time")
        lines += ["", "## From the hotkey to the request on the wire", "",
                  "Ctrl+Shift+A typed through XTest while a test window is chosen, until the fake "
                  "server reads the request's first byte; in the program's own windows, in process. "
                  "Goal: a median of at most 50 ms at 1920x1080.", "",
                  "| window | before: median | now: median |", "|---|---|---|"]
        if small:
            lines.append(f"| 1920x1080 | {fmt(before['hotkey_1080_median'], 1)} ms | "
                         f"{fmt(small['median_ms'], 1)} ms |")
        if large:
            lines.append(f"| 3840x2160 | {fmt(before['hotkey_2160_median'], 1)} ms | "
                         f"{fmt(large['median_ms'], 1)} ms |")
        lines += ["", WHERE_IT_WENT]

    _, runs = load(folder, "bench_settings")
    if runs:
        lines += ["", "## Settings store", "", "Reproduce: `build/default/bench/bench_settings`.", "",
                  "| benchmark | time |", "|---|---|"]
        for name, run in runs.items():
            lines.append(f"| {name} | {fmt(ms(run) * 1000, 1)} µs |")

    lines += follow_section(folder)
    lines += watch_section(folder)
    lines += settings_dialog_section(folder)
    lines += history_section(folder)

    text = "\n".join(lines) + "\n"
    path = pathlib.Path(target)
    if keep_others and path.exists():
        text = update(path.read_text(), text, bool(load(folder, "bench_request")[1]))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--update", action="store_true",
                        help="rewrite only the sections the results have figures for")
    parser.add_argument("results")
    parser.add_argument("target")
    arguments = parser.parse_args()
    main(arguments.results, arguments.target, arguments.update)

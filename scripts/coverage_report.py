#!/usr/bin/env python3
"""Share of src/ lines the tests reached, per folder of the folder order.

Usage: coverage_report.py REPO BUILD [UNREACHED_FILE]

Reads every .gcno (and its .gcda) under BUILD through gcov's JSON output. A
line is reached when any object counted it; a header's lines are merged over
every object that compiled them. A template nobody instantiates has no lines
for gcov and is not counted; a line holding only a closing brace is mostly the
clean-up of an exception passing through. Folders are those of src/LAYERS, each
file going to its nearest listed ancestor.
"""

import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def folder_order(repo):
    """[(layer, [listed folders under it, in order])] from src/LAYERS."""
    layers = []
    with open(os.path.join(repo, "src", "LAYERS"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line[0] in " \t":
                layers[-1][1].append(line.strip())
            else:
                layers.append((line.strip(), []))
    return layers


def run_gcov(batch, cwd):
    out = subprocess.run(["gcov", "--stdout", "--json-format"] + batch, cwd=cwd,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
    decoder = json.JSONDecoder()
    text = out.decode("utf-8", errors="replace")
    at = 0
    found = []
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at >= len(text):
            break
        doc, at = decoder.raw_decode(text, at)
        found.append(doc)
    return found


def collect(repo, build):
    src = os.path.join(repo, "src") + os.sep
    notes = []
    for root, _, files in os.walk(build):
        notes += [os.path.join(root, f) for f in files if f.endswith(".gcno")]
    notes.sort()
    batches = [notes[i:i + 40] for i in range(0, len(notes), 40)]
    lines = {}  # path under src/ -> {line: reached}
    with ThreadPoolExecutor(max_workers=int(os.environ.get("COVERAGE_JOBS", "2"))) as pool:
        for docs in pool.map(lambda b: run_gcov(b, build), batches):
            for doc in docs:
                base = doc.get("current_working_directory", build)
                for entry in doc.get("files", []):
                    path = os.path.normpath(os.path.join(base, entry["file"]))
                    if not path.startswith(src):
                        continue
                    per_line = lines.setdefault(path[len(src):], {})
                    for line in entry["lines"]:
                        n = line["line_number"]
                        per_line[n] = per_line.get(n, False) or line["count"] > 0
    return lines


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    repo, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    layers = folder_order(repo)
    listed = [layer for layer, _ in layers] + [f for _, subs in layers for f in subs]
    lines = collect(repo, build)

    def home(path):
        parts = os.path.dirname(path).split("/")
        for k in range(len(parts), 0, -1):
            if "/".join(parts[:k]) in listed:
                return "/".join(parts[:k])
        return "(unlisted)"

    tally = {}
    for path, per_line in lines.items():
        t = tally.setdefault(home(path), [0, 0])
        t[0] += len(per_line)
        t[1] += sum(per_line.values())

    def row(name, total, reached):
        share = f"{100.0 * reached / total:5.1f}%" if total else "    -"
        print(f"{name:<32} {total:>7} {reached:>7}  {share}")

    print(f"{'folder':<32} {'lines':>7} {'reached':>7}  share")
    for layer, subs in layers:
        if not subs:
            row(layer, *tally.get(layer, [0, 0]))
            continue
        own = tally.get(layer, [0, 0]) if layer not in subs else [0, 0]
        parts = [tally.get(f, [0, 0]) for f in subs] + [own]
        row(layer, sum(p[0] for p in parts), sum(p[1] for p in parts))
        if own[0]:
            row(f"  {layer} (files of its own)", *own)
        for f in subs:
            row(f"  {f}", *tally.get(f, [0, 0]))
    if "(unlisted)" in tally:
        row("(unlisted)", *tally["(unlisted)"])
    row("total", sum(t[0] for t in tally.values()), sum(t[1] for t in tally.values()))

    if len(sys.argv) == 4:
        rank = {f: i for i, f in enumerate(f for layer, subs in layers for f in [layer] + subs)}
        with open(sys.argv[3], "w", encoding="utf-8") as out:
            for path in sorted(lines, key=lambda p: (rank.get(home(p), len(rank)), p)):
                missed = sorted(n for n, hit in lines[path].items() if not hit)
                if not missed:
                    continue
                source = open(os.path.join(repo, "src", path), encoding="utf-8", errors="replace").read().splitlines()
                out.write(f"src/{path}: {len(missed)} of {len(lines[path])} lines unreached\n")
                for n in missed:
                    text = source[n - 1].rstrip() if n <= len(source) else ""
                    out.write(f"{n:>6}  {text}\n")
        print(f"Unreached lines: {sys.argv[3]}")


if __name__ == "__main__":
    main()

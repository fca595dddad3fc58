#!/usr/bin/env python3
"""The benchmark tables of README.md, written from bench/results/.

    bench_tables.py [--readme README.md] [--results bench/results] [--variant VARIANT] [--check]
    bench_tables.py --print NAME [--results DIR] [--variant VARIANT]

Each table of the README's benchmark section stands between the markers
    <!-- begin bench-table NAME -->
    <!-- end bench-table NAME -->
and is written again from bench/results/FILE.csv (FILE-VARIANT.csv with
--variant, e.g. quick), as TABLES below says: which file, which of its rows
and which columns under which headings. A table whose file is not there is
left as it is (and said so). --check changes nothing and exits with status 1
when a table would change; --print writes one table to stdout.
"""
import argparse
import csv
import math
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def threads_are(count):
    return lambda row: row.get("threads") == str(count)


def threads_above(count):
    return lambda row: row.get("threads", "") != "" and int(float(row["threads"])) > count


def everything(row):
    return True


def cut(value):
    return "none" if value in ("", "None", "inf", "Inf") else value


# NAME: (results file, which rows, [(heading, column or function of the row)]).
TABLES = {
    "rips": ("rips", threads_are(1), [
        ("case", "case"), ("dim", "dim"), ("cut-off", lambda r: cut(r.get("cut", ""))), ("kvel", "kvel_s"),
        ("ripser", "ripser_s"), ("GUDHI", "gudhi_s"), ("kvel/ripser time", "kvel_ripser_time"),
        ("kvel MB", "kvel_mb"), ("ripser MB", "ripser_mb"), ("GUDHI MB", "gudhi_mb"),
        ("kvel/ripser memory", "kvel_ripser_memory")]),
    "rips-threads": ("rips", threads_above(1), [
        ("case", "case"), ("dim", "dim"), ("cut-off", lambda r: cut(r.get("cut", ""))), ("threads", "threads"),
        ("kvel/ripser time", "kvel_ripser_time"), ("speed-up", "speedup"), ("kvel MB", "kvel_mb"),
        ("ripser MB", "ripser_mb")]),
    "rips-collapse": ("rips_collapse", everything, [
        ("case", "case"), ("dim", "dim"), ("threads", "threads"), ("kvel", "kvel_s"), ("ripser", "ripser_s"),
        ("kvel/ripser time", "kvel_ripser_time"), ("kvel MB", "kvel_mb"), ("ripser MB", "ripser_mb"),
        ("kvel/ripser memory", "kvel_ripser_memory")]),
    "rips-field": ("rips_field", everything, [
        ("case", "case"), ("dim", "dim"), ("cut-off", lambda r: cut(r.get("cut", ""))), ("p", "p"),
        ("kvel s", "kvel_s"), ("ripserr s", "ripserr_s"), ("GUDHI s", "gudhi_s"),
        ("kvel/ripserr", "kvel_ripserr_time"), ("kvel Z/2 s", "kvel_z2_s"), ("Z/p / Z/2", "zp_z2_time"),
        ("kvel MB", "kvel_mb"), ("ripserr MB", "ripserr_mb"), ("GUDHI MB", "gudhi_mb")]),
    "sparse-rips": ("sparse_rips", everything, [
        ("case", "case"), ("tool", "tool"), ("seconds", "seconds"), ("time ratio", "time_ratio"),
        ("peak MB", "peak_mb"), ("memory ratio", "memory_ratio"), ("bound", "bound")]),
    "witness": ("witness", threads_are(1), [
        ("cloud", "cloud"), ("points", "n"), ("kvel s", "kvel_s"), ("kvel MB", "kvel_mb"), ("GUDHI s", "gudhi_s"),
        ("GUDHI MB", "gudhi_mb"), ("GUDHI/kvel", "gudhi_kvel_time")]),
    "witness-threads": ("witness", threads_above(1), [
        ("cloud", "cloud"), ("points", "n"), ("threads", "threads"), ("kvel s", "kvel_s"),
        ("speed-up", "speedup"), ("GUDHI/kvel", "gudhi_kvel_time")]),
    "witness-landmarks": ("witness_landmarks", everything, [
        ("landmarks", "landmarks"), ("threads", "threads"), ("before s", "before_s"), ("after s", "after_s"),
        ("after/before", "after_before_time"), ("before MB", "before_mb"), ("after MB", "after_mb"),
        ("GUDHI s", "gudhi_s"), ("after/GUDHI", "after_gudhi_time"), ("rows", "rows")]),
    "filtration": ("filtration", everything, [
        ("case", "case"), ("kvel s", "kvel_s"), ("GUDHI s", "gudhi_s"), ("kvel MB", "kvel_mb"),
        ("GUDHI MB", "gudhi_mb"), ("time ratio", "time_ratio"), ("memory ratio", "memory_ratio")]),
    "filtration-written": ("filtration_written", everything, [
        ("case", "case"), ("simplices", "simplices"), ("kvel completion s", "kvel_completion_s"),
        ("kvel persistence s", "kvel_ph_s"), ("GUDHI insert s", "gudhi_insert_s"),
        ("GUDHI persistence s", "gudhi_persistence_s"), ("persistence ratio", "ph_ratio"),
        ("total ratio", "all_ratio"), ("kvel MB", "kvel_mb"), ("GUDHI MB", "gudhi_mb")]),
    "many-clouds": ("many_clouds", everything, [
        ("plan", "plan"), ("seconds", "seconds"), ("speed-up", "speedup"), ("peak MB", "peak_mb"),
        ("MB above the session", "above_session_mb"), ("workers MB", "workers_mb")]),
    "networks": ("networks", everything, [
        ("case", "case"), ("tool", "tool"), ("seconds", lambda r: r.get("seconds") or r.get("status", "")),
        ("peak MB", "peak_mb"), ("time ratio", "time_ratio"), ("MB ratio", "memory_ratio"),
        ("agreement", "agreement")]),
    "representatives": ("representatives", everything, [
        ("case", "case"), ("dim", "dim"), ("cut-off", lambda r: cut(r.get("cut", ""))), ("bars", "bars"),
        ("barcode s", "barcode_s"), ("with cycles s", "cycles_s"), ("ratio", "cycles_ratio"),
        ("barcode MB", "barcode_mb"), ("with cycles MB", "cycles_mb"), ("TDA s", "tda_s"), ("TDA MB", "tda_mb")]),
    "alpha": ("alpha", everything, [
        ("input", "input"), ("kvel s", "kvel_s"), ("kvel MiB", "kvel_mb"), ("GUDHI s", "gudhi_s"),
        ("GUDHI MiB", "gudhi_mb"), ("TDA s", "tda_s"), ("TDA MiB", "tda_mb"), ("time ratio", "time_ratio"),
        ("memory ratio", "memory_ratio"), ("agree", "agree")]),
    "cubical": ("cubical", everything, [
        ("input", "input"), ("construction", "construction"), ("kvel 1 thread s", "kvel_1_s"),
        ("kvel threads", "threads"), ("kvel many s", "kvel_many_s"), ("kvel MiB", "kvel_1_mb"), ("peer", "peer"),
        ("peer s", "peer_s"), ("peer MiB", "peer_mb"), ("time ratio", "time_ratio_1"),
        ("memory ratio", "memory_ratio_1"), ("agree", "agree")]),
    "diagram-distances": ("diagram_distances", everything, [
        ("diagrams", "diagrams"), ("points", "points"), ("tool", "tool"),
        ("seconds", lambda r: r.get("seconds") or r.get("status", "")), ("kvel/peer time", "kvel_peer_time"),
        ("MB", "mb"), ("value", "value"), ("value check", "check")]),
    "diagram-matrix": ("diagram_matrix", everything, [
        ("diagrams", "diagrams"), ("tool", "tool"), ("threads", "threads"),
        ("seconds", lambda r: r.get("seconds") or r.get("status", "")), ("peak MB", "peak_mb"),
        ("vs GUDHI", "vs_gudhi"), ("values", "values")]),
    "wasserstein-exact": ("wasserstein_exact", everything, [
        ("points", "points"), ("kind", "kind"), ("order", "order"), ("kvel exact s", "kvel_exact_s"),
        ("kvel exact MB", "kvel_exact_mb"), ("POT s", "pot_s"), ("POT MB", "pot_mb"), ("kvel 1% s", "kvel_approx_s"),
        ("POT/kvel", "pot_kvel_time"), ("notes", "notes")]),
    "vectorisation": ("vectorisation", everything, [
        ("diagram", "diagram"), ("bars", "bars"), ("computation", "computation"), ("kvel s", "kvel"),
        ("TDA s", "TDA"), ("TDA/kvel", "TDA/kvel"), ("max difference", "max difference")]),
    "distance-scale": ("distance_scale", everything, [
        ("case", "case"), ("this tree s", "this_s"), ("earlier s", "other_s"), ("ratio", "ratio")]),
}

BEGIN = re.compile(r"^<!-- begin bench-table ([A-Za-z0-9_-]+) -->\s*$")


def figure(text):
    """A number with three significant digits (whole numbers from 100 up);
    anything else as it is."""
    try:
        x = float(text)
    except (TypeError, ValueError):
        return text or "-"
    if not math.isfinite(x):
        return text
    if x == int(x) and abs(x) < 1e15 and "." not in text and "e" not in text.lower():
        return "%d" % x
    if abs(x) >= 100:
        return "%.0f" % x
    return "%.3g" % x


def read_rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def results_file(results, name, variant):
    return os.path.join(results, name + ("-" + variant if variant else "") + ".csv")


def table(name, results, variant=""):
    """The markdown lines of table NAME, or None when its file is absent."""
    source, keep, columns = TABLES[name]
    path = results_file(results, source, variant)
    if not os.path.exists(path):
        return None
    lines = ["| " + " | ".join(heading for heading, _ in columns) + " |",
             "| " + " | ".join("---" for _ in columns) + " |"]
    for row in read_rows(path):
        if not keep(row):
            continue
        cells = [column(row) if callable(column) else row.get(column, "") for _, column in columns]
        lines.append("| " + " | ".join(figure(c).replace("|", "/") for c in cells) + " |")
    return lines


def rewrite(text, results, variant, report):
    """The README with every marked table written again from its file."""
    out = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        out.append(line)
        match = BEGIN.match(line)
        i += 1
        if not match:
            continue
        name = match.group(1)
        end = "<!-- end bench-table %s -->" % name
        try:
            stop = lines.index(end, i)
        except ValueError:
            raise SystemExit("README.md: %s has no %s after it" % (line, end))
        if name not in TABLES:
            raise SystemExit("README.md: no table %s in tools/bench_tables.py (known: %s)"
                             % (name, ", ".join(sorted(TABLES))))
        made = table(name, results, variant)
        if made is None:
            report.append("%s: kept (no %s)" % (name, os.path.relpath(results_file(results, TABLES[name][0], variant))))
            out.extend(lines[i:stop])
        else:
            report.append("%s: from %s" % (name, os.path.relpath(results_file(results, TABLES[name][0], variant))))
            out.extend([""] + made + [""])
        out.append(end)
        i = stop + 1
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", default=os.path.join(ROOT, "README.md"))
    parser.add_argument("--results", default=os.path.join(ROOT, "bench", "results"))
    parser.add_argument("--variant", default="", help="read NAME-VARIANT.csv, e.g. quick")
    parser.add_argument("--check", action="store_true", help="change nothing; fail when a table would change")
    parser.add_argument("--print", dest="show", metavar="NAME", help="write table NAME to stdout")
    options = parser.parse_args()
    if options.show:
        if options.show not in TABLES:
            raise SystemExit("no table %s (known: %s)" % (options.show, ", ".join(sorted(TABLES))))
        made = table(options.show, options.results, options.variant)
        if made is None:
            raise SystemExit("no %s" % results_file(options.results, TABLES[options.show][0], options.variant))
        print("\n".join(made))
        return 0
    with open(options.readme) as f:
        text = f.read()
    report = []
    new = rewrite(text, options.results, options.variant, report)
    for line in report:
        print(line)
    if options.check:
        if new != text:
            print("%s: its benchmark tables differ from bench/results" % options.readme)
            return 1
        return 0
    if new != text:
        with open(options.readme, "w") as f:
            f.write(new)
        print("%s written" % options.readme)
    return 0


if __name__ == "__main__":
    sys.exit(main())

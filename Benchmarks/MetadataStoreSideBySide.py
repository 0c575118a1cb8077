#!/usr/bin/env python3
"""The state document benchmark side by side with python3's json module, in one run on one file.

Runs MetadataStoreBenchmark, which leaves its full-cache document where this script asks, then times
json.loads + json.dumps(sort_keys=True, separators=(",", ":")) on those very bytes in this process,
and prints both with the ratios the state document is held to. On a busy machine the processor
times (python's process time, the benchmark's CPU time) compare the work itself; writes that wait for
the disk are compared by wall time.

    python3 Benchmarks/MetadataStoreSideBySide.py [build folder, default "build"]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 15


def ours(binary, document, results):
    environment = dict(os.environ, CORVANTA_BENCHMARK_STATE_DOCUMENT=document)
    subprocess.run(
        [binary, "--benchmark_filter=^BM_(MetadataStore|StateDocument|WriteAndFsync)",
         "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
         f"--benchmark_out={results}", "--benchmark_out_format=json"],
        env=environment, check=True)
    with open(results, encoding="utf-8") as file:
        report = json.load(file)
    medians = {}
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[entry["time_unit"]]
            medians[entry["run_name"].split("/")[0]] = (entry["real_time"] * scale, entry["cpu_time"] * scale, entry)
    return medians


def python_peer(document):
    with open(document, "rb") as file:
        data = file.read()
    figures = {"wall": ([], []), "cpu": ([], [])}
    for _ in range(ROUNDS):
        start, start_cpu = time.perf_counter(), time.process_time()
        value = json.loads(data)
        middle, middle_cpu = time.perf_counter(), time.process_time()
        json.dumps(value, sort_keys=True, separators=(",", ":"))
        end, end_cpu = time.perf_counter(), time.process_time()
        figures["wall"][0].append((middle - start) * 1e3)
        figures["wall"][1].append((end - middle) * 1e3)
        figures["cpu"][0].append((middle_cpu - start_cpu) * 1e3)
        figures["cpu"][1].append((end_cpu - middle_cpu) * 1e3)
    result = {}
    for clock, (loads, dumps) in figures.items():
        totals = [a + b for a, b in zip(loads, dumps)]
        result[clock] = (statistics.median(loads), statistics.median(dumps), statistics.median(totals))
    return result, len(data)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    binary = os.path.join(build, "Benchmarks", "MetadataStoreBenchmark")
    with tempfile.TemporaryDirectory(prefix="corvanta-state-bench-") as folder:
        document = os.path.join(folder, "state.json")
        medians = ours(binary, document, os.path.join(folder, "ours.json"))
        python, size = python_peer(document)

    def figure(name, clock):
        if name not in medians:
            return float("nan")
        return medians[name][0] if clock == "wall" else medians[name][1]

    print()
    print(f"state document: {size / 1e6:.2f} MB, python {sys.version.split()[0]}, medians in ms")
    print(f"  {'':<40} {'wall':>8} {'cpu':>8}")
    for index, label in enumerate(["python json.loads", "python json.dumps(sort_keys=True)", "python loads + dumps"]):
        print(f"  {label:<40} {python['wall'][index]:8.2f} {python['cpu'][index]:8.2f}")
    for name, (wall, cpu, _) in sorted(medians.items()):
        print(f"  {name:<40} {wall:8.2f} {cpu:8.2f}")
    print()
    for clock in ("wall", "cpu"):
        total = python[clock][2]
        decode_encode = figure("BM_StateDocumentDecodeEncode", clock)
        load_write = figure("BM_MetadataStoreLoadThenWrite", clock)
        print(f"  python loads+dumps / our decode+encode ({clock}) {total / decode_encode:6.2f}x  (goal >= 2)")
        print(f"  python loads+dumps / our load+write ({clock})    {total / load_write:6.2f}x")
    update = figure("BM_MetadataStoreUpdateAndWrite", "wall")
    raw_write = figure("BM_WriteAndFsyncSameBytes", "wall")
    print(f"  our update-and-write / write+fsync (wall)     {update / raw_write:6.2f}x  (goal <= 3)")
    listing = figure("BM_MetadataStoreUpdateListingAndWrite", "wall")
    print(f"  our listing update / write+fsync (wall)       {listing / raw_write:6.2f}x")
    load = medians.get("BM_MetadataStoreLoad")
    if load and "peakToDocument" in load[2]:
        print(f"  peak heap while loading / document           {load[2]['peakToDocument']:6.2f}x  (goal <= 3)")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The state document benchmark side by side with python3's json module, in one run on one file.

Runs MetadataStoreBenchmark, which leaves its full-cache document where this script asks, then times
json.loads + json.dumps(sort_keys=True, separators=(",", ":")) on those very bytes in this process,
and prints both with the ratios the state document is held to.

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
            medians[entry["run_name"].split("/")[0]] = (entry["real_time"] * scale, entry)
    return medians


def python_peer(document):
    with open(document, "rb") as file:
        data = file.read()
    loads, dumps = [], []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        value = json.loads(data)
        middle = time.perf_counter()
        json.dumps(value, sort_keys=True, separators=(",", ":"))
        end = time.perf_counter()
        loads.append((middle - start) * 1e3)
        dumps.append((end - middle) * 1e3)
    totals = [a + b for a, b in zip(loads, dumps)]
    return statistics.median(loads), statistics.median(dumps), statistics.median(totals), len(data)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    binary = os.path.join(build, "Benchmarks", "MetadataStoreBenchmark")
    with tempfile.TemporaryDirectory(prefix="corvanta-state-bench-") as folder:
        document = os.path.join(folder, "state.json")
        medians = ours(binary, document, os.path.join(folder, "ours.json"))
        loads, dumps, total, size = python_peer(document)

    def figure(name):
        return medians[name][0] if name in medians else float("nan")

    print()
    print(f"state document: {size / 1e6:.2f} MB, python {sys.version.split()[0]}, medians in ms")
    print(f"  python json.loads                        {loads:8.2f}")
    print(f"  python json.dumps(sort_keys=True)        {dumps:8.2f}")
    print(f"  python loads + dumps                     {total:8.2f}")
    for name, (milliseconds, _) in sorted(medians.items()):
        print(f"  {name:<40} {milliseconds:8.2f}")
    decode_encode = figure("BM_StateDocumentDecodeEncode")
    load_write = figure("BM_MetadataStoreLoadThenWrite")
    update = figure("BM_MetadataStoreUpdateAndWrite")
    raw_write = figure("BM_WriteAndFsyncSameBytes")
    print()
    print(f"  python loads+dumps / our decode+encode   {total / decode_encode:8.2f}x  (goal >= 2)")
    print(f"  python loads+dumps / our load+write      {total / load_write:8.2f}x")
    print(f"  our update-and-write / write+fsync       {update / raw_write:8.2f}x  (goal <= 3)")
    load = medians.get("BM_MetadataStoreLoad")
    if load and "peakToDocument" in load[1]:
        print(f"  peak memory while loading / document     {load[1]['peakToDocument']:8.2f}x  (goal <= 3)")


if __name__ == "__main__":
    main()

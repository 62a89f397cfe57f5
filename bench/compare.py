#!/usr/bin/env python3
"""Prints the goals of two scale runs (bench/scale.sh, BENCH_JSON) side by side as a Markdown table: the older
build's measure, the newer one's, the goal and whether the newer one meets it.

    bench/compare.py BEFORE.json AFTER.json
"""
import json
import sys


def goals(path):
    with open(path) as f:
        return {g["goal"]: g for g in json.load(f)["goals"]}


def shown(goal):
    if goal is None or goal["measured"] is None:
        return "-"
    unit = f" {goal['unit']}" if goal["unit"] else ""
    return f"{goal['measured']:g}{unit}"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    before, after = goals(sys.argv[1]), goals(sys.argv[2])
    print("| Goal | Before | After | Limit | |")
    print("|---|---|---|---|---|")
    for name, goal in after.items():
        verdict = "not run" if goal["met"] is None else "met" if goal["met"] else (
            f"missed by {100 * (goal['measured'] / goal['limit'] - 1):.0f} %")
        unit = f" {goal['unit']}" if goal["unit"] else ""
        print(f"| {name} | {shown(before.get(name))} | {shown(goal)} | <= {goal['limit']:g}{unit} | {verdict} |")


if __name__ == "__main__":
    main()

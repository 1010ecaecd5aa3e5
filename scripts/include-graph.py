#!/usr/bin/env python3
"""Prints the include graph between the folders of src/ and fails on a cycle
or on an include against the direction of the dependencies:
app -> ui -> (protocol, serial, platform); cli -> (protocol, serial, network,
platform); serial, network -> (protocol, platform); protocol and platform -> nothing. Inside ui the
toolkit knows no other ui folder, the form only the toolkit's form types, and
the texts no toolkit.

  scripts/include-graph.py [SRC]    edges (from -> to: includes), every cycle and
                                    every include against the direction; exit 1 on either
"""
import os, re, sys
from collections import defaultdict

if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
    print(__doc__.strip())
    sys.exit(0)
root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
if not os.path.isdir(root):
    sys.exit(f"include-graph: {root} is no folder; give the src/ folder of a checkout")
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
edges = defaultdict(int)
wrong = []

def allowed(here, header):
    there = os.path.dirname(header)
    top = there.split("/")[0]
    if here in ("protocol", "platform"):
        return False
    if here in ("serial", "network"):
        return top in ("protocol", "platform")
    if here == "cli":
        return top in ("protocol", "serial", "network", "platform")
    if here == "app":
        return top != "cli"
    if here == "ui/toolkit":
        return top == "platform"
    if here == "ui/form":
        return header == "ui/toolkit/form_types.h" or top == "protocol"
    if here == "ui/texts":
        return top in ("protocol", "platform")
    if here.startswith("ui/"):
        return top not in ("app", "cli")
    return True

for folder, _, files in os.walk(root):
    here = os.path.relpath(folder, root)
    for name in files:
        if not name.endswith((".h", ".cpp")):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for line in f:
                m = include.match(line)
                if not m or "/" not in m.group(1):
                    continue
                there = os.path.dirname(m.group(1))
                if there != here and os.path.isdir(os.path.join(root, there)):
                    edges[(here, there)] += 1
                    if not allowed(here, m.group(1)):
                        wrong.append(f"{os.path.join(here, name)} includes {m.group(1)}")

nodes = sorted({a for a, _ in edges} | {b for _, b in edges})
graph = defaultdict(list)
for (a, b), n in sorted(edges.items()):
    graph[a].append(b)
    print(f"{a} -> {b}: {n}")

# Tarjan's strongly connected components: each with more than one folder is a cycle.
index, low, on, stack, sccs, counter = {}, {}, set(), [], [], [0]
def visit(v):
    index[v] = low[v] = counter[0]; counter[0] += 1
    stack.append(v); on.add(v)
    for w in graph[v]:
        if w not in index:
            visit(w); low[v] = min(low[v], low[w])
        elif w in on:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        scc = []
        while True:
            w = stack.pop(); on.discard(w); scc.append(w)
            if w == v: break
        if len(scc) > 1: sccs.append(sorted(scc))
sys.setrecursionlimit(10000)
for v in nodes:
    if v not in index: visit(v)
for scc in sccs:
    print("cycle among: " + ", ".join(scc))
for w in wrong:
    print("against the direction: " + w)
print(f"{len(nodes)} folders, {len(edges)} edges, {len(sccs)} cycle(s), {len(wrong)} include(s) against the direction")
sys.exit(1 if sccs or wrong else 0)

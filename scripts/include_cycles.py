#!/usr/bin/env python3
"""Fails when a quoted include does not name its header by its path from the top of the tree, or
when the includes among the files under the given folders form a cycle, between files or between
the folders that hold them (link/ and link/os/ must not lean on each other, nor engine/ and its
hosts). Which target may include which header the build itself decides (cmake/HxTargets.cmake).

Usage: include_cycles.py [--map] [FOLDER...]   (default: every folder of the tree but packaging/)
It prints only what is wrong; --map also lists which folder includes which, with an example.
packaging/ holds what integrators build against an unpacked kit, which includes its header as
the kit lays it out; generated headers live in the build tree and are not followed."""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FOLDERS = ["bench", "engine", "formats", "link", "platform", "res", "sim", "station", "tests",
           "tracescope", "ui"]
# Made by the build from a template beside them.
GENERATED = {"res/hx_version.h"}


def sources(folders):
    for folder in folders:
        for base, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(base, name), ROOT)


def resolve(target):
    """The include's file from the top of the tree, or None when it names none."""
    if target != os.path.normpath(target) or target.startswith((".", "/")):
        return None
    path = os.path.join(ROOT, target)
    return target if os.path.isfile(path) else None


def find_cycle(graph):
    """A list of nodes forming a cycle, or None."""
    state = {}
    for start in sorted(graph):
        if start in state:
            continue
        stack = [(start, iter(sorted(graph[start])))]
        path = [start]
        state[start] = "open"
        while stack:
            node, edges = stack[-1]
            nxt = next(edges, None)
            if nxt is None:
                state[node] = "done"
                stack.pop()
                path.pop()
            elif state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            elif nxt not in state:
                state[nxt] = "open"
                stack.append((nxt, iter(sorted(graph.get(nxt, ())))))
                path.append(nxt)
    return None


def main(folders, show_map):
    files = list(sources(folders))
    known = set(files)
    graph = {f: set() for f in files}
    folder_graph = {}
    edges_between = {}
    failed = False
    for f in files:
        with open(os.path.join(ROOT, f), encoding="utf-8") as handle:
            text = handle.read()
        for target in INCLUDE.findall(text):
            if target in GENERATED:
                continue
            to = resolve(target)
            if to is None:
                print(f'{f}: "{target}" is not a header\'s path from the top of the tree')
                failed = True
                continue
            if to not in known:
                continue
            graph[f].add(to)
            a, b = os.path.dirname(f), os.path.dirname(to)
            folder_graph.setdefault(a, set())
            folder_graph.setdefault(b, set())
            if a != b:
                folder_graph[a].add(b)
                edges_between.setdefault((a, b), f + " -> " + to)
    cycle = find_cycle(graph)
    if cycle:
        print("include cycle between files: " + " -> ".join(cycle))
        failed = True
    cycle = find_cycle(folder_graph)
    if cycle:
        print("include cycle between folders: " + " -> ".join(cycle))
        for a, b in zip(cycle, cycle[1:]):
            print("  " + edges_between[(a, b)])
        failed = True
    if show_map:
        for a in sorted(folder_graph):
            for b in sorted(folder_graph[a]):
                print(f"{a} -> {b}  (e.g. {edges_between[(a, b)]})")
    return 1 if failed else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    show_map = "--map" in args
    folders = [a for a in args if a != "--map"]
    sys.exit(main(folders or FOLDERS, show_map))

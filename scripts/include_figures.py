#!/usr/bin/env python3
"""Figures of the include structure of the production code (src/, cli/, sim/).

    scripts/include_figures.py [ROOT]

Counts the files, the levels of the file graph (longest chain of quoted includes), the includes
that run against the arrows between folders, and the circles (folders and files). Quoted includes
resolve in the including file's folder first, then by name anywhere else in the production code.
"""
import os
import re
import sys
from collections import defaultdict

# Which folders a folder may include from: app -> ui -> form -> protocol, link; discovery stands on
# protocol and link, commission on discovery, protocol and link, and cli on those and commission;
# sim on protocol and link only.
ALLOWED = {
    "src/protocol": set(),
    "src/link": set(),
    "src/discovery": {"src/protocol", "src/link"},
    "src/commission": {"src/discovery", "src/protocol", "src/link"},
    "src/form": {"src/protocol", "src/link"},
    "src/ui": {"src/form", "src/protocol", "src/link"},
    "src/app": {"src/ui", "src/form", "src/protocol", "src/link"},
    "cli": {"src/commission", "src/discovery", "src/protocol", "src/link"},
    "sim": {"src/protocol", "src/link"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# The window's control names ("edt21", "se1", "SpinEdit7", "rb1", "btn2", "Button32", "Edit5").
CONTROL = re.compile(r'"(?:edt|se|SpinEdit|rb|btn|Button|Edit)\d+"')
# Folders that speak to devices and must not know the window.
WINDOWLESS = ("src/protocol", "src/link", "src/discovery", "src/commission", "cli", "sim")


def sources(root):
    for folder in ALLOWED:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for name in sorted(os.listdir(top)):
            if name.endswith((".h", ".cpp")):
                yield folder, name


def graph(root):
    files = list(sources(root))
    by_name = defaultdict(list)
    for folder, name in files:
        by_name[name].append(folder)
    edges = defaultdict(set)
    for folder, name in files:
        with open(os.path.join(root, folder, name), encoding="utf-8") as f:
            text = f.read()
        for header in INCLUDE.findall(text):
            places = by_name.get(header, [])
            if not places:
                continue  # generated or outside the production code
            target = folder if folder in places else places[0]
            edges[(folder, name)].add((target, header))
    return files, edges


def levels(files, edges):
    depth = {}

    def walk(node, stack):
        if node in depth:
            return depth[node]
        if node in stack:
            return 0  # a circle; counted apart
        stack.add(node)
        depth[node] = 1 + max((walk(n, stack) for n in edges.get(node, ())), default=0)
        stack.discard(node)
        return depth[node]

    return max((walk(f, set()) for f in files), default=0)


def circles(nodes, edges):
    """Strongly connected components of more than one node, or with a self edge."""
    index, low, on, stack, found, counter = {}, {}, set(), [], [], [0]

    def strong(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                strong(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1 or v in edges.get(v, ()):
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in nodes:
        if v not in index:
            strong(v)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    files, edges = graph(root)
    folder_edges = defaultdict(set)
    against = []
    for (folder, name), targets in edges.items():
        for target, header in targets:
            if target != folder:
                folder_edges[folder].add(target)
                if target not in ALLOWED[folder]:
                    against.append(f"{folder}/{name} -> {target}/{header}")
    folders = sorted({f for f, _ in files})
    print(f"files: {len(files)}")
    for folder in folders:
        count = sum(1 for f, _ in files if f == folder)
        uses = ", ".join(sorted(folder_edges.get(folder, ()))) or "-"
        print(f"  {folder}: {count} files, includes from {uses}")
    print(f"levels (longest include chain, files): {levels(files, edges)}")
    print(f"levels (folders): {levels(folders, folder_edges)}")
    print(f"includes running against the arrows: {len(against)}")
    for line in sorted(against):
        print(f"  {line}")
    folder_circles = circles(folders, folder_edges)
    file_circles = circles(files, edges)
    named = 0
    for folder, name in files:
        if folder in WINDOWLESS:
            with open(os.path.join(root, folder, name), encoding="utf-8") as f:
                named += len(CONTROL.findall(f.read()))
    print(f"control names quoted in {', '.join(WINDOWLESS)}: {named}")
    print(f"circles: {len(folder_circles)} between folders, {len(file_circles)} between files")
    for part in folder_circles:
        print("  " + " <-> ".join(part))
    for part in file_circles:
        print("  " + " <-> ".join(f"{a}/{b}" for a, b in part))
    return 0


if __name__ == "__main__":
    sys.exit(main())

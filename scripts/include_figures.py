#!/usr/bin/env python3
"""The house rules of the include structure of the production code (src/, cli/, sim/), checked.

    scripts/include_figures.py [ROOT]

Prints the files, the levels of the file graph (longest chain of quoted includes), the includes
that run against the arrows between folders, the system and Qt headers included outside the
folders that may, the control names quoted outside src/form/controls.h, and the circles (folders
and files). Exits 1 when any of those is found, so ./test fails on it. Quoted includes resolve in
the including file's folder first, then by name anywhere else in the production code.
"""
import os
import re
import sys
from collections import defaultdict

# Which folders a folder may include from. The arrows run one way: app -> ui or win32 -> form ->
# commission -> discovery -> protocol, link -> platform; protocol and link know nothing of each
# other. cli stands on commission and below, sim on protocol and link; neither on form or a window.
BELOW_DISCOVERY = {"src/protocol", "src/link", "src/platform"}
ALLOWED = {
    "src/platform": set(),
    "src/protocol": {"src/platform"},
    "src/link": {"src/platform"},
    "src/discovery": BELOW_DISCOVERY,
    "src/commission": {"src/discovery"} | BELOW_DISCOVERY,
    "src/form": {"src/commission", "src/discovery"} | BELOW_DISCOVERY,
    "src/ui": {"src/form", "src/commission", "src/discovery"} | BELOW_DISCOVERY,
    "src/win32": {"src/form", "src/commission", "src/discovery"} | BELOW_DISCOVERY,
    "src/app": {"src/ui"},
    "cli": {"src/commission", "src/discovery"} | BELOW_DISCOVERY,
    "sim": {"src/protocol", "src/link", "src/platform"},
}
# A system's own headers belong to the platform twins (NAME_posix.cpp, NAME_win32.cpp), to the
# names both systems' sockets share (socket_system.h, the platform's own) and to the Win32 window;
# the C++ library's headers are everyone's.
SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s*<((?:windows|winsock2|ws2tcpip|iphlpapi|mswsock|shellapi|commctrl|commdlg|'
    r'netioapi|ifaddrs|unistd|fcntl|poll|signal|iconv|netdb|pthread|termios|dlfcn)\.h|'
    r'(?:sys|netinet|arpa|net|linux)/[^>]+)>',
    re.M)
SYSTEM_ALLOWED = re.compile(r"^(src/platform/([a-z0-9_]+_(posix|win32)\.cpp|[a-z0-9_]+_system\.h)|src/win32/.*)$")
# Qt belongs to the Qt window.
QT_HEADER = re.compile(r'^\s*#\s*include\s*<Q[A-Za-z]+>', re.M)
QT_ALLOWED = ("src/ui",)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# The window's control names ("edt21", "se1", "SpinEdit7", "rb1", "btn2", "Button32", "Edit5"):
# written once, as the constants of src/form/controls.h.
CONTROL = re.compile(r'"(?:edt|se|SpinEdit|rb|btn|Button|Edit|pgc|ts)\d+"')
CONTROL_HOME = "src/form/controls.h"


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
    system, qt, named = [], [], []
    for folder, name in files:
        path = f"{folder}/{name}"
        with open(os.path.join(root, folder, name), encoding="utf-8") as f:
            text = f.read()
        if not SYSTEM_ALLOWED.match(path):
            system += [f"{path}: <{h}>" for h in SYSTEM_HEADER.findall(text)]
        if folder not in QT_ALLOWED and QT_HEADER.search(text):
            qt.append(path)
        if path != CONTROL_HOME:
            code = re.sub(r"//[^\n]*", "", text)  # a comment may name a control
            named += [f"{path}: {c}" for c in sorted(set(CONTROL.findall(code)))]
    print(f"system headers outside the platform twins and the Win32 window: {len(system)}")
    for line in system:
        print(f"  {line}")
    print(f"Qt headers outside {', '.join(QT_ALLOWED)}: {len(qt)}")
    for line in qt:
        print(f"  {line}")
    print(f"control names quoted outside {CONTROL_HOME}: {len(named)}")
    for line in named[:20]:
        print(f"  {line}")
    if len(named) > 20:
        print(f"  ... and {len(named) - 20} more")
    folder_circles = circles(folders, folder_edges)
    file_circles = circles(files, edges)
    print(f"circles: {len(folder_circles)} between folders, {len(file_circles)} between files")
    for part in folder_circles:
        print("  " + " <-> ".join(part))
    for part in file_circles:
        print("  " + " <-> ".join(f"{a}/{b}" for a, b in part))
    broken = against or system or qt or named or folder_circles or file_circles
    print("include check: " + ("FAILED" if broken else "passed"))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())

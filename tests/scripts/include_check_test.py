#!/usr/bin/env python3
"""The include check against small trees that break one rule each: it must fail on each, naming the
file, and pass the tree that keeps them."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "include_figures.py")

# A tree that keeps every rule: form on discovery, discovery on link, link on platform, a twin with
# its system header, the control names in their one header.
GOOD = {
    "src/platform/udp_socket.h": "#pragma once\n",
    "src/platform/udp_socket_posix.cpp": '#include <sys/socket.h>\n#include "udp_socket.h"\n',
    "src/link/udp_link.h": '#include "udp_socket.h"\n',
    "src/discovery/device_discovery.h": '#include "udp_link.h"\n',
    "src/form/controls.h": 'inline constexpr const char* kRead = "btn2";\n',
    "src/form/device_finder.h": '#include "device_discovery.h"\n#include "controls.h"\n',
    "src/ui/main_window.cpp": '#include <QWidget>\n#include "device_finder.h"\n',
    "cli/run.cpp": '#include "device_discovery.h"\n',
    "sim/main.cpp": '#include "udp_link.h"\n',
}

# name, files changed or added, the text the failure must name
BROKEN = [
    ("the link includes the window's logic", {"src/link/udp_link.h": '#include "device_finder.h"\n'},
     "src/link/udp_link.h -> src/form/device_finder.h"),
    ("the command line includes the form", {"cli/run.cpp": '#include "controls.h"\n'},
     "cli/run.cpp -> src/form/controls.h"),
    ("the simulator includes discovery", {"sim/main.cpp": '#include "device_discovery.h"\n'},
     "sim/main.cpp -> src/discovery/device_discovery.h"),
    ("protocol and link know nothing of each other",
     {"src/protocol/frame.h": '#include "udp_link.h"\n'}, "src/protocol/frame.h -> src/link/udp_link.h"),
    ("a system header outside the platform twins",
     {"src/discovery/device_discovery.cpp": "#include <sys/socket.h>\n"},
     "src/discovery/device_discovery.cpp: <sys/socket.h>"),
    ("a system header in a platform file that is no twin",
     {"src/platform/udp_socket.cpp": "#include <windows.h>\n"}, "src/platform/udp_socket.cpp: <windows.h>"),
    ("Qt outside the Qt window", {"src/form/frame_log.cpp": "#include <QString>\n"}, "src/form/frame_log.cpp"),
    ("a control name quoted outside its header",
     {"src/form/layout.cpp": 'const char* name = "edt21";  // "edt22" in a comment is fine\n'},
     'src/form/layout.cpp: "edt21"'),
    ("a circle between files",
     {"src/link/a.h": '#include "b.h"\n', "src/link/b.h": '#include "a.h"\n'}, "src/link/a.h <-> src/link/b.h"),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = []
    code, out = run(GOOD)
    if code != 0:
        failures.append(f"the good tree failed:\n{out}")
    if "includes running against the arrows: 0" not in out or "include check: passed" not in out:
        failures.append(f"the good tree's figures are off:\n{out}")
    for name, change, named in BROKEN:
        code, out = run({**GOOD, **change})
        if code != 1 or named not in out or "include check: FAILED" not in out:
            failures.append(f"{name}: exit {code}, expected 1 naming '{named}':\n{out}")
        if '"edt22"' in out:
            failures.append(f"{name}: a control name in a comment was read as code")
    for line in failures:
        print(line)
    print(f"{len(BROKEN) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the start's scripts hold the start and sign-in pages and none of the signed-in pages: the scripts that
the start page's shell names (preloaded, or imported by its inline script) must hold the sign-in page's heading,
and none of them the collection wizard's status text, which another script of the build must hold.
  start-script.py WEB_BUILD_DIR
"""
import re
import sys
from pathlib import Path

SIGN_IN_PAGE = "Happy to see you"
SIGNED_IN_PAGES = "Checking Collection settings.."

root = Path(sys.argv[1])
shell = (root / "index.html").read_text(encoding="utf-8")
named = sorted(set(re.findall(r'(?:href=|import\()"/(_app/[^"]+\.js)"', shell)))
scripts = {str(path.relative_to(root)): path.read_text(encoding="utf-8") for path in (root / "_app").rglob("*.js")}
start = {name: scripts[name] for name in named if name in scripts}
rest = {name: text for name, text in scripts.items() if name not in start}

problems = []
if len(start) != len(named) or not start:
    problems.append(f"the shell names scripts the build does not have: {named}")
if not any(SIGN_IN_PAGE in text for text in start.values()):
    problems.append(f"no start script holds the sign-in page ({SIGN_IN_PAGE!r})")
problems += [f"the start script {name} holds the signed-in pages" for name, text in start.items() if SIGNED_IN_PAGES in text]
if not any(SIGNED_IN_PAGES in text for text in rest.values()):
    problems.append(f"no other script holds the signed-in pages ({SIGNED_IN_PAGES!r})")

for problem in problems:
    print(problem)
print(f"start scripts: {', '.join(start) or 'none'} ({sum(len(t) for t in start.values()) // 1024} KiB); "
      f"other scripts: {', '.join(rest) or 'none'}")
sys.exit(1 if problems else 0)

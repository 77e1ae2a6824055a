#!/usr/bin/env python3
"""Writes the two vector logos of src/assets (CRLF line ends, UTF-8 without BOM)."""
import pathlib
import sys

JAVASCRIPT_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <title>JS</title>
  <rect x="0" y="0" width="32" height="32" rx="3" fill="#f5d63d"/>
  <!-- J: a stem with a hook to the left -->
  <path d="M15 13v9.2c0 2.9-1.5 4.3-4 4.3-1.6 0-2.7-.7-3.4-1.8" fill="none" stroke="#22201c" stroke-width="2.8" stroke-linecap="round"/>
  <!-- S: two arcs meeting at the middle -->
  <path d="M27.2 15.2c-.7-1.4-1.9-2.2-3.5-2.2-2 0-3.3 1.1-3.3 2.7 0 3.8 7.3 2.3 7.3 6.4 0 1.9-1.6 3.4-4 3.4-1.9 0-3.3-.9-4.1-2.4" fill="none" stroke="#22201c" stroke-width="2.8" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
"""

KORVANE_LOGO_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="206" height="231" viewBox="0 0 206 231">
  <title>Korvane</title>
  <defs>
    <linearGradient id="face" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#2979ff"/>
      <stop offset="1" stop-color="#1a3fb0"/>
    </linearGradient>
    <linearGradient id="edge" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#9cc4ff"/>
      <stop offset="1" stop-color="#0d2a80"/>
    </linearGradient>
  </defs>
  <!-- a pointy-top hexagon: the outer rim, then the face -->
  <polygon points="103,3 203,60.5 203,170.5 103,228 3,170.5 3,60.5" fill="url(#edge)"/>
  <polygon points="103,17 191,67.5 191,163.5 103,214 15,163.5 15,67.5" fill="url(#face)"/>
  <!-- a stylised K: the stem and two arms, with a small green node where they meet -->
  <path d="M72 62v107" stroke="#e8f0ff" stroke-width="20" stroke-linecap="round"/>
  <path d="M138 62l-52 54 54 53" fill="none" stroke="#e8f0ff" stroke-width="20" stroke-linecap="round" stroke-linejoin="round"/>
  <circle cx="86" cy="116" r="9" fill="#00e5a0"/>
</svg>
"""


def write(path: pathlib.Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.replace("\n", "\r\n").encode("utf-8"))


def main() -> None:
    assets = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src/assets")
    write(assets / "javascript.svg", JAVASCRIPT_SVG)
    write(assets / "korvane-logo.svg", KORVANE_LOGO_SVG)


if __name__ == "__main__":
    main()

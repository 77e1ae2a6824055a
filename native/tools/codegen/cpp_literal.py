"""C++ source text written by the Python build-time generators (the bridge's scripts, the
permission tables). include/korvane/codegen/cpp_literal.h writes the same literals for the C++ ones.
Python 3 standard library only."""


def _escaped(data):
    out = []
    for b in data:
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= b < 0x7F and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def cpp_string_literal(data, line_break=None):
    """A C++ string literal of `data` (bytes, or a text, written as UTF-8): printable ASCII as is,
    '"' and '\\' escaped, every other byte and '?' (against trigraphs) as a three-digit octal
    escape, which, unlike \\x, cannot swallow a following digit.

    With `line_break`, the literal ends after every LF and the next one follows that text
    (adjacent literals, which the compiler joins): a long text stays readable line by line."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    if line_break is None:
        return _escaped(data)
    lines, start = [], 0
    while (end := data.find(b"\n", start)) >= 0:
        lines.append(data[start:end + 1])
        start = end + 1
    if start < len(data) or not lines:
        lines.append(data[start:])
    return line_break.join(_escaped(line) for line in lines)

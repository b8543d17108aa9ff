"""Reads documents written by the C++ writer and answers how Python's json module writes them again.

Input: for each document, two length-prefixed blocks (the indented sorted form, then the compact sorted form),
each a decimal byte count, a line break and the UTF-8 bytes. Output: for each document, the same two forms
re-written by json.dumps, length-prefixed the same way. Both input forms must parse to the same value, with
integers and reals kept apart and the sign of zero kept; otherwise the script stops with a message.
"""
import json
import math
import sys


def blocks(data):
    at = 0
    while at < len(data):
        line_end = data.index(b"\n", at)
        size = int(data[at:line_end])
        yield data[line_end + 1:line_end + 1 + size]
        at = line_end + 1 + size


def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as file:
        parts = list(blocks(file.read()))
    out = []
    for number in range(0, len(parts), 2):
        indented = json.loads(parts[number].decode("utf-8"))
        compact = json.loads(parts[number + 1].decode("utf-8"))
        if not same(indented, compact):
            sys.exit("document %d: the two forms parse to different values" % (number // 2))
        for text in (json.dumps(indented, sort_keys=True, indent=2, ensure_ascii=False),
                     json.dumps(indented, sort_keys=True, separators=(",", ":"), ensure_ascii=False)):
            encoded = text.encode("utf-8")
            out.append(b"%d\n" % len(encoded))
            out.append(encoded)
    with open(target, "wb") as file:
        file.write(b"".join(out))


main()

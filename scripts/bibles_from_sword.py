#!/usr/bin/env python3
"""Turns an installed SWORD Bible module into the program's built-in verse table.

Usage: bibles_from_sword.py web|kjv OUT.gz      convert (reads `mod2imp <module>`)
       bibles_from_sword.py --check web|kjv OUT.gz   exit 0 when OUT.gz is a good table

The table is UTF-8, one verse a line: book index 0-65, chapter, verse, text,
tab-separated, in the usual order of the 66 books. It is written as one gzip
member named "web.tsv" or "kjv.tsv" with a zero time stamp, so the same module
always gives the same bytes.
"""
import gzip
import html
import io
import os
import re
import subprocess
import sys

# Module name, member name and the exact verse count each table must have.
TABLES = {
    "web": ("engWEB2015eb", "web.tsv", 31098),
    "kjv": ("engKJV2006eb", "kjv.tsv", 31102),
}

# The book names mod2imp writes, in book-index order. Other books of a module
# (the WEB module also carries the deuterocanonical books) are left out.
BOOKS = [
    "Genesis", "Exodus", "Leviticus", "Numbers", "Deuteronomy", "Joshua", "Judges", "Ruth",
    "I Samuel", "II Samuel", "I Kings", "II Kings", "I Chronicles", "II Chronicles", "Ezra",
    "Nehemiah", "Esther", "Job", "Psalms", "Proverbs", "Ecclesiastes", "Song of Solomon",
    "Isaiah", "Jeremiah", "Lamentations", "Ezekiel", "Daniel", "Hosea", "Joel", "Amos",
    "Obadiah", "Jonah", "Micah", "Nahum", "Habakkuk", "Zephaniah", "Haggai", "Zechariah",
    "Malachi", "Matthew", "Mark", "Luke", "John", "Acts", "Romans", "I Corinthians",
    "II Corinthians", "Galatians", "Ephesians", "Philippians", "Colossians",
    "I Thessalonians", "II Thessalonians", "I Timothy", "II Timothy", "Titus", "Philemon",
    "Hebrews", "James", "I Peter", "II Peter", "I John", "II John", "III John", "Jude",
    "Revelation of John",
]
BOOK_INDEX = {name: i for i, name in enumerate(BOOKS)}

KEY = re.compile(r"^\$\$\$(.+) (\d+):(\d+)$")

# Elements whose content is not verse text: footnotes and cross references,
# editors' headings and colophons, speaker labels. Canonical psalm titles stay.
DROPPED_ELEMENTS = re.compile(
    r"<note\b[^>]*>.*?</note>"
    r"|<title\b(?![^>]*canonical=\"true\")[^>]*>.*?</title>"
    r"|<speaker\b[^>]*>.*?</speaker>",
    re.S,
)
# A glossary or introduction opened inside a verse (the WEB appends its glossary
# to the last verse of Revelation): nothing after it belongs to the verse.
TRAILING_MATTER = re.compile(r"<div\b[^>]*\bsID=\"[^\"]*\"[^>]*type=\"(?:glossary|introduction)\"", re.S)
TAG = re.compile(r"<[^>]*>")
GAP = "\x00"
SPACE = re.compile(r"\s+")
SPACE_BEFORE_MARK = re.compile(r"(?<=\S) +(?=[,;:!?])")


def clean(raw):
    """Verse markup to plain text without gluing words where a note was cut out."""
    m = TRAILING_MATTER.search(raw)
    if m:
        raw = raw[: m.start()]
    text = DROPPED_ELEMENTS.sub(GAP, raw)
    # Plain tags vanish without a trace: the KJV splits a word with one ("give</w>n").
    text = TAG.sub("", text)
    text = html.unescape(text)
    text = text.replace("\u00b6", "").replace("[", "").replace("]", "")
    out = []
    for i, ch in enumerate(text):
        if ch != GAP:
            out.append(ch)
            continue
        # A removed note between two words stands for a space ("only born Son");
        # before punctuation or beside a space it stands for nothing.
        prev = out[-1] if out else " "
        j = i + 1
        while j < len(text) and text[j] == GAP:
            j += 1
        nxt = text[j] if j < len(text) else " "
        if not prev.isspace() and (nxt.isalnum() or nxt in "“‘(«"):
            out.append(" ")
    text = SPACE.sub(" ", "".join(out)).strip()
    # A few notes sit between a closing quote and its question mark ("walk’ ?”").
    return SPACE_BEFORE_MARK.sub("", text)


def split_romans_doxology(verses):
    """The Debian WEB module folds Romans 14:24-26 into 14:23; number them again."""
    romans = BOOK_INDEX["Romans"]
    if any(v[:3] == (romans, 14, 24) for v in verses):
        return verses
    cuts = [
        ("Now to him who is able", 23),
        ("but now is revealed,", 24),
        ("to the only wise God,", 25),
    ]
    out = []
    for v in verses:
        if v[:3] != (romans, 14, 23):
            out.append(v)
            continue
        text = v[3]
        starts = []
        for phrase, _ in cuts:
            pos = text.find(phrase)
            if pos < 0 or (starts and pos <= starts[-1]):
                raise SystemExit("Romans 14:23 of the WEB module is not as expected")
            starts.append(pos)
        out.append((romans, 14, 23, text[: starts[0]].strip()))
        for k, pos in enumerate(starts):
            end = starts[k + 1] if k + 1 < len(starts) else len(text)
            out.append((romans, 14, 24 + k, text[pos:end].strip()))
    return out


def read_module(module):
    # Book names are matched in English: keep any user locale out of SWORD's way.
    env = dict(os.environ, LANG="C", LC_ALL="C")
    env.pop("LANGUAGE", None)
    imp = subprocess.run(["mod2imp", module], check=True, capture_output=True, env=env).stdout
    verses = []
    key = None
    body = []

    def flush():
        if key is None:
            return
        book, chapter, verse = key
        text = clean("\n".join(body))
        if text:
            verses.append((book, chapter, verse, text))

    for line in imp.decode("utf-8").split("\n"):
        if line.startswith("$$$"):
            flush()
            key, body = None, []
            m = KEY.match(line)
            if m and m.group(1) in BOOK_INDEX:
                chapter, verse = int(m.group(2)), int(m.group(3))
                # Chapter or verse 0 holds book and chapter introductions.
                if chapter > 0 and verse > 0:
                    key = (BOOK_INDEX[m.group(1)], chapter, verse)
        elif key is not None:
            body.append(line)
    flush()
    return verses


def table_bytes(verses):
    return "".join(f"{b}\t{c}\t{v}\t{t}\n" for b, c, v, t in verses).encode("utf-8")


def write_gzip(path, member, data):
    buf = io.BytesIO()
    with gzip.GzipFile(filename=member, mode="wb", fileobj=buf, mtime=0, compresslevel=9) as gz:
        gz.write(data)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(buf.getvalue())
    os.replace(tmp, path)


def member_name(raw):
    """The file name stored in a gzip header, or None."""
    if len(raw) < 10 or raw[:2] != b"\x1f\x8b" or not raw[3] & 0x08:
        return None
    pos = 10
    if raw[3] & 0x04:
        pos += 2 + int.from_bytes(raw[10:12], "little")
    end = raw.find(b"\x00", pos)
    return raw[pos:end].decode("latin-1") if end >= 0 else None


def check(name, path):
    _, member, count = TABLES[name]
    try:
        with open(path, "rb") as f:
            raw = f.read()
        data = gzip.decompress(raw).decode("utf-8")
    except (OSError, EOFError, UnicodeDecodeError):
        return False
    lines = data.split("\n")
    return member_name(raw) == member and lines[-1] == "" and len(lines) - 1 == count


def main(argv):
    if len(argv) == 4 and argv[1] == "--check":
        return 0 if check(argv[2], argv[3]) else 1
    if len(argv) != 3 or argv[1] not in TABLES:
        print(__doc__, file=sys.stderr)
        return 2
    module, member, count = TABLES[argv[1]]
    verses = read_module(module)
    if argv[1] == "web":
        verses = split_romans_doxology(verses)
    if len(verses) != count:
        print(f"{module}: {len(verses)} verses, expected {count}", file=sys.stderr)
        return 1
    write_gzip(argv[2], member, table_bytes(verses))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

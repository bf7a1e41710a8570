#!/usr/bin/env python3
"""--list --json: one line holding one JSON object, which jq and Python's
json both read, whose members say what the plain listing of the same words
shows; and the lines that are refused, which print what they print without
--json.

usage: listing_json.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

import json

from common import *

# The members in the order the manual page gives them.
MEMBERS = ["format", "program", "version", "notes", "archive", "settings", "tracks", "album"]
ARCHIVE_MEMBERS = ["name", "path", "state", "bytes", "message"]
SETTINGS_MEMBERS = ["repeat", "length_seconds", "fade", "pattern", "format", "ogg_quality", "loop_points", "split",
                    "replaygain"]
TRACK_MEMBERS = ["number", "title", "files"]
FILE_MEMBERS = ["name", "intro_frames", "loop_frames", "loop_start", "loop_length", "passes", "frames", "bytes",
                "gain", "peak"]

# The plain listing's first line: the settings, then what the files are.
FIRST_LINE = re.compile(r"bgmrip-[a-d]: \d+ tracks; (?:(split) into intro and loop|(repeat|length)=(-?\d+) , "
                        r"fade=(-?\d+) , fade pattern=(-?\d+))(?:; writing (WAV|FLAC|Ogg Vorbis) files"
                        r"(?: at quality (\d+))?(, loops marked)?(, with ReplayGain tags)?)?")
FORMATS = {None: "wav", "WAV": "wav", "FLAC": "flac", "Ogg Vorbis": "ogg"}


def strict_json(text):
    """text read as RFC 8259 JSON, which has no NaN or Infinity, as one value
    with nothing after it."""
    def refuse(name):
        raise ValueError(f"{name} is not JSON")
    return json.loads(text, parse_constant=refuse)


def plain_listing(text):
    """The parts of a plain listing: its notes, first line, header, table
    rows, album line (None without one) and the archive's words (which a
    path may break over lines)."""
    lines = text.split(NL)
    assert lines[-1] == "", text
    notes = []
    while lines[0].startswith("note: "):
        notes.append(lines.pop(0))
    first, header = lines[0], lines[1]
    rows = []
    for line in lines[2:]:
        if not re.match(r"^ ?\d+  \d\d ", line):
            break
        rows.append(line)
    rest = lines[2 + len(rows):-1]
    album = rest.pop(0) if rest and rest[0].startswith("album: ") else None
    return notes, first, header, rows, album, NL.join(rest)


def figure(text):
    """A gain or peak as the plain listing shows it, as the JSON listing
    gives it: a number, or null for "-"."""
    return None if text == "-" else float(text)


def piece_frames(letter, k, piece, passes, fade):
    """A file's intro and loop in frames, and all its frames, from the
    independent table: a whole track, or with --split its intro or its loop."""
    _, intro, total = EDITIONS[letter]["entries"][k - 1]
    loop = total - intro
    if piece == "intro":
        return intro // 4, 0, intro // 4
    if piece == "loop":
        return 0, loop // 4, loop // 4
    return intro // 4, loop // 4, (total + (passes - 1) * loop + max(0, -fade) * SECOND) // 4


class listing_json(unittest.TestCase):
    def setUp(self):
        if shutil.which("jq") is None:
            self.skipTest("jq is not installed (Debian package jq)")

    def jq(self, data):
        """What jq reads in data, given back as JSON."""
        r = subprocess.run(["jq", "-c", "."], input=data, capture_output=True, timeout=GUARD)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return strict_json(r.stdout.decode())

    def sized(self, path, size):
        with open(path, "wb") as f:
            f.truncate(size)

    def test_members_say_what_the_plain_listing_shows(self):
        ext = {letter: extent(letter) for letter in "abcd"}
        # A folder name with a quotation mark, backslashes, control
        # characters and bytes that are no UTF-8 (an overlong slash, a cut
        # character, a surrogate, a byte that starts nothing).
        odd = b'q"uote\\back\\slash \x01\x1f\x7f\t\n\xc0\xaf\xe3\x81\xed\xa0\x80\xff end'
        cases = [
            # what, program, words after --list --json, the archive (own: the edition's in the folder;
            # None: none; ("size", n): a file of n bytes under the edition's name; ("beside", x): edition
            # x's archive beside the missing one; "dir": a folder of that name; "device": a device named;
            # ("at", folder): the edition's archive in that folder, named by its path; ("nowhere", word):
            # a path where there is none), its state and bytes
            ("WAV, every track", "a", [], "own", "usable", ext["a"]),
            ("WAV marked, a fade appended", "c", ["3", "F10", "--loop-points"], "own", "usable", ext["c"]),
            ("FLAC, one track", "b", ["--flac", "t8", "f5", "p1"], "own", "usable", ext["b"]),
            ("Ogg Vorbis at a quality", "d", ["--ogg=4", "1", "p2"], "own", "usable", ext["d"]),
            ("Ogg Vorbis split, marked", "a", ["--ogg", "--split", "--loop-points", "p3"], "own", "usable", ext["a"]),
            # 36 files: a line longer than any message.
            ("WAV split", "c", ["--split"], "own", "usable", ext["c"]),
            ("a length", "c", ["--length=10:00", "F10", "t3"], "own", "usable", ext["c"]),
            ("a length of hours", "b", ["--length=1:00:00", "--flac"], "own", "usable", ext["b"]),
            # The figures of a noise archive, and of silence.
            ("ReplayGain", "a", ["--flac", "--replaygain", "t1"], "own", "usable", ext["a"]),
            ("ReplayGain split", "b", ["--ogg=2", "--replaygain", "--split", "t8"], "own", "usable", ext["b"]),
            ("ReplayGain of silence", "d", ["--flac", "--replaygain", "t3"], ("size", ext["d"]), "usable", ext["d"]),
            ("ReplayGain in WAV", "d", ["--replaygain", "t2"], "own", "usable", ext["d"]),
            # Nothing to measure: the figures are null, and the status is 1 as for the plain listing.
            ("ReplayGain without an archive", "c", ["--ogg", "--replaygain"], None, "missing", None),
            ("notes", "d", ["F", "t2-5", "3:00", "--quality=4", "4"], "own", "usable", ext["d"]),
            ("no archive", "a", [], None, "missing", None),
            ("another edition's archive beside it", "d", ["t1"], ("beside", "a"), "missing", None),
            ("another edition's archive", "a", [], ("size", ext["c"]), "other_edition", ext["c"]),
            ("too short", "d", ["--ogg"], ("size", ext["d"] - 4), "too_short", ext["d"] - 4),
            ("a folder", "c", [], "dir", "unreadable", None),
            ("a device", "c", ["t1"], "device", "not_a_file", None),
            ("a path that leads nowhere", "a", ["t1"], ("nowhere", 'no "such" \\folder\x01\x1f\t/kosnd.dat'),
             "missing", None),
        ]
        if not WINDOWS:
            cases.append(("a path with odd bytes", "a", ["t2"], ("at", odd), "usable", ext["a"]))
        version = run("a", ["--version"], SCRATCH).stdout.decode().split()[1]
        for what, letter, words, archive, state, size in cases:
            with self.subTest(what):
                work = new_folder()
                name = ARCHIVE_NAMES[letter]
                word = None
                if archive == "own":
                    os.link(archive_for(letter), os.path.join(work, name))
                elif archive == "dir":
                    os.mkdir(os.path.join(work, name))
                elif archive == "device":
                    word = "\\\\.\\NUL" if WINDOWS else "/dev/zero"
                elif archive is not None and archive[0] == "size":
                    self.sized(os.path.join(work, name), archive[1])
                elif archive is not None and archive[0] == "beside":
                    self.sized(os.path.join(work, ARCHIVE_NAMES[archive[1]]), ext[archive[1]])
                elif archive is not None and archive[0] == "at":
                    os.mkdir(os.path.join(os.fsencode(work), archive[1]))
                    os.link(archive_for(letter), os.path.join(os.fsencode(work), archive[1], name.encode()))
                    word = archive[1] + b"/" + name.encode()
                elif archive is not None and archive[0] == "nowhere":
                    word = archive[1]
                args = words + ([word] if word is not None else [])
                r = run(letter, ["--list", "--json"] + args, work)
                plain = run(letter, ["--list"] + args, work)
                unmeasured = "--replaygain" in words and state != "usable"
                self.assertEqual((r.returncode, r.stderr, plain.returncode), (int(unmeasured), b"", int(unmeasured)),
                                 shown(r))
                # One line: the object, then the line end.
                out = r.stdout
                self.assertTrue(out.endswith(NL.encode()), shown(r))
                self.assertNotIn(b"\n", out[:-len(NL)], shown(r))
                self.assertNotIn(b"\r", out[:-len(NL)], shown(r))
                got = strict_json(out.decode("utf-8"))
                self.assertEqual(self.jq(out), got)

                notes, first, header, rows, album, message = plain_listing(plain.stdout.decode("utf-8", "replace"))
                figures = header.split()[-2:] == ["gain", "peak"]
                self.assertEqual(list(got), MEMBERS)
                self.assertEqual((got["format"], got["program"], got["version"]), (1, f"bgmrip-{letter}", version))
                self.assertEqual(got["notes"], notes)

                a = got["archive"]
                self.assertEqual(list(a), ARCHIVE_MEMBERS)
                path = name if word is None else word.decode("utf-8", "replace") if isinstance(word, bytes) else word
                self.assertEqual((a["name"], a["path"], a["state"], a["bytes"]), (name, path, state, size))
                self.assertEqual(a["message"], message)

                m = FIRST_LINE.fullmatch(first)
                self.assertTrue(m, first)
                split, unit, value, fade, pattern, kind, quality, loops, tags = m.groups()
                # The first line of a split listing shows no curve: the words give it.
                pattern = pattern or next((w[1:] for w in reversed(words) if w[:1] in "pP"), 0)
                replaygain = "--replaygain" in words
                self.assertEqual(list(got["settings"]), SETTINGS_MEMBERS)
                self.assertEqual(got["settings"], {
                    "repeat": int(value) if unit == "repeat" else None,
                    "length_seconds": int(value) if unit == "length" else None,
                    "fade": int(fade or 0), "pattern": int(pattern), "format": FORMATS[kind],
                    "ogg_quality": int(quality) if quality else None, "loop_points": bool(loops),
                    "split": bool(split), "replaygain": replaygain})
                if kind in ("FLAC", "Ogg Vorbis"):
                    self.assertEqual(bool(tags), replaygain, first)

                files = [(t, f) for t in got["tracks"] for f in t["files"]]
                self.assertEqual(len(files), len(rows))
                self.assertEqual([t["number"] for t in got["tracks"]], sorted({int(row.split()[0]) for row in rows}))
                for (t, f), row in zip(files, rows):
                    k = t["number"]
                    self.assertEqual(list(t), TRACK_MEMBERS)
                    self.assertEqual(list(f), FILE_MEMBERS)
                    self.assertEqual(t["title"], EDITIONS[letter]["names"][k - 1][3:-len(".wav")])
                    self.assertEqual(len(t["files"]), 2 if split else 1)
                    head = f"{k:2d}  {f['name']} "
                    self.assertTrue(row.startswith(head), (row, f))
                    shown_fields = row[len(head):].split()
                    if figures:
                        gain, peak = shown_fields[-2:]
                        del shown_fields[-2:]
                        self.assertEqual((f["gain"], f["peak"]), (figure(gain), figure(peak)), row)
                    else:
                        self.assertEqual((f["gain"], f["peak"]), (None, None))
                    sized = len(shown_fields) == 7
                    self.assertEqual([duration(f["intro_frames"] * 4), duration(f["loop_frames"] * 4),
                                      "-" if f["loop_start"] is None else str(f["loop_start"]),
                                      "-" if f["loop_length"] is None else str(f["loop_length"]),
                                      str(f["passes"]), duration(f["frames"] * 4)]
                                     + ([str(f["bytes"])] if sized else []), shown_fields, row)
                    self.assertEqual(sized, f["bytes"] is not None, row)
                    # The frames themselves, from the independent table.
                    piece = (["intro", "loop"][files.index((t, f)) % 2] if split else None)
                    self.assertEqual((f["intro_frames"], f["loop_frames"], f["frames"]),
                                     piece_frames(letter, k, piece, f["passes"], int(fade or 0)), row)
                # The album's line: "album: gain -2.36 dB, peak 1.000000", or "-" for each where
                # nothing could be measured.
                self.assertEqual(figures, replaygain and kind in ("FLAC", "Ogg Vorbis"), header)
                self.assertEqual(album is not None, figures, album)
                m = album and re.fullmatch(r"album: gain (-|(-?\d+\.\d\d) dB), peak (\S+)", album)
                if m and m.group(3) != "-":
                    self.assertEqual(got["album"], {"gain": figure(m.group(2) or "-"), "peak": figure(m.group(3))})
                else:
                    self.assertIsNone(got["album"], album)
                shutil.rmtree(work)

    def test_the_manual_pages_example(self):
        # The example fixes the members' names: it must be what the program prints.
        with open(os.path.join(SOURCE, "man", "bgmrip.1"), encoding="utf-8") as f:
            page = f.read()
        section = page[page.index(".SH JSON LISTING"):page.index(".SH FILES")]
        command = re.search(r"^\.B (bgmrip\\-a \\-\\-list .*)$", section, re.M).group(1).replace("\\-", "-")
        example = section[section.index(".EX\n") + 4:section.index(".EE\n")]
        example = example.replace("\\-", "-").replace("\\fI", "").replace("\\fP", "").replace("\n", "")
        words = command.split()[1:]
        work = new_folder()
        with open(os.path.join(work, "kosnd.dat"), "wb") as f:
            f.truncate(extent("a"))
        r = run("a", words, work)
        self.assertEqual(r.returncode, 0, shown(r))
        got = strict_json(r.stdout.decode())
        title = EDITIONS["a"]["names"][1][3:-len(".wav")]
        want = strict_json(example.replace('"title":"title"', '"title":' + json.dumps(title))
                           .replace("02 title", "02 " + title)
                           .replace('"1.0.0"', json.dumps(got["version"])))
        self.assertEqual(got, want)
        shutil.rmtree(work)

    def test_a_refused_line_prints_what_it_prints_without_json(self):
        cases = [
            # the words, what is printed (every refusal has status 1)
            (["--list", "--json", "p9"], "fade pattern must be 0-3\n"),
            (["--list", "--json", "x", "t1"], 'note: "x" is read as repeat 0\nrepeat must be 1-10\n'),
            (["--json", "--list", "--split", "3"], SPLIT_REFUSAL),
            # Without --list, before any other check; the notes come first, as always.
            (["--json"], "--json goes with --list\n"),
            (["--json", "p9", "--split", "3"], "--json goes with --list\n"),
            (["F", "--json"], 'note: "F" is read as fade 0\n--json goes with --list\n'),
            (["--jsno", "--list"], 'note: "--jsno" is not an option of bgmrip-a (see --help); it is read as '
             'repeat 0; did you mean --json?\nrepeat must be 1-10\n'),
        ]
        work = folder_with_archive("a")
        for words, said in cases:
            with self.subTest(words=words):
                r = run("a", words, work)
                self.assertEqual((r.stdout.decode(), r.returncode), (lines(said), 1), shown(r))
        # --help and --version win.
        for words, start in ((["--json", "--help"], "usage: bgmrip-a "), (["--version", "--json"], "bgmrip-a ")):
            with self.subTest(words=words):
                r = run("a", words, work)
                self.assertTrue(r.stdout.decode().startswith(start), shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(sorted(os.listdir(work)), ["kosnd.dat"])
        shutil.rmtree(work)


if __name__ == "__main__":
    main(globals())

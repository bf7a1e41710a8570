#!/usr/bin/env python3
"""A program alone in its console, and a dropped archive whose folder takes
no file.

usage: consoles.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

from common import *


class consoles(unittest.TestCase):
    """A program alone in its console (double-clicked or given a dropped
    archive in Explorer) keeps the window open until Enter is pressed and
    writes a dropped archive's tracks beside it; started from a shell, or in
    a terminal on a POSIX system, it does neither."""

    def test_a_console_of_its_own_waits_for_enter(self):
        d1 = EDITIONS["d"]["names"][0]
        own = WINDOWS  # a POSIX terminal outlives the program
        pause = PROMPT + "\n" if own else ""
        ask = ASK + "\n" if own else ""  # Enter pressed at once
        ripped = summary(1, 1, 1, 0, 0) + creates("d", [1])
        hint = " Drop ursnd.dat onto bgmrip-d.exe, or put bgmrip-d.exe in the folder that holds it.\n"
        cases = [
            # what, how it is started (cmd: from cmd; stdin, stdout: that stream redirected to a file),
            # arguments (ARCHIVE: the dropped one), where the archive lies (here, game, or the other
            # edition's here), what is shown, where the track goes, exit status
            ("double-clicked beside its archive", None, ["1", "t1"], "here",
             summary(1, 1, 1, 0, 0) + ask + creates("d", [1]) + pause, "here", 0),
            ("an archive dropped onto it", None, ["ARCHIVE", "1", "t1"], "game",
             summary(1, 1, 1, 0, 0) + ask + ("Writing into GAME\n" if own else "") + creates("d", [1]) + pause,
             "game" if own else "here", 0),
            # Nothing to ask; the prompt to close starts a line of its own.
            ("no archive", None, ["1", "t1"], None,
             summary(1, 1, 1, 0, 0) + "ursnd.dat not found." + (hint + pause if own else ""), None, 1),
            ("a dropped archive that is gone", None, ["ARCHIVE", "1", "t1"], None,
             summary(1, 1, 1, 0, 0) + "GAME" + ("\\" if own else "/") + "ursnd.dat not found."
             + (hint + pause if own else ""), None, 1),
            ("another edition's archive beside it", None, ["1", "t1"], "other",
             summary(1, 1, 1, 0, 0) + "ursnd.dat not found. The folder holds kosnd.dat, the archive of "
             "bgmrip-a: run bgmrip-a instead\n" + pause, None, 1),
            # A message is not cut at any length.
            ("a dropped path longer than 8 KiB is shown whole", None, ["LONG", "1", "t1"], None,
             summary(1, 1, 1, 0, 0) + "cannot read LONG: File name too long\n" + pause, None, 1),
            # Enter at the question ends a run whose words were refused.
            ("a refused setting", None, ["11"], "here", "repeat must be 1-10\n" + ask + pause, None, 1),
            # Its console, but not its streams: a shell's redirection.
            ("standard input from a file", "stdin", ["ARCHIVE", "1", "t1"], "game", ripped, "here", 0),
            ("standard output to a file", "stdout", ["ARCHIVE", "1", "t1"], "game", ripped, "here", 0),
        ]
        if WINDOWS:
            cases.append(("started from cmd: a console it shares", "cmd", ["ARCHIVE", "1", "t1"], "game",
                          ripped, "here", 0))
        for what, how, args, lies, shown, where, status in cases:
            with self.subTest(what):
                top = new_folder()
                here, game = os.path.join(top, "here"), os.path.join(top, "game")
                os.mkdir(here)
                os.mkdir(game)
                if lies == "other":
                    os.link(archive_for("a"), os.path.join(here, "kosnd.dat"))
                elif lies:
                    os.link(archive_for("d"), os.path.join(top, lies, "ursnd.dat"))
                native = native_path(game)
                sep = "\\" if WINDOWS else "/"
                long_path = native + sep + "x" * 8300 + sep + "ursnd.dat"
                words = [native + sep + "ursnd.dat" if a == "ARCHIVE" else long_path if a == "LONG" else a
                         for a in args]
                if how == "cmd":
                    command = RUNNER + ["cmd", "/c", native_path(program("d"))] + words
                else:
                    command = RUNNER + [program("d")] + words
                output = os.path.join(top, "output.txt")
                text, code, waited = in_terminal(command, here, stdin="/dev/null" if how == "stdin" else None,
                                                 stdout=output if how == "stdout" else None)
                expected = shown.replace("LONG", long_path).replace("GAME", native)
                if how == "stdout":
                    with open(output, "rb") as f:
                        self.assertEqual(f.read().decode(), lines(expected), text)
                    expected = ""
                self.assertEqual(text, expected.replace("\n", "\r\n"))
                self.assertEqual(code, status, text)
                self.assertEqual(waited, True if PROMPT in shown else None, text)
                for folder in (here, game):
                    self.assertEqual(wav_files(folder), [d1] if where and folder.endswith(where) else [], text)
                if where:
                    self.assertEqual(os.path.getsize(os.path.join(top, where, d1)), size_of("d", 1, 1), text)
                self.assertEqual(temporaries(here) + temporaries(game), [], text)
                shutil.rmtree(top)

    def test_settings_typed_into_a_console_of_its_own(self):
        if not WINDOWS:
            self.skipTest("only a Windows program has a console window of its own")
        names = EDITIONS["d"]["names"]
        help_text = run("d", ["--help"], SCRATCH).stdout.decode().replace("\r\n", "\n")
        version = run("d", ["--version"], SCRATCH).stdout.decode().replace("\r\n", "\n")
        top_run = summary(1, 7, 2, 0, 0)
        flac = names[0].replace(".wav", ".flac")
        # Three-byte characters from byte 2 on: a piece of 4,096 bytes would
        # cut one, counted from the word's start or from the blank before it.
        long_word = "t1" + "旅" * 1400
        # Read as track 1, its note quoting its first 40 bytes at most, cut
        # where a character starts.
        long_note = 'note: "t1' + "旅" * 12 + '..." is read as track 1\n'
        empty_note = 'note: "" is read as repeat 0\n'
        flac_line = "writing FLAC files\n"
        ogg_line = "writing Ogg Vorbis files at quality 4, loops marked\n"
        cases = [
            # what, arguments (as a shortcut gives them), the lines typed, what is shown (the typed
            # text as the console echoes it), the files made and in which folder, exit status
            ("--flac t2", [], ["--flac t2"],
             top_run + ASK + "--flac t2\n" + summary(2, 2, 2, 0, 0) + flac_line
             + creates("d", [2]).replace(".wav", ".flac"),
             {"here": [names[1].replace(".wav", ".flac")]}, 0),
            ("an empty line: the settings shown", [], [""],
             top_run + ASK + "\n" + creates("d", range(1, 8)), {"here": sorted(names)}, 0),
            # Each line takes the place of the one before, after the words the program was given.
            # After a line that rips nothing, what Enter would do is said again.
            ("a refused setting, then one that is taken", ["1"], ["11", "t3"],
             summary(1, 7, 1, 0, 0) + ASK + "11\n" + "repeat must be 1-10\n" + summary(1, 7, 1, 0, 0)
             + "Enter rips with: 1\n" + ASK + "t3\n" + summary(3, 3, 1, 0, 0) + creates("d", [3]),
             {"here": [names[2]]}, 0),
            ("--help, then Enter", ["1", "t1", "--flac"], ["--help", ""],
             summary(1, 1, 1, 0, 0) + flac_line + ASK + "--help\n" + help_text + summary(1, 1, 1, 0, 0) + flac_line
             + "Enter rips with: 1 t1 --flac\n" + ASK + "\n" + creates("d", [1]).replace(".wav", ".flac"),
             {"here": [flac]}, 0),
            ("no words: the version, then Enter", [], ["--version", ""],
             top_run + ASK + "--version\n" + version + top_run + "Enter rips with: the defaults\n" + ASK + "\n"
             + creates("d", range(1, 8)), {"here": sorted(names)}, 0),
            ('the words "" and 1: the empty one is quoted', ["", "1"], ["--version", "t1"],
             empty_note + summary(1, 7, 1, 0, 0) + ASK + "--version\n" + version + summary(1, 7, 1, 0, 0)
             + 'Enter rips with: "" 1\n' + ASK + "t1\n" + empty_note + summary(1, 1, 1, 0, 0) + creates("d", [1]),
             {"here": [names[0]]}, 0),
            # The console puts a tab's blanks up to the next column of eight.
            ("a word with a tab is quoted", ["t1", "\t1"], ["--version", ""],
             summary(1, 1, 1, 0, 0) + ASK + "--version\n" + version + summary(1, 1, 1, 0, 0)
             + 'Enter rips with: t1 "\t1"\n'.expandtabs(8) + ASK + "\n" + creates("d", [1]), {"here": [names[0]]}, 0),
            ("a word of 4,202 bytes, a character across byte 4,096, is shown intact", ["1", long_word],
             ["--version", ""],
             long_note + summary(1, 1, 1, 0, 0) + ASK + "--version\n" + version + summary(1, 1, 1, 0, 0)
             + "Enter rips with: 1 " + long_word + "\n" + ASK + "\n" + creates("d", [1]), {"here": [names[0]]}, 0),
            # Typed text, and then the input ends instead of Enter.
            ("input that ends without Enter", ["1"], ["t1" + END_OF_INPUT],
             summary(1, 7, 1, 0, 0) + ASK + "t1\ncannot read the settings typed\n", {}, 1),
            ("a dropped archive's path with a blank is quoted", ["GAME\\ursnd.dat", "1", "t1"], ["t9", ""],
             summary(1, 1, 1, 0, 0) + ASK + "t9\n" + "track number must be 1-7\n" + summary(1, 1, 1, 0, 0)
             + 'Enter rips with: "GAME\\ursnd.dat" 1 t1\n' + ASK + "\n" + "Writing into GAME\n"
             + creates("d", [1]), {"my game": [names[0]]}, 0),
            ("words that rip nothing: Enter closes", ["--list", "t1"], ["--version", ""],
             "LISTING" + ASK + "--version\n" + version + "Enter closes without ripping\n" + ASK + "\n", {}, 0),
            ("words that are refused: Enter closes", ["11"], ["--version", ""],
             "repeat must be 1-10\n" + ASK + "--version\n" + version + "Enter closes without ripping\n" + ASK
             + "\n", {}, 1),
            # Every word of a line counts, however long the line. (The console
            # redraws so long a line as it echoes it: ECHO stands for that.)
            ("a line of 4,110 characters", ["1"], ["t1 1" + " " * 4100 + "--flac"],
             summary(1, 7, 1, 0, 0) + ASK + "ECHO--flac\n" + summary(1, 1, 1, 0, 0) + flac_line
             + creates("d", [1]).replace(".wav", ".flac"), {"here": [flac]}, 0),
            # The line that names the files comes back with the summary line.
            ("Ogg Vorbis with loop marks, a refused setting, then Enter", ["--ogg=4", "--loop-points", "1", "t1"],
             ["p9", ""],
             summary(1, 1, 1, 0, 0) + ogg_line + ASK + "p9\n" + "fade pattern must be 0-3\n" + summary(1, 1, 1, 0, 0)
             + ogg_line + "Enter rips with: --ogg=4 --loop-points 1 t1\n" + ASK + "\n"
             + creates("d", [1]).replace(".wav", ".ogg"), {"here": [names[0].replace(".wav", ".ogg")]}, 0),
            ("a quoted path with a blank names the archive", [], ['"GAME\\ursnd.dat" 1 t1'],
             top_run + ASK + '"GAME\\ursnd.dat" 1 t1\n' + summary(1, 1, 1, 0, 0) + "Writing into GAME\n"
             + creates("d", [1]), {"my game": [names[0]]}, 0),
        ]
        for what, args, typed, shown, made, status in cases:
            with self.subTest(what):
                top = new_folder()
                for folder in ("here", "my game"):
                    os.mkdir(os.path.join(top, folder))
                    os.link(archive_for("d"), os.path.join(top, folder, "ursnd.dat"))
                game = native_path(os.path.join(top, "my game"))
                typed = [t.replace("GAME", game) for t in typed]
                args = [a.replace("GAME", game) for a in args]
                here = os.path.join(top, "here")
                if "LISTING" in shown:
                    shown = shown.replace("LISTING", run("d", args, here).stdout.decode().replace("\r\n", "\n"))
                text, code, waited = in_terminal(RUNNER + [program("d")] + args, here, typed=typed)
                expected = (shown.replace("GAME", game) + PROMPT + "\n").replace("\n", "\r\n")
                if "ECHO" in expected:
                    before, after = expected.split("ECHO")
                    self.assertTrue(text.startswith(before) and text.endswith(after), text)
                else:
                    self.assertEqual(text, expected)
                self.assertEqual((code, waited), (status, True), text)
                for folder in ("here", "my game"):
                    files = sorted(n for n in os.listdir(os.path.join(top, folder)) if n != "ursnd.dat")
                    self.assertEqual(files, made.get(folder, []), text)
                for folder, files in made.items():
                    for name in files:
                        with open(os.path.join(top, folder, name), "rb") as f:
                            magic = {".flac": b"fLaC", ".ogg": b"OggS", ".wav": b"RIFF"}[os.path.splitext(name)[1]]
                            self.assertEqual(f.read(4), magic, name)
                shutil.rmtree(top)


ALBUM_D = "遠い約束の地 オリジナル・サウンドトラック"
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"


def music_folder(path):
    """Makes path the user's Music folder in the Wine prefix, as a user who
    moved it would; gives what it was, for music_folder to put back."""
    r = subprocess.run(RUNNER + ["reg", "query", SHELL_FOLDERS, "/v", "My Music"], capture_output=True,
                       check=True, timeout=GUARD)
    was = re.search(r"My Music\s+REG_EXPAND_SZ\s+(.*?)\s*$", r.stdout.decode(errors="replace"), re.M).group(1)
    subprocess.run(RUNNER + ["reg", "add", SHELL_FOLDERS, "/v", "My Music", "/t", "REG_EXPAND_SZ", "/d", path, "/f"],
                   capture_output=True, check=True, timeout=GUARD)
    return was


class music_fallback(unittest.TestCase):
    """A program started from Explorer on an archive in a folder that takes
    no file (under Program Files, on a disc) writes into the user's Music."""

    def test_a_drop_from_a_folder_that_takes_no_file(self):
        if not WINDOWS:
            self.skipTest("only a Windows program started from Explorer has a Music folder to go to")
        d1 = EDITIONS["d"]["names"][0]
        cases = [
            # what, whether the Music folder takes files, what is shown after the question, where the
            # track goes, exit status
            ("into the album's folder in Music", True,
             "Writing into GAME\n" + creates("d", [1]) + "Writing into MUSIC\\" + ALBUM_D + "\n"
             + creates("d", [1]), "music/" + ALBUM_D, 0),
            ("Music takes no file either", False,
             "Writing into GAME\n" + creates("d", [1]) + "cannot write into GAME: Permission denied\n", None, 1),
        ]
        for what, writable, shown, where, status in cases:
            with self.subTest(what):
                top = new_folder()
                for folder in ("here", "game", "music"):
                    os.mkdir(os.path.join(top, folder))
                game, music = os.path.join(top, "game"), os.path.join(top, "music")
                os.link(archive_for("d"), os.path.join(game, "ursnd.dat"))
                read_only_mount(self, game)
                mounted = [game]
                try:
                    if not writable:
                        read_only_mount(self, music)
                        mounted.append(music)
                    was = music_folder(native_path(music))
                    try:
                        text, code, waited = in_terminal(
                            RUNNER + [program("d"), native_path(game) + "\\ursnd.dat", "1", "t1"],
                            os.path.join(top, "here"))
                    finally:
                        music_folder(was)
                finally:
                    for folder in mounted:
                        subprocess.run(["umount", folder], check=True)
                expected = summary(1, 1, 1, 0, 0) + ASK + "\n" + shown + PROMPT + "\n"
                expected = expected.replace("GAME", native_path(game)).replace("MUSIC", native_path(music))
                self.assertEqual(text, expected.replace("\n", "\r\n"))
                self.assertEqual((code, waited), (status, True), text)
                made = [os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top) for n in names]
                want = [os.path.join(where, d1)] if where else []
                self.assertEqual(sorted(made), sorted(want + ["game/ursnd.dat"]), text)
                if where:
                    self.assertEqual(os.path.getsize(os.path.join(top, where, d1)), size_of("d", 1, 1))
                shutil.rmtree(top)


if __name__ == "__main__":
    main(globals())

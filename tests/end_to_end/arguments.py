#!/usr/bin/env python3
"""The words of a command line: a named archive, drive letters, notes on words
read as something else, and words that almost mean something.

usage: arguments.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

from common import *


class archive_words(unittest.TestCase):
    """A word that names the archive file, the notes for words without a
    number, and the program named when the archive is missing."""

    def sized(self, path, size):
        """A file of exactly size bytes (sparse): the checks look at sizes only."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)

    def native(self, path):
        """How a user of the platform writes path: with backslashes on Windows
        (Wine's drive Z: is the root of the file system)."""
        return "Z:" + path.replace("/", "\\") if WINDOWS else path

    def test_a_named_archive_is_read_and_the_tracks_go_into_the_current_folder(self):
        d1 = EDITIONS["d"]["names"][0]
        cases = [
            # what, where the archive is (relative to a scratch folder), the word, run in
            ("absolute", "game/ursnd.dat", ["ABS"], "here"),
            ("relative, through a folder with a blank and Japanese", "ゲーム の フォルダ/ursnd.dat",
             ["../ゲーム の フォルダ/ursnd.dat"], "here"),
            ("renamed", "here/copy of the archive.bin", ["./copy of the archive.bin"], "here"),
            ("the last such word wins", "game/ursnd.dat", ["elsewhere/none.dat", "ABS"], "here"),
        ]
        for what, where, words, cwd in cases:
            with self.subTest(what):
                top = new_folder()
                os.makedirs(os.path.join(top, cwd))
                archive = os.path.join(top, where)
                os.makedirs(os.path.dirname(archive), exist_ok=True)
                os.link(archive_for("d"), archive)
                args = [self.native(archive) if w == "ABS" else w for w in words] + ["1", "t1"]
                work = os.path.join(top, cwd)
                r = run("d", args, work)
                self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 1, 0, 0) + creates("d", [1])), shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(wav_files(work), [d1])
                self.assertEqual(os.path.getsize(os.path.join(work, d1)), size_of("d", 1, 1))
                self.assertEqual(wav_files(os.path.dirname(archive)), [] if cwd not in where else [d1])
                r = run("d", args[:-2] + ["--list"], work)
                self.assertEqual(r.stdout.decode().split(NL)[-2],
                                 f"{args[-3]}: present, {extent('d')} bytes, long enough", shown(r))
                shutil.rmtree(top)

    def test_what_is_said_of_a_named_archive(self):
        ext = {letter: extent(letter) for letter in "abcd"}
        cases = [
            # program, file made (relative), its size, the word, message after the summary line
            ("d", None, None, "nowhere/ursnd.dat", "nowhere/ursnd.dat not found."),
            ("d", "game/ursnd.dat", 1000, "game/ursnd.dat",
             f"game/ursnd.dat is too short: 1000 bytes, this edition needs {ext['d']}\n"),
            # Any name is accepted, so only the size tells another edition's archive.
            ("d", "game/music.bin", ext["a"], "game/music.bin",
             f"game/music.bin has the size of bgmrip-a's archive ({ext['a']} bytes); run bgmrip-a instead\n"),
            ("b", "game/kosnd_tr.dat", ext["c"], "game/kosnd_tr.dat",
             f"game/kosnd_tr.dat has the size of bgmrip-c's archive ({ext['c']} bytes); run bgmrip-c instead\n"),
            ("a", "game/kosnd.dat", ext["d"], "./game/kosnd.dat",
             f"./game/kosnd.dat has the size of bgmrip-d's archive ({ext['d']} bytes); run bgmrip-d instead\n"),
            ("d", "game", "dir", "game/", "cannot read game/: Is a directory\n"),
        ]
        # A device that reads as an endless or an empty file.
        device = "\\\\.\\NUL" if WINDOWS else "/dev/zero"
        cases.append(("d", None, None, device, f"cannot read {device}: not a file or a disk\n"))
        for letter, made, size, word, message in cases:
            with self.subTest(word=word, size=size):
                work = new_folder()
                if size == "dir":
                    os.mkdir(os.path.join(work, made))
                elif made:
                    self.sized(os.path.join(work, made), size)
                r = run(letter, [word, "t1"], work)
                self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + message), shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                self.assertEqual(wav_files(work), [])
                # The listing ends with the same words, and a line end.
                r = run(letter, ["--list", word], work)
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertTrue(r.stdout.decode().endswith(lines(message.rstrip("\n") + "\n")), shown(r))
                shutil.rmtree(work)

    def test_windows_drive_letters_name_files(self):
        if not WINDOWS:
            self.skipTest("drive letters are Windows'")
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        work = folder_with_archive("a")
        drive = os.path.join(prefix, "dosdevices", "t:")
        if os.path.lexists(drive):
            os.unlink(drive)
        os.symlink(work, drive)
        try:
            # Drive T: would otherwise be a track word, F: a fade.
            for word in ["T:kosnd.dat", "T:\\kosnd.dat", "t:/kosnd.dat"]:
                with self.subTest(word):
                    r = run("a", [word, "1", "t7"], new_folder())
                    self.assertEqual(r.stdout.decode(), lines(summary(7, 7, 1, 0, 0) + creates("a", [7])), shown(r))
                    self.assertEqual(r.returncode, 0, shown(r))
            r = run("a", ["T:\\none\\kosnd.dat"], work)
            self.assertEqual(r.stdout.decode(), lines(summary(1, 7, 2, 0, 0)) + "T:\\none\\kosnd.dat not found.",
                             shown(r))
        finally:
            os.unlink(drive)
        shutil.rmtree(work)

    def test_a_missing_archive_names_the_program_whose_archive_is_there(self):
        ext = {letter: extent(letter) for letter in "abcd"}
        # Every edition's archive beside every other program that reads
        # another name: that program says which one to run.
        cases = []
        for owner in "abcd":
            for letter in "abcd":
                if ARCHIVE_NAMES[letter] != ARCHIVE_NAMES[owner]:
                    cases.append((letter, {ARCHIVE_NAMES[owner]: ext[owner]}, "",
                                  f" The folder holds {ARCHIVE_NAMES[owner]}, the archive of bgmrip-{owner}:"
                                  f" run bgmrip-{owner} instead\n"))
        cases += [
            # A size that matches no edition, or another edition's of another name: no hint.
            ("b", {"kosnd.dat": ext["a"] + 4}, "", ""),
            ("b", {"ursnd.dat": ext["a"]}, "", ""),
            # The first in the order of the programs.
            ("b", {"kosnd.dat": ext["c"], "ursnd.dat": ext["d"]}, "",
             " The folder holds kosnd.dat, the archive of bgmrip-c: run bgmrip-c instead\n"),
            # A named archive's folder is where the others are looked for.
            ("d", {"game/kosnd_tr.dat": ext["b"]}, "game/",
             " The folder holds kosnd_tr.dat, the archive of bgmrip-b: run bgmrip-b instead\n"),
            ("d", {"kosnd_tr.dat": ext["b"]}, "game/", ""),
        ]
        for letter, made, folder, hint in cases:
            with self.subTest(program=letter, files=made, folder=folder):
                work = new_folder()
                for name, size in made.items():
                    self.sized(os.path.join(work, name), size)
                args = [folder + ARCHIVE_NAMES[letter]] if folder else []
                r = run(letter, args, work)
                n = len(EDITIONS[letter]["names"])
                self.assertEqual(r.stdout.decode(),
                                 lines(summary(1, n, 2, 0, 0) + folder + ARCHIVE_NAMES[letter] + " not found." + hint),
                                 shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                r = run(letter, args + ["--list"], work)
                self.assertEqual(r.stdout.decode().split(NL)[-2],
                                 folder + ARCHIVE_NAMES[letter] + " not found." + hint.rstrip("\n"), shown(r))
                shutil.rmtree(work)

    def test_notes_come_first_and_the_run_goes_on(self):
        no_option = 'note: "{}" is not an option of bgmrip-d (see --help); it is read as repeat 0\n'
        cases = [
            # the words, the notes, the repeat count and fade they leave
            (["F", "8", "t1"], 'note: "F" is read as fade 0\n', 8, 0),
            (["--fade", "8", "t1"], no_option.format("--fade"), 8, 0),
            (["fade=10", "t1"], 'note: "fade=10" is read as fade 0\n', 2, 0),
            # Bytes after the digits: read as the number, as the setting takes it.
            (["t1", "f12s", " 3", "+5"], 'note: "f12s" is read as fade 12\n', 5, 12),
            (["t1-5", "F5x", "3:00"],
             'note: "t1-5" is read as track 1\nnote: "F5x" is read as fade -5\nnote: "3:00" is read as repeat 3\n',
             3, -5),
            (["t1,5", "-2", "3 "], 'note: "t1,5" is read as track 1\nnote: "3 " is read as repeat 3\n', 3, 0),
        ]
        for args, notes, repeat, fade in cases:
            with self.subTest(args=args):
                work = folder_with_archive("d")
                r = run("d", args, work)
                self.assertEqual(r.stdout.decode(), lines(notes + summary(1, 1, repeat, fade, 0) + creates("d", [1])),
                                 shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(os.path.getsize(os.path.join(work, EDITIONS["d"]["names"][0])),
                                 size_of("d", 1, repeat, fade))
                # --help and --version say nothing of them.
                r = run("d", args + ["--version"], work)
                self.assertRegex(r.stdout.decode(), rf"^bgmrip-d \d+\.\d+\.\d+{NL}$", shown(r))
                shutil.rmtree(work)

    def test_a_word_meant_as_an_option_is_named_as_none(self):
        no_option = 'note: "{}" is not an option of bgmrip-c (see --help); it is read as repeat 0'
        refusal = "repeat must be 1-10\n"
        cases = [
            # the words, what is printed
            (["--mp3"], no_option.format("--mp3") + "\n" + refusal),
            (["--quality=4", "t1"], no_option.format("--quality=4") + "\n" + refusal),
            (["-o"], no_option.format("-o") + "; did you mean --ogg?\n" + refusal),
            (["t2", "--flca"], no_option.format("--flca") + "; did you mean --flac?\n" + refusal),
            # A negative number is a repeat count, out of range.
            (["-5"], refusal),
        ]
        work = folder_with_archive("c")
        for args, said in cases:
            with self.subTest(args=args):
                r = run("c", args, work)
                self.assertEqual((r.stdout.decode(), r.returncode), (lines(said), 1), shown(r))
        self.assertEqual(wav_files(work), [])
        shutil.rmtree(work)

    def test_words_that_almost_mean_something(self):
        # program, word, note (None: none, the word names the archive), folder to run in
        said = 'note: "{}" is read as {} 0'
        no_option = 'note: "{}" is not an option of bgmrip-a (see --help); it is read as repeat 0'
        cases = [
            ("a", "kosnd.dat", None, "."),
            ("a", "KOSND.DAT", None, "."),
            ("a", "../kosnd.dat", None, "sub"),
            ("b", "KOSND_TR.DAT", None, "."),
            ("a", "flac", said.format("flac", "fade") + "; did you mean --flac?", "."),
            ("a", "--flca", no_option.format("--flca") + "; did you mean --flac?", "."),
            ("a", "-flac", no_option.format("-flac") + "; did you mean --flac?", "."),
            ("a", "--FLAC", no_option.format("--FLAC") + "; did you mean --flac?", "."),
            ("a", "--lsit", no_option.format("--lsit") + "; did you mean --list?", "."),
            ("a", "--loop-point", no_option.format("--loop-point") + "; did you mean --loop-points?", "."),
            ("a", "--splt", no_option.format("--splt") + "; did you mean --split?", "."),
            ("a", "--lenght=10:00", no_option.format("--lenght=10:00") + "; did you mean --length=TIME?", "."),
            ("a", "Help=me", said.format("Help=me", "repeat") + "; did you mean --help?", "."),
            ("a", "--versoin", no_option.format("--versoin") + "; did you mean --version?", "."),
            ("a", "--OGG", no_option.format("--OGG") + "; did you mean --ogg?", "."),
            ("a", "-og", no_option.format("-og") + "; did you mean --ogg?", "."),
            ("a", "replaygain", said.format("replaygain", "repeat") + "; did you mean --replaygain?", "."),
            ("a", "--ReplayGain", no_option.format("--ReplayGain") + "; did you mean --replaygain?", "."),
            ("a", "--replay-gain", no_option.format("--replay-gain") + "; did you mean --replaygain?", "."),
            ("a", "--replaygian", no_option.format("--replaygian") + "; did you mean --replaygain?", "."),
            ("a", "-replaygain=on", no_option.format("-replaygain=on") + "; did you mean --replaygain?", "."),
            # Two edits from --flac and from --list: the first in the order wins.
            ("a", "--flit", no_option.format("--flit") + "; did you mean --flac?", "."),
            # The whole word counts, not the part a note shows.
            ("a", "-" * 45 + "flac", no_option.format("-" * 40 + "...") + "; did you mean --flac?", "."),
            ("a", "--fade", no_option.format("--fade"), "."),
            ("a", "x", said.format("x", "repeat"), "."),
            ("a", "F", said.format("F", "fade"), "."),
        ]
        for letter, word, note, where in cases:
            with self.subTest(word=word):
                work = folder_with_archive(letter)
                os.mkdir(os.path.join(work, "sub"))
                r = run(letter, [word, "--list", "t1"], os.path.join(work, where))
                out = r.stdout.decode().split(NL)
                if note is None:
                    # No note, no repeat count: the listing, of that archive.
                    self.assertEqual(r.returncode, 0, shown(r))
                    self.assertTrue(out[0].startswith(f"bgmrip-{letter}: "), out)
                    # Present, or on a file system that tells case apart not found.
                    self.assertTrue(out[-2].startswith(word + ": present") or out[-2] == word + " not found.", out[-2])
                else:
                    self.assertEqual(out[0], note)
                    self.assertEqual(r.returncode, 0 if note.startswith(said.format(word, "fade")) else 1, shown(r))
                shutil.rmtree(work)
        # Such a word names the archive of a rip too, and is no repeat word for --split.
        work = folder_with_archive("a")
        r = run("a", ["kosnd.dat", "1", "t2"], work)
        self.assertEqual((r.stdout.decode(), r.returncode), (lines(summary(2, 2, 1, 0, 0) + creates("a", [2])), 0),
                         shown(r))
        r = run("a", ["--split", "t2", "kosnd.dat"], work)
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(len(wav_files(work)), 3)
        shutil.rmtree(work)


if __name__ == "__main__":
    main(globals())

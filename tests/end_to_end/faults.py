#!/usr/bin/env python3
"""Folders that take no file, full disks, file-size limits, injected file
system faults, failed closes and standard output that cannot be written.

usage: faults.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

import hashlib

from common import *


def can_link_a_descriptor():
    """Whether this process may give an unnamed file a name through its
    descriptor (linkat with AT_EMPTY_PATH), which needs a privilege; the
    programs it starts inherit it."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(SCRATCH, os.O_TMPFILE | os.O_WRONLY, 0o600)
    try:
        name = os.path.join(SCRATCH, "linked-by-descriptor").encode()
        at_fdcwd, at_empty_path = -100, 0x1000
        linked = libc.linkat(fd, b"", at_fdcwd, name, at_empty_path) == 0
        if linked:
            os.unlink(name)
        return linked
    finally:
        os.close(fd)


def address_space(limit):
    """Limits the calling process's address space to limit bytes: for a
    preexec function, so that only the program under test has the limit."""
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


class failures(clean_failures, unittest.TestCase):
    def test_folder_problems(self):
        """A track that cannot be created is reported and the run goes on."""
        names = EDITIONS["d"]["names"]
        work = folder_with_archive("d")
        os.mkdir(os.path.join(work, names[2]))
        r = run("d", ["1"], work)
        self.assertEqual(r.stdout.decode(), lines(summary(1, 7, 1, 0, 0) + creates("d", range(1, 4))
                         + f"cannot create {names[2]}: Is a directory\n" + creates("d", range(4, 8))), shown(r))
        self.assertEqual(r.returncode, 1, shown(r))
        self.assertTrue(os.path.isdir(os.path.join(work, names[2])))
        self.assertEqual(os.listdir(os.path.join(work, names[2])), [])
        for k in [1, 2, 4, 5, 6, 7]:
            self.assertEqual(os.path.getsize(os.path.join(work, names[k - 1])), size_of("d", k, 1))
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_a_folder_that_takes_no_file(self):
        """A folder where no file can be made is said once, with its absolute
        path, and ends the run, instead of a line for every track; one that
        takes files but cannot be read is noted once, and the run goes on;
        one that cannot be listed for another reason is said, and the run
        goes on."""
        d1 = EDITIONS["d"]["names"][0]
        refused = "cannot write into {}: {}\n"
        leftover = f".bgmrip-{dead_pid()}-0.part"
        cases = [
            # what, how the folder is made so (a mount, the mode it is given, or the
            # descriptors the run may have open), the tracks asked for, what the run says
            # after its summary line, the exit status, what the folder holds afterwards
            # (a stopped run's file was put there if it is named)
            # Wine answers a read-only file system with access denied.
            ("a read-only file system", "mount", None,
             creates("d", [1]) + refused.format("WORK", "Permission denied" if WINDOWS else "Read-only file system"),
             1, ["ursnd.dat"]),
        ]
        if WINDOWS:
            print(f"skipped folders without permissions: {POSIX_ONLY}"
                  "Wine ignores the folder's permissions as it runs as its owner")
        else:
            cases += [
                ("no permission to write", 0o555, None, creates("d", [1]) + refused.format("WORK", "Permission denied"),
                 1, ["ursnd.dat"]),
                # The folder's refusal is said once, by the track, not of the leftover too.
                ("no permission to write, with a stopped run's file in it", 0o555, None,
                 creates("d", [1]) + refused.format("WORK", "Permission denied"), 1, sorted(["ursnd.dat", leftover])),
                ("written and searched but not read", 0o333, 1,
                 "note: WORK cannot be read, so its new names are not synced and its leftovers not swept\n"
                 + creates("d", [1]), 0, sorted(["ursnd.dat", d1])),
                # Room for the standard streams and the archive: the folder
                # cannot be opened for the sweep, nor a file made.
                ("no descriptor left to list it", "4 open files", 1,
                 "cannot look for leftovers in WORK: Too many open files\n" + creates("d", [1])
                 + f"cannot create {d1}: Too many open files\n", 1, ["ursnd.dat"]),
            ]
        for what, how, track, said, status, left in cases:
            with self.subTest(what):
                work = folder_with_archive("d")
                kw = {}
                if leftover in left:
                    path = os.path.join(work, leftover)
                    open(path, "wb").close()
                    os.utime(path, (time.time() - 61, time.time() - 61))
                if how == "4 open files":
                    kw["preexec_fn"] = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))
                elif how != "mount":
                    if unprivileged():
                        can_run_unprivileged(self)
                    kw["preexec_fn"] = unprivileged()
                    os.chmod(work, how)
                else:
                    read_only_mount(self, work)
                try:
                    r = run("d", ["1"] + ([f"t{track}"] if track else []), work, **kw)
                finally:
                    if how == "mount":
                        subprocess.run(["umount", work], check=True)
                self.assertEqual((r.returncode, r.stdout.decode()),
                                 (status, lines(summary(track or 1, track or 7, 1, 0, 0)
                                                + said.replace("WORK", native_path(work)))),
                                 shown(r))
                self.assertEqual(sorted(os.listdir(work)), left)
                os.chmod(work, 0o777)
                shutil.rmtree(work)

    def test_disk_full_keeps_the_older_file(self):
        name = EDITIONS["d"]["names"][0]
        work = new_folder()
        # A file system of 1 MiB, with the archive outside it.
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", work], capture_output=True)
        if r.returncode != 0:
            self.skipTest("needs a small file system: mount -t tmpfs is refused here: "
                          + r.stderr.decode().strip())
        try:
            os.chmod(work, 0o777)
            os.symlink(archive_for("d"), os.path.join(work, "ursnd.dat"))
            for kind, env in temporary_kinds():
                with self.subTest(kind):
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(b"an older rip")
                    r = run("d", ["t1"], work, env=env)
                    self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + creates("d", [1])
                                     + f"cannot write {name}: No space left on device\n"), shown(r))
                    self.assertEqual(r.returncode, 1, shown(r))
                    with open(os.path.join(work, name), "rb") as f:
                        self.assertEqual(f.read(), b"an older rip")
                    self.assertEqual(sorted(os.listdir(work)), sorted([name, "ursnd.dat"]))
        finally:
            subprocess.run(["umount", work], check=True)
        shutil.rmtree(work)

    def test_file_size_limit_keeps_the_older_file(self):
        posix_only(self, POSIX_ONLY + "a file-size limit (RLIMIT_FSIZE)")
        name = EDITIONS["d"]["names"][0]
        for (kind, env), ignore_in_parent in [(k, i) for k in temporary_kinds() for i in (True, False)]:
            with self.subTest(kind, sigxfsz_ignored_by_caller=ignore_in_parent):
                work = folder_with_archive("d")
                with open(os.path.join(work, name), "wb") as f:
                    f.write(b"an older rip")

                def limit():
                    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore_in_parent else signal.SIG_DFL)

                r = run("d", ["t1"], work, preexec_fn=limit, env=env)
                self.assertEqual(r.stdout.decode(), summary(1, 1, 2, 0, 0) + creates("d", [1])
                                 + f"cannot write {name}: File too large\n", shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                with open(os.path.join(work, name), "rb") as f:
                    self.assertEqual(f.read(), b"an older rip")
                self.assert_clean(work)
                shutil.rmtree(work)

    def test_address_space_limits(self):
        """However little memory the system grants (RLIMIT_AS), a run either
        does its whole job or says that memory ran out: never an abort, never
        a leftover. A limit below what the dynamic loader needs for the
        program and its libraries (about 6 MiB with the C library alone, 10
        MiB with the preload library's C++ library) stops the run before the
        program's first instruction; there the loader says so, and the
        folder must still be untouched."""
        posix_only(self, POSIX_ONLY + "an address-space limit (RLIMIT_AS)")
        # At the table's middle limit: ThreadSanitizer starts under 1 GiB
        # but not under 64 MiB, AddressSanitizer under neither.
        probe = run("d", ["--version"], SCRATCH, preexec_fn=lambda: address_space(64 << 20))
        if b"Sanitizer" in probe.stderr:
            self.skipTest("a program built with a sanitizer reserves its shadow memory beyond any such limit")
        name = EDITIONS["d"]["names"][0]
        cases = [
            # what, words, the file's extension (None: a listing, which writes nothing)
            ("WAV", ["1", "t1"], ".wav"),
            ("FLAC", ["1", "t1", "--flac"], ".flac"),
            ("Ogg Vorbis", ["1", "t1", "--ogg"], ".ogg"),
            ("the listing", ["--list", "1", "--ogg"], None),
            # The loudness of every track measured first, in pages of its
            # own or, where none are granted, on one thread in the program's.
            ("FLAC with ReplayGain tags", ["1", "t1", "--flac", "--replaygain"], ".flac"),
            ("the listing with ReplayGain figures", ["--list", "1", "--ogg", "--replaygain"], None),
        ]
        # MiB; below 16 the loader itself may find no room.
        limits = [8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256]
        for what, words, ext in cases:
            track = name[:-len(".wav")] + ext if ext else None
            # What the run gives without a limit, which the tests of each format check.
            work = folder_with_archive("d")
            unlimited = run("d", words, work)
            self.assertEqual(unlimited.returncode, 0, shown(unlimited))
            made = None
            if track:
                with open(os.path.join(work, track), "rb") as f:
                    made = f.read()
            shutil.rmtree(work)
            for mib, (kind, env) in [(m, k) for m in limits for k in temporary_kinds()]:
                with self.subTest(what, limit_mib=mib, temporaries=kind):
                    work = folder_with_archive("d")
                    if track:
                        with open(os.path.join(work, track), "wb") as f:
                            f.write(b"an older rip")
                    r = run("d", words, work, env=env, preexec_fn=lambda: address_space(mib << 20))
                    out = r.stdout.decode()
                    if r.returncode == 127 and out == "" and b"error while loading shared libraries" in r.stderr:
                        self.assertLess(mib, 16, shown(r))
                        left = b"an older rip"
                    elif track is None:
                        self.assertEqual((r.returncode, out, r.stderr), (0, unlimited.stdout.decode(), b""),
                                         shown(r))
                    elif r.returncode == 0:
                        self.assertEqual((out, r.stderr), (unlimited.stdout.decode(), b""), shown(r))
                        left = made
                    else:
                        self.assertEqual((r.returncode, out, r.stderr),
                                         (1, unlimited.stdout.decode()
                                          + f"cannot write {track}: Cannot allocate memory\n", b""), shown(r))
                        left = b"an older rip"
                    self.assertEqual(sorted(os.listdir(work)), sorted(["ursnd.dat"] + ([track] if track else [])),
                                     shown(r))
                    if track:
                        with open(os.path.join(work, track), "rb") as f:
                            self.assertTrue(f.read() == left, f"{track} holds neither the older file nor the "
                                            f"unlimited run's{shown(r)}")
                    shutil.rmtree(work)

    def test_injected_file_system_faults(self):
        """Calls that fail as they do on some systems, made to by the preload library."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that fails calls")
        names = EDITIONS["d"]["names"]
        both, unnamed = [k for k, _ in temporary_kinds()], ["unnamed files"]
        every = ["1"]
        cases = [
            # what, faults, temporaries, what has track 1's name, arguments,
            # what follows each Create line (track: message), exit status, left
            ("the older file cannot be looked at", {"BGMRIP_FAIL_LSTAT": errno.EIO}, both, "older", ["1", "t1"],
             {1: "cannot create {}: Input/output error\n"}, 1, []),
            ("the older file cannot be looked at, for want of permission", {"BGMRIP_FAIL_LSTAT": errno.EACCES},
             both, "older", ["1", "t1"], {1: "cannot create {}: Permission denied\n"}, 1, []),
            # No /proc, and a kernel that links a descriptor only for the
            # privileged: written again through a named file, said nowhere.
            # Once refused, the rest of the run does not try again: a third
            # link (track 2's first) ends the program.
            ("no way to name an unnamed file: every track written all the same",
             {"BGMRIP_FAIL_LINKAT": errno.ENOENT, "BGMRIP_FORBID": "linkat:3"}, unnamed, None, every, {}, 0, []),
            # No /proc, where the run may link the descriptor itself (as
            # root): each file is written once, straight to its name, and
            # never has a hidden one (a rename would end the program).
            ("no /proc, a run that may link a descriptor: each track written once",
             {"BGMRIP_FAIL_PROC_LINKAT": errno.ENOENT, "BGMRIP_FORBID": "rename:1"}, unnamed, None, every, {}, 0, []),
            ("naming an unnamed file not permitted", {"BGMRIP_FAIL_LINKAT": errno.EPERM}, unnamed, "older",
             ["1", "t1"], {}, 0, []),
            ("naming an unnamed file not supported", {"BGMRIP_FAIL_LINKAT": errno.EOPNOTSUPP}, unnamed, None,
             ["1", "t1"], {}, 0, []),
            ("naming an unnamed file refused as invalid", {"BGMRIP_FAIL_LINKAT": errno.EINVAL}, unnamed, "older",
             ["1", "t1"], {}, 0, []),
            ("a link that fails for want of space, track after track", {"BGMRIP_FAIL_LINKAT": errno.ENOSPC},
             unnamed, None, every, {k: "cannot create {}: No space left on device\n" for k in range(1, 8)}, 1, []),
            ("a link over an older file that fails", {"BGMRIP_FAIL_LINKAT": errno.EIO}, unnamed, "older",
             ["1", "t1"], {1: "cannot create {}: Input/output error\n"}, 1, []),
            ("a temporary that cannot be removed after a failed rename", {"BGMRIP_FAIL_UNLINK": errno.EBUSY},
             both, "dir", ["1", "t1"],
             {1: "cannot create {}: Is a directory\ncannot remove .bgmrip-PID-0.part: Device or resource busy\n"},
             1, [".bgmrip-PID-0.part"]),
            ("a temporary that cannot be removed after a failed write", {"BGMRIP_FAIL_UNLINK": errno.EIO},
             ["named temporary files"], "older", ["1", "t1", "size limit"],
             {1: "cannot write {}: File too large\ncannot remove .bgmrip-PID-0.part: Input/output error\n"},
             1, [".bgmrip-PID-0.part"]),
        ]
        for what, faults, kinds, older, args, said, status, left in cases:
            for kind in kinds:
                with self.subTest(what, temporaries=kind):
                    if "BGMRIP_FAIL_PROC_LINKAT" in faults and not can_link_a_descriptor():
                        self.skipTest("needs the privilege to link a descriptor, which this run lacks")
                    work = folder_with_archive("d")
                    path = os.path.join(work, names[0])
                    if older == "older":
                        with open(path, "wb") as f:
                            f.write(b"an older rip")
                    elif older == "dir":
                        os.mkdir(path)
                    env = faults_env(**faults, **({"BGMRIP_REFUSE_TMPFILE": errno.EOPNOTSUPP}
                                                  if kind != "unnamed files" else {}))
                    size_limit = "size limit" in args

                    def limits():
                        # Room for the standard streams, the archive and
                        # one temporary at a time: a descriptor kept open
                        # after a failure soon makes the next one fail.
                        resource.setrlimit(resource.RLIMIT_NOFILE, (8, 8))
                        if size_limit:
                            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

                    r = run("d", [a for a in args if a != "size limit"], work, env=env, preexec_fn=limits)
                    tracks = range(1, 8) if args == every else [1]
                    expected = summary(tracks[0], tracks[-1], 1, 0, 0) + "".join(
                        creates("d", [k]) + said.get(k, "").format(names[k - 1]) for k in tracks)
                    self.assertEqual(re.sub(r"\.bgmrip-\d+-", ".bgmrip-PID-", r.stdout.decode()), expected, shown(r))
                    self.assertEqual(r.returncode, status, shown(r))
                    self.assertEqual([re.sub(r"-\d+-", "-PID-", n) for n in temporaries(work)], left)
                    for k in tracks:
                        if k in said and older == "older":
                            with open(path, "rb") as f:
                                self.assertEqual(f.read(), b"an older rip")
                        elif k not in said:
                            self.assertEqual(os.path.getsize(os.path.join(work, names[k - 1])), size_of("d", k, 1))
                    if older == "dir":
                        os.rmdir(path)
                    shutil.rmtree(work)

    def test_synced_before_named(self):
        """A file's data is synced before it has the track's name, the folder
        once it has it; a file system without a sync is no failure, a folder
        that cannot be opened for its sync is, and a file under its name is
        never taken away again."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that fails calls")
        name = EDITIONS["d"]["names"][0]
        eio = f"cannot write {name}: Input/output error\n"
        unsynced = f"wrote {name}, but cannot sync the folder: Input/output error\n"
        unclosed = f"wrote {name}, but cannot close it: Input/output error\n"
        cases = [
            # what, faults, an older file, what follows the Create line, exit
            # status, what has the name afterwards ("older", "new" or None)
            ("the data cannot be synced, over an older file", {"BGMRIP_FAIL_FDATASYNC": errno.EIO}, True,
             eio, 1, "older"),
            ("the data cannot be synced, on a new name", {"BGMRIP_FAIL_FDATASYNC": errno.EIO}, False,
             eio, 1, None),
            ("no sync on this file system (EINVAL)", {"BGMRIP_FAIL_FDATASYNC": errno.EINVAL}, True, "", 0, "new"),
            ("no sync on this file system (ENOTSUP)", {"BGMRIP_FAIL_FDATASYNC": errno.ENOTSUP}, False, "", 0,
             "new"),
            ("no sync on this file system (ENOSYS)", {"BGMRIP_FAIL_FDATASYNC": errno.ENOSYS}, True, "", 0, "new"),
            ("the folder cannot be synced: the new file stays", {"BGMRIP_FAIL_FSYNC": errno.EIO}, True,
             unsynced, 1, "new"),
            ("a folder without a sync", {"BGMRIP_FAIL_FSYNC": errno.EINVAL}, False, "", 0, "new"),
            # As under ulimit -n 5, where the standard streams, the archive and
            # the track leave none for the folder. (A real limit would also
            # starve a sanitizer build's runtime, which needs descriptors of
            # its own for its checks.)
            ("no descriptor left to open the folder for its sync", {"BGMRIP_FAIL_FOLDER_OPEN": errno.EMFILE}, True,
             f"wrote {name}, but cannot sync the folder: Too many open files\n", 1, "new"),
            ("the close fails once the file has its name: it stays", {"BGMRIP_FAIL_CLOSE": errno.EIO}, True,
             unclosed, 1, "new"),
            ("the close fails on a new name: it stays", {"BGMRIP_FAIL_CLOSE": errno.EIO}, False, unclosed, 1,
             "new"),
            # The first step that failed is said.
            ("both the folder's sync and the close fail", {"BGMRIP_FAIL_FSYNC": errno.EIO,
                                                           "BGMRIP_FAIL_CLOSE": errno.ENOSPC}, False,
             unsynced, 1, "new"),
        ]
        for what, faults, older, said, status, left in cases:
            for kind, env in temporary_kinds():
                with self.subTest(what, temporaries=kind):
                    work = folder_with_archive("d")
                    path = os.path.join(work, name)
                    if older:
                        with open(path, "wb") as f:
                            f.write(b"an older rip")
                    env = dict(env or faults_env(), **{k: str(v) for k, v in faults.items()})
                    r = run("d", ["1", "t1"], work, env=env)
                    self.assertEqual(r.stdout.decode(), summary(1, 1, 1, 0, 0) + creates("d", [1]) + said, shown(r))
                    self.assertEqual(r.returncode, status, shown(r))
                    self.assertEqual(temporaries(work), [])
                    if left == "older":
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), b"an older rip")
                    elif left == "new":
                        self.assertEqual(os.path.getsize(path), size_of("d", 1, 1))
                    else:
                        self.assertFalse(os.path.exists(path))
                    shutil.rmtree(work)

    def test_a_bad_sector_met_while_signing_ahead(self):
        """A FLAC run takes later files' MD5s on other threads while it
        writes earlier ones. A read that fails there is said only when its
        file is played, so that every thread count leaves what one thread
        leaves: the files before it, the same message and status."""
        if WINDOWS or not ARGS.fs_faults or shutil.which("taskset") is None or len(os.sched_getaffinity(0)) < 2:
            self.skipTest(POSIX_ONLY + "the preload library that fails calls, taskset and two processors")
        start, _, total = EDITIONS["d"]["entries"][2]
        env = faults_env(BGMRIP_FAIL_PREAD_AT=f"{errno.EIO}:{start + total // 2}")
        results = []
        for pin in ([], ["taskset", "-c", "0"]):
            work = folder_with_archive("d")
            r = subprocess.run(pin + RUNNER + [program("d"), "1", "--flac"], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=GUARD)
            files = {}
            for name in os.listdir(work):
                with open(os.path.join(work, name), "rb") as f:
                    files[name] = hashlib.sha256(f.read()).hexdigest()
            results.append((r.returncode, r.stdout, r.stderr, files))
            shutil.rmtree(work)
        self.assertEqual(results[0], results[1])
        self.assertEqual(results[0][0], 1)
        self.assertTrue(results[0][1].endswith(b"cannot read %s: Input/output error\n" % ARCHIVE_NAMES["d"].encode()),
                        results[0][1])
        flacs = sorted(n for n in results[0][3] if n.endswith(".flac"))
        self.assertEqual(flacs, sorted(n[:-len(".wav")] + ".flac" for n in EDITIONS["d"]["names"][:2]))

    def test_a_failed_close_leaves_another_runs_file(self):
        """Another run's file, put under the name while this run's close
        is failing, stays."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that holds a run")
        name = EDITIONS["d"]["names"][0]
        for kind, env in temporary_kinds():
            with self.subTest(kind):
                work = folder_with_archive("d")
                path = os.path.join(work, name)
                p = start("d", ["1", "t1"], work, env=dict(env or faults_env(), BGMRIP_FAIL_CLOSE=str(errno.EIO),
                                                           BGMRIP_HOLD=f"close:1:{gate()}"))
                wait_at_gate(p)
                self.assertEqual(os.path.getsize(path), size_of("d", 1, 1))
                with open(os.path.join(work, "other"), "wb") as f:
                    f.write(b"another run's rip")
                os.rename(os.path.join(work, "other"), path)
                open(gate(), "wb").close()
                ended = finished(p)
                os.unlink(gate())
                self.assertEqual(ended.stdout.decode(), summary(1, 1, 1, 0, 0) + creates("d", [1])
                                 + f"wrote {name}, but cannot close it: Input/output error\n", shown(ended))
                self.assertEqual(ended.returncode, 1, shown(ended))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), b"another run's rip")
                self.assertEqual(temporaries(work), [])
                shutil.rmtree(work)

    def test_a_closed_pipe_ends_no_run(self):
        """As with `bgmrip-d 1 | head -1`: every track is written, and the
        run says at its end that its output could not be written."""
        work = folder_with_archive("d")
        reader, writer = os.pipe()
        os.close(reader)  # gone before the first line
        r = subprocess.run(RUNNER + [program("d"), "1"], cwd=work, stdout=writer, stderr=subprocess.PIPE,
                           timeout=GUARD)
        os.close(writer)
        self.assertEqual((r.returncode, r.stderr.decode()), (1, lines("cannot write standard output\n")), shown(r))
        self.assertEqual(wav_files(work), sorted(EDITIONS["d"]["names"]))
        for k, name in enumerate(EDITIONS["d"]["names"], 1):
            self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", k, 1))
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_file_size_limit_on_standard_output_too(self):
        posix_only(self, POSIX_ONLY + "a file-size limit (RLIMIT_FSIZE)")
        # The limit strikes the summary line first: no signal may end the run.
        work = folder_with_archive("d")
        log = os.path.join(SCRATCH, "log")
        with open(log, "wb") as out:
            r = subprocess.run([program("d"), "t1"], cwd=work, stdout=out, stderr=subprocess.PIPE, timeout=GUARD,
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40)))
        self.assertEqual(r.returncode, 1, shown(r))
        self.assertEqual(r.stderr.decode(), "cannot write standard output\n", shown(r))
        self.assertEqual(wav_files(work), [])
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_standard_output_that_cannot_be_written(self):
        # Wine hands the Windows programs /dev/full as a file that takes nothing.
        with open("/dev/full", "w") as full:
            r = subprocess.run(RUNNER + [program("a"), "--version"], stdout=full, stderr=subprocess.PIPE,
                               timeout=GUARD)
        self.assertEqual(r.returncode, 1, shown(r))
        self.assertEqual(r.stderr.decode(), lines("cannot write standard output\n"), shown(r))


if __name__ == "__main__":
    main(globals())

#!/usr/bin/env python3
"""How a file is put in place: what a replaced file keeps, stale temporaries,
and the sweep of what a stopped run left.

usage: publishing.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

from common import *


class files(unittest.TestCase):
    """What the programs promise about the files they replace."""

    def path_kinds(self):
        return temporary_kinds()

    def test_a_replaced_file_keeps_its_mode(self):
        name = EDITIONS["d"]["names"][0]
        if WINDOWS:
            # Wine shows a file without write permission as read-only and
            # makes a read-only file so.
            cases = [(None, 0o022, 0o644), (0o444, 0o022, 0o444)]
        else:
            cases = [(None, 0o022, 0o644), (None, 0o027, 0o640), (0o600, 0o022, 0o600),
                     (0o444, 0o022, 0o444), (0o755, 0o077, 0o755)]
        for kind, env in self.path_kinds():
            for older, umask, mode in cases:
                with self.subTest(kind, older=oct(older) if older else None, umask=oct(umask)):
                    work = folder_with_archive("d")
                    path = os.path.join(work, name)
                    if older is not None:
                        with open(path, "wb") as f:
                            f.write(b"an older rip")
                        os.chmod(path, older)
                    r = run("d", ["t1"], work, env=env, preexec_fn=lambda: os.umask(umask))
                    self.assertEqual(r.returncode, 0, shown(r))
                    self.assertEqual(os.path.getsize(path), size_of("d", 1, 2))
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
                    shutil.rmtree(work)

    def test_what_a_replaced_name_keeps(self):
        """A regular file's owner, group and mode carry over where the run may
        set them; a link or a pipe under the name gives way to a new file."""
        posix_only(self, POSIX_ONLY + "owners, links and pipes")
        if os.geteuid() != 0:
            self.skipTest("needs root, to make files of other owners")
        can_run_unprivileged(self)
        name = EDITIONS["d"]["names"][0]
        nobody = 65534
        cases = [
            # what, what has the name (kind, owner, group, mode), run unprivileged,
            # the new file's owner, group and mode (umask 022)
            ("another user's file, replaced by root", ("file", 1000, 1001, 0o600), False, (1000, 1001, 0o600)),
            ("root's file, replaced by a user who may not give it away", ("file", 0, 0, 0o664), True,
             (nobody, nobody, 0o664)),
            ("a link to another user's file: not followed", ("link", 1000, 1001, 0o600), False, (0, 0, 0o644)),
            ("a named pipe", ("fifo", 1000, 1001, 0o600), False, (0, 0, 0o644)),
        ]
        for kind, env in temporary_kinds():
            for what, (older, uid, gid, mode), drop, want in cases:
                with self.subTest(what, temporaries=kind):
                    work = folder_with_archive("d")
                    path = os.path.join(work, name)
                    target = os.path.join(work, "elsewhere")
                    made = target if older == "link" else path
                    if older == "fifo":
                        os.mkfifo(made)
                    else:
                        with open(made, "wb") as f:
                            f.write(b"an older rip")
                    if older == "link":
                        os.symlink(target, path)
                    os.chown(made, uid, gid)
                    os.chmod(made, mode)

                    def start_as():
                        os.umask(0o022)
                        if drop:
                            unprivileged()()

                    r = run("d", ["t1"], work, env=env, preexec_fn=start_as)
                    self.assertEqual(r.stdout.decode(), summary(1, 1, 2, 0, 0) + creates("d", [1]), shown(r))
                    self.assertEqual(r.returncode, 0, shown(r))
                    st = os.lstat(path)
                    self.assertTrue(stat.S_ISREG(st.st_mode))
                    self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), want)
                    self.assertEqual(st.st_size, size_of("d", 1, 2))
                    if older == "link":
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), b"an older rip")
                        st = os.stat(target)
                        self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (uid, gid, mode))
                    shutil.rmtree(work)

    def test_a_file_that_takes_the_name_meanwhile_is_replaced_like_an_older_one(self):
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that holds a run")
        name = EDITIONS["d"]["names"][0]
        work = folder_with_archive("d")
        path = os.path.join(work, name)
        # Held just before the finished file is linked to its free name.
        p = start("d", ["t1"], work, env=faults_env(BGMRIP_HOLD=f"linkat:1:{gate()}"))
        wait_at_gate(p)
        with open(path, "wb") as f:
            f.write(b"a rip by someone else")
        os.chmod(path, 0o600)
        open(gate(), "wb").close()
        r = finished(p)
        os.unlink(gate())
        self.assertEqual(r.stdout.decode(), summary(1, 1, 2, 0, 0) + creates("d", [1]), shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(os.path.getsize(path), size_of("d", 1, 2))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(temporaries(work), [])
        shutil.rmtree(work)

    def test_an_exfat_folder_under_wine(self):
        """Wine in an exFAT folder (through FUSE) calls the volume NTFS and
        refuses hard links with access denied: the older files stay whole
        until the new ones replace them, and every track is written by moving."""
        if not WINDOWS:
            self.skipTest("Wine's answer to a hard link in an exFAT folder")
        tools = [shutil.which(t) for t in ("losetup", "mkfs.exfat", "mount.exfat-fuse")]
        if os.geteuid() != 0 or None in tools:
            self.skipTest("needs root, losetup and the exFAT tools (Debian packages exfatprogs, exfat-fuse)")
        image = os.path.join(tempfile.mkdtemp(dir=SCRATCH), "exfat.img")
        with open(image, "wb") as f:
            f.truncate(256 << 20)
        subprocess.run(["mkfs.exfat", image], check=True, capture_output=True, timeout=GUARD)
        r = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, timeout=GUARD)
        if r.returncode != 0:
            self.skipTest("no loop device here: " + r.stderr.decode().strip())
        loop = r.stdout.decode().strip()
        mount = tempfile.mkdtemp(dir=SCRATCH)
        try:
            r = subprocess.run(["mount.exfat-fuse", loop, mount], capture_output=True, timeout=GUARD)
            if r.returncode != 0:
                self.skipTest("mount.exfat-fuse is refused here: " + r.stderr.decode().strip())
            try:
                work = os.path.join(mount, "rip")
                os.mkdir(work)
                names = EDITIONS["d"]["names"]
                for name in names[:2]:
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(b"an older rip")
                archive = "Z:" + archive_for("d").replace("/", "\\")
                r = run("d", [archive, "1"], work)
                self.assertEqual(r.stdout.decode(), lines(summary(1, 7, 1, 0, 0) + creates("d", range(1, 8))), shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(wav_files(work), sorted(names))
                for k, name in enumerate(names, 1):
                    self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", k, 1), name)
                self.assertEqual(temporaries(work), [])
            finally:
                subprocess.run(["umount", mount], check=True, timeout=GUARD)
        finally:
            subprocess.run(["losetup", "-d", loop], check=True, timeout=GUARD)
            os.unlink(image)

    def test_a_stale_temporary_is_never_reused(self):
        posix_only(self, POSIX_ONLY + "the process number is known before the program starts")
        # A file left by a killed run whose process number came round again.
        name = EDITIONS["d"]["names"][0]
        for kind, env in self.path_kinds():
            with self.subTest(kind):
                work = folder_with_archive("d")

                def plant():
                    with open(f".bgmrip-{os.getpid()}-0.part", "wb") as f:
                        f.write(b"stale" * 2000000)

                r = run("d", ["t1"], work, env=env, preexec_fn=plant)
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", 1, 2))
                stale = temporaries(work)
                self.assertEqual(len(stale), 1)
                self.assertEqual(os.path.getsize(os.path.join(work, stale[0])), 10000000)
                shutil.rmtree(work)

    def test_a_stale_temporary_is_never_reused_on_windows(self):
        if not WINDOWS:
            self.skipTest("Wine's process numbers; the one above plants the POSIX one")
        # Wine's number for the run is known only afterwards, from its trace of
        # the loaded modules: every number it can give is planted, each
        # changed within the minute so that the run's cleanup leaves it too.
        name = EDITIONS["d"]["names"][0]
        work = folder_with_archive("d")
        planted = [f".bgmrip-{pid}-0.part" for pid in range(4, 65536, 4)]
        for stale in planted:
            open(os.path.join(work, stale), "wb").close()
        r = run("d", ["t1"], work, env=wine_traced())
        pid = wine_process_number(r.stderr.decode(), "d")
        if pid is None:
            shutil.rmtree(work)
            self.skipTest("this Wine does not trace the modules it loads, so the run's number is unknown")
        own = f".bgmrip-{pid}-0.part"
        self.assertIn(own, planted)
        self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + creates("d", [1])), shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", 1, 2))
        left = set(temporaries(work))
        self.assertEqual((sorted(set(planted) - left), sorted(left - set(planted))), ([], []), "(gone, new)")
        self.assertEqual(os.path.getsize(os.path.join(work, own)), 0)
        shutil.rmtree(work)


class sweeps(unittest.TestCase):
    """A later run removes what a stopped run left, and only that."""

    def test_a_later_run_on_windows_removes_only_what_a_stopped_run_left(self):
        if not WINDOWS:
            self.skipTest("Windows' process numbers; the table above has the POSIX ones")
        # A live run, held at its first line by a full pipe, and its number.
        hold_r, hold_w = os.pipe()
        os.set_blocking(hold_w, False)
        try:
            while True:
                os.write(hold_w, b"x" * 4096)
        except BlockingIOError:
            pass
        busy = folder_with_archive("c")
        held = subprocess.Popen(RUNNER + [program("c"), "10"], cwd=busy, stdout=hold_w, stderr=subprocess.PIPE,
                                env=wine_traced())
        os.close(hold_w)
        trace, live = "", None
        while live is None:
            line = held.stderr.readline().decode(errors="replace")
            if not line:
                break
            trace += line
            live = wine_process_number(trace, "c")
        dead = 99999996  # far above the numbers Wine gives
        plain = summary(2, 2, 1, 0, 0)
        cases = [
            # what, name, made as, seconds since it last changed, what the run says of it
            ("a stopped run's file", f".bgmrip-{dead}-0.part", "file", 61,
             f"removed .bgmrip-{dead}-0.part, left by a run that was stopped\n"),
            ("a live run's file", f".bgmrip-{live}-0.part", "file", 61, ""),
            # Wine shows a POSIX link as the file it points to: only a check
            # by handle of what was opened tells them apart.
            ("a link to a file elsewhere: its target stays", f".bgmrip-{dead}-0.part", "link", 61, None),
            ("process number 0", ".bgmrip-0-0.part", "file", 61, ""),
            ("a number no Windows process has", f".bgmrip-{dead + 1}-0.part", "file", 61, ""),
            # Files the run may not remove are kept as they are, without a word.
            ("an immutable file", f".bgmrip-{dead}-0.part", "immutable", 61, ""),
            ("a file changed within the minute", f".bgmrip-{dead}-0.part", "file", 50, ""),
            ("a directory", f".bgmrip-{dead}-0.part", "dir", 61, ""),
            # Windows finds names whatever their case: only the exact name counts.
            ("the name in capitals", f".BGMRIP-{dead}-0.PART", "file", 61, ""),
            ("a number with a leading zero", f".bgmrip-0{dead}-0.part", "file", 61, ""),
            ("a read-only file", f".bgmrip-{dead}-0.part", "read-only", 61, ""),
        ]
        try:
            for what, name, kind, age, said in cases:
                with self.subTest(what):
                    if live is None and "None" in name:
                        print(f"skipped {what}: this Wine does not trace the modules it loads")
                        continue
                    work = folder_with_archive("d")
                    path = os.path.join(work, name)
                    target = os.path.join(SCRATCH, "link-target")
                    if kind == "dir":
                        os.mkdir(path)
                    elif kind == "link":
                        with open(target, "wb") as f:
                            f.write(b"not a temporary")
                        os.utime(target, (time.time() - age, time.time() - age))
                        os.symlink(target, path)
                    else:
                        open(path, "wb").close()
                    changed = time.time() - age
                    os.utime(path, (changed, changed), follow_symlinks=False)
                    if kind == "read-only":
                        os.chmod(path, 0o444)  # which Wine shows as read-only, and Windows does not delete
                    if kind == "immutable" and subprocess.run(["chattr", "+i", path], capture_output=True).returncode:
                        print(f"skipped {what}: chattr +i is refused here")
                        shutil.rmtree(work)
                        continue
                    r = run("d", ["1", "t2"], work)
                    out = r.stdout.decode()
                    if kind == "immutable":
                        subprocess.run(["chattr", "-i", path], check=True)
                    if said is None:  # only the link may go, never what it points to
                        self.assertIn(out, [lines(plain + creates("d", [2])), lines(
                            plain + f"removed {name}, left by a run that was stopped\n" + creates("d", [2]))],
                            shown(r))
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), b"not a temporary")
                    else:
                        self.assertEqual(out, lines(plain + said + creates("d", [2])), shown(r))
                        self.assertEqual(os.path.lexists(path), not said.startswith("removed"))
                    self.assertEqual(r.returncode, 1 if said and said.startswith("cannot") else 0, shown(r))
                    self.assertEqual(wav_files(work), [EDITIONS["d"]["names"][1]])
                    shutil.rmtree(work)
        finally:
            held.kill()
            held.communicate(timeout=GUARD)
            os.close(hold_r)
            shutil.rmtree(busy)

    def test_a_later_run_removes_only_what_a_stopped_run_left(self):
        posix_only(self, POSIX_ONLY + "process numbers of this system")
        dead, live = dead_pid(), os.getpid()
        plain = summary(2, 2, 1, 0, 0)
        cases = [
            # what, name (SELF: the run's own number), made as, seconds since
            # it last changed, arguments, faults, what the run says of it
            ("a stopped run's file", f".bgmrip-{dead}-0.part", "file", 61, None, {},
             f"removed .bgmrip-{dead}-0.part, left by a run that was stopped\n"),
            ("a stopped run's link, never followed", f".bgmrip-{dead}-3.part", "link", 61, None, {},
             f"removed .bgmrip-{dead}-3.part, left by a run that was stopped\n"),
            ("the run's own number, as where every run is process 1", ".bgmrip-SELF-0.part", "file", 61,
             None, {}, "removed .bgmrip-SELF-0.part, left by a run that was stopped\n"),
            # Whatever number a name holds, the lock says whether its run lives.
            ("an unlocked file under a live number", f".bgmrip-{live}-0.part", "file", 61, None, {},
             f"removed .bgmrip-{live}-0.part, left by a run that was stopped\n"),
            ("a locked file under a dead number", f".bgmrip-{dead}-0.part", "locked", 61, None, {}, ""),
            ("a locked file under a number no process can have", ".bgmrip-4194305-0.part", "locked", 61,
             None, {}, ""),
            ("a file under a number above every process's", ".bgmrip-4194305-0.part", "file", 61, None, {}, ""),
            # Linux numbers processes below 4194304.
            ("a file under the number just above the highest", ".bgmrip-4194304-0.part", "file", 61, None, {}, ""),
            ("a file under the highest number", ".bgmrip-4194303-0.part", "file", 61, None, {},
             "removed .bgmrip-4194303-0.part, left by a run that was stopped\n"),
            ("a file under process number 0", ".bgmrip-0-0.part", "file", 61, None, {}, ""),
            ("a file the run may not open", f".bgmrip-{dead}-0.part", "private", 61, None, "unprivileged", ""),
            # Readable, but in a shared folder each user may remove only their own.
            ("another user's file in a folder of mode 1777: the run may not move it", f".bgmrip-{dead}-0.part",
             "another user's", 61, None, "unprivileged", ""),
            ("a file changed within the minute", f".bgmrip-{dead}-0.part", "file", 30, None, {}, ""),
            ("a directory", f".bgmrip-{dead}-0.part", "dir", 61, None, {}, ""),
            ("a named pipe", f".bgmrip-{dead}-0.part", "fifo", 61, None, {}, ""),
            ("a number with a leading zero", f".bgmrip-0{dead}-0.part", "file", 61, None, {}, ""),
            ("another ending", f".bgmrip-{dead}-0.parts", "file", 61, None, {}, ""),
            ("no attempt number", f".bgmrip-{dead}.part", "file", 61, None, {}, ""),
            ("a listing writes nothing", f".bgmrip-{dead}-0.part", "file", 61, ["--list"], {}, None),
            ("a refused run writes nothing", f".bgmrip-{dead}-0.part", "file", 61, ["t8"], {}, None),
            ("a removal that fails: said, and the run goes on", f".bgmrip-{dead}-0.part", "file", 61,
             None, {"BGMRIP_FAIL_UNLINK": errno.EIO},
             f"cannot remove .bgmrip-{dead}-0.part: Input/output error\n"),
            ("a removal the run may not make: kept, under its name", f".bgmrip-{dead}-0.part", "file", 61,
             None, {"BGMRIP_FAIL_UNLINK": errno.EPERM}, ""),
            ("a name that cannot be looked at", f".bgmrip-{dead}-0.part", "file", 61,
             None, {"BGMRIP_FAIL_HIDDEN_LSTAT": errno.EIO},
             f"cannot remove .bgmrip-{dead}-0.part: Input/output error\n"),
            # Not even root may move it: kept as any file the run may not touch.
            ("an immutable file", f".bgmrip-{dead}-0.part", "immutable", 61, None, {}, ""),
            ("a listing of the folder that fails: said, and the run goes on", f".bgmrip-{dead}-0.part", "file", 61,
             None, {"BGMRIP_FAIL_READDIR": errno.EIO}, "cannot look for leftovers in WORK: Input/output error\n"),
        ]
        for what, name, kind, age, args, faults, said in cases:
            with self.subTest(what):
                drop = None
                if faults == "unprivileged":
                    drop = unprivileged()
                    if drop is None:
                        print(f"skipped {what}: needs root, to run as a user the file is not for")
                        continue
                    can_run_unprivileged(self)
                    faults = {}
                if faults and not ARGS.fs_faults:
                    print(f"skipped {what}: needs the preload library")
                    continue
                work = folder_with_archive("d")
                target = os.path.join(SCRATCH, "link-target")
                with open(target, "wb") as f:
                    f.write(b"not a temporary")

                held = []

                def make(folder="."):
                    path = os.path.join(folder, name.replace("SELF", str(os.getpid())))
                    if kind in ("file", "locked", "private", "immutable", "another user's"):
                        open(path, "wb").close()
                    if kind == "locked":
                        # As a live run holds its file, in this or another PID namespace.
                        held.append(os.open(path, os.O_RDONLY))
                        fcntl.flock(held[0], fcntl.LOCK_EX)
                    elif kind == "private":
                        os.chmod(path, 0o600)
                    elif kind == "another user's":
                        os.chown(path, 1000, 1000)
                        os.chmod(path, 0o644)
                        os.chmod(folder, 0o1777)
                    elif kind == "link":
                        os.symlink(target, path)
                    elif kind == "dir":
                        os.mkdir(path)
                    elif kind == "fifo":
                        os.mkfifo(path)
                    changed = time.time() - age
                    os.utime(path, (changed, changed), follow_symlinks=False)
                    if kind == "immutable":
                        subprocess.run(["chattr", "+i", path], check=True, capture_output=True)
                    return path

                if kind == "immutable":
                    if subprocess.run(["chattr", "+i", work], capture_output=True).returncode:
                        print(f"skipped {what}: chattr +i is refused here")
                        shutil.rmtree(work)
                        continue
                    subprocess.run(["chattr", "-i", work], check=True)
                if "SELF" in name:
                    # Made by the run's process itself, before the program starts.
                    r = run("d", args or ["1", "t2"], work, preexec_fn=make)
                else:
                    make(work)
                    r = run("d", args or ["1", "t2"], work, env=faults_env(**faults) if faults else None,
                            preexec_fn=drop)
                out = r.stdout.decode()
                left = [n for n in os.listdir(work) if n.startswith(".bgmrip")]
                if said is None:
                    self.assertNotIn("remove", out, shown(r))
                    self.assertEqual(len(left), 1)
                else:
                    expected = plain + said.replace("WORK", native_path(work)) + creates("d", [2])
                    self.assertEqual(re.sub(r"\.bgmrip-\d+-0\.part", ".bgmrip-SELF-0.part", out)
                                     if "SELF" in name else out, lines(expected), shown(r))
                    self.assertEqual(r.returncode, 1 if said.startswith("cannot") else 0, shown(r))
                    self.assertEqual(len(left), 0 if said.startswith("removed") else 1)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"not a temporary")
                for fd in held:
                    os.close(fd)
                if kind == "immutable":
                    subprocess.run(["chattr", "-R", "-i", work], check=True)
                shutil.rmtree(work)

    def test_what_changes_under_the_sweep_is_kept_or_left_gone(self):
        """A run held at one step of the sweep while the leftover is removed
        or another file takes its name: the other file keeps the name, a
        leftover already gone is no failure, and nothing is said of either."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that holds a run")
        cases = [
            # what, the step held (BGMRIP_HOLD's CALL:N), what happens to the name meanwhile,
            # faults, whether the other file has the name afterwards
            ("another file takes the name while the leftover is locked", "flock:1", "taken", {}, True),
            ("the same where renameat2 is refused: the name is given back by a link", "flock:1", "taken",
             {"BGMRIP_FAIL_RENAMEAT2": errno.EINVAL}, True),
            ("another file takes the name between the look and the open", "open:1", "taken", {}, True),
            ("another run removes the leftover between the listing and the look", "lstat:1", "removed", {},
             False),
            ("another run removes the leftover while the sweep's rename waits", "rename:1", "removed", {}, False),
        ]
        for what, hold, meanwhile, faults, other in cases:
            with self.subTest(what):
                name = f".bgmrip-{dead_pid()}-0.part"
                work = folder_with_archive("d")
                path = os.path.join(work, name)
                with open(path, "wb") as f:
                    f.write(b"a stopped run's leftover")
                changed = time.time() - 61
                os.utime(path, (changed, changed))
                p = start("d", ["1", "t2"], work, env=faults_env(BGMRIP_HOLD=f"{hold}:{gate()}", **faults))
                wait_at_gate(p)
                if meanwhile == "taken":
                    with open(os.path.join(work, "newcomer"), "wb") as f:
                        f.write(b"a file that took the name")
                    os.rename(os.path.join(work, "newcomer"), path)
                else:
                    os.unlink(path)
                open(gate(), "wb").close()
                ended = finished(p)
                os.unlink(gate())
                self.assertEqual(ended.stdout.decode(), summary(2, 2, 1, 0, 0) + creates("d", [2]), shown(ended))
                self.assertEqual(ended.returncode, 0, shown(ended))
                self.assertEqual(temporaries(work), [name] if other else [])
                if other:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), b"a file that took the name")
                self.assertEqual(os.path.getsize(os.path.join(work, EDITIONS["d"]["names"][1])), size_of("d", 2, 1))
                shutil.rmtree(work)

    def test_a_live_run_in_another_pid_namespace_keeps_its_file(self):
        # There the first run's number is nobody's, or the second run's own.
        posix_only(self, POSIX_ONLY + "PID namespaces")
        if not ARGS.fs_faults:
            self.skipTest("needs the preload library that holds a run")
        if subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "true"], capture_output=True).returncode:
            self.skipTest("needs unshare --pid --mount-proc, which is refused here")
        work = folder_with_archive("d")
        name = EDITIONS["d"]["names"][0]
        # Held before its rename, its named temporary complete and old enough.
        p = start("d", ["1", "t1"], work, env=dict(no_tmpfile_env(), BGMRIP_HOLD=f"rename:1:{gate()}"))
        wait_at_gate(p)
        [hidden] = temporaries(work)
        then = time.time() - 61
        os.utime(os.path.join(work, hidden), (then, then))
        r = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", program("d"), "1", "t2"], cwd=work,
                           capture_output=True, timeout=GUARD)
        self.assertEqual(r.stdout.decode(), summary(2, 2, 1, 0, 0) + creates("d", [2]), shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        open(gate(), "wb").close()
        ended = finished(p)
        os.unlink(gate())
        self.assertEqual((ended.stdout.decode(), ended.returncode), (summary(1, 1, 1, 0, 0) + creates("d", [1]), 0),
                         shown(ended))
        self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", 1, 1))
        self.assertEqual(temporaries(work), [])
        shutil.rmtree(work)


if __name__ == "__main__":
    main(globals())

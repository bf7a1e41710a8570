#!/usr/bin/env python3
"""Runs ended by a signal, killed, or terminated on Windows: what stays.

usage: signals.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

from common import *


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


# Every signal whose default action ends a program, but SIGXFSZ and SIGPIPE,
# which the programs ignore so that a file-size limit or a closed pipe is a
# write error.
ENDING_SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM,
                  signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGVTALRM,
                  signal.SIGPROF] + ([signal.SIGPOLL] if hasattr(signal, "SIGPOLL") else [])


def no_core_and_default(sig):
    """A preexec function: no core file, and sig at its default action."""
    reset = default_action(sig)

    def prepare():
        no_core()
        reset()
    return prepare


class endings(unittest.TestCase):
    """However a run ends, no temporary file and no partial track stays,
    except what a SIGKILL leaves of a named temporary or of a file on its
    way over an older one, which the next run removes."""

    def check_leftovers(self, work, letter, repeat):
        wine_done_with(work)
        self.assertEqual(temporaries(work), [])
        for k, name in enumerate(EDITIONS[letter]["names"], 1):
            path = os.path.join(work, name)
            if os.path.exists(path):
                self.assertEqual(os.path.getsize(path), size_of(letter, k, repeat), path)

    def named_run(self, work, args, extra=None, **kw):
        """Edition C with named temporary files, so that the file in progress
        shows, and the preload library's other faults that extra asks for."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "a preload library that refuses unnamed files")
        return start("c", args, work, env=dict(extra or {}, **no_tmpfile_env()), **kw)

    def test_each_ending_signal_removes_the_file_in_progress(self):
        cases = [(sig, ["10"]) for sig in ENDING_SIGNALS]
        # A FLAC rip, held at a read of the archive while the worker
        # threads that encode it run, then let go once signalled.
        cases += [(sig, ["10", "t1", "--flac"]) for sig in (signal.SIGTERM, signal.SIGINT)]
        for sig, args in cases:
            with self.subTest(signal=sig.name, args=" ".join(args)):
                flac = "--flac" in args
                if flac and len(os.sched_getaffinity(0)) < 2:
                    self.skipTest("needs more than one processor, for a FLAC rip's worker threads")
                work = folder_with_archive("c")
                env = faults_env(BGMRIP_HOLD=f"pread:3:{gate()}") if flac and ARGS.fs_faults else None
                p = self.named_run(work, args, preexec_fn=no_core_and_default(sig), extra=env)
                if flac:
                    wait_at_gate(p)
                    self.assertGreater(len(os.listdir(f"/proc/{p.pid}/task")), 1, "no worker threads")
                wait_for(lambda: temporaries(work), "the temporary file", p)
                p.send_signal(sig)
                if flac:
                    with open(gate(), "w"):
                        pass
                r = finished(p)
                if flac:
                    os.unlink(gate())
                self.assertEqual(r.returncode, -sig, shown(r))
                self.check_leftovers(work, "c", 10)
                self.assertEqual([n for n in os.listdir(work) if n.endswith(".flac")], [])
                shutil.rmtree(work)

    def test_an_ignored_signal_stays_ignored(self):
        posix_only(self, POSIX_ONLY + "nohup's ignored SIGHUP")
        work = folder_with_archive("c")

        def ignore_hangup():
            signal.signal(signal.SIGHUP, signal.SIG_IGN)

        p = start("c", ["10", "t1"], work, preexec_fn=ignore_hangup)
        p.stdout.readline()  # the summary line: the handlers are in place
        p.send_signal(signal.SIGSTOP)

        def state():
            with open(f"/proc/{p.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        wait_for(lambda: state() in "TZ", "the run to stop", p)
        self.assertEqual(state(), "T", "the run ended too soon")
        p.send_signal(signal.SIGHUP)
        p.send_signal(signal.SIGCONT)
        r = finished(p)
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(wav_files(work), [EDITIONS["c"]["names"][0]])
        self.check_leftovers(work, "c", 10)
        shutil.rmtree(work)

    def test_first_process_of_a_pid_namespace(self):
        # There the kernel drops the signal the handler raises again.
        posix_only(self, POSIX_ONLY + "PID namespaces")
        if subprocess.run(["unshare", "--pid", "--fork", "true"], capture_output=True).returncode != 0:
            self.skipTest("needs unshare --pid, which is refused here")
        work = folder_with_archive("c")
        env = no_tmpfile_env() if ARGS.fs_faults else None
        # The preload library is for the program only, not for unshare.
        preload = ["env", f"LD_PRELOAD={ARGS.fs_faults}"] if env else []
        p = subprocess.Popen(["unshare", "--pid", "--fork"] + preload + [program("c"), "10"], cwd=work,
                             env=dict(env, LD_PRELOAD="") if env else None,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=default_action(signal.SIGTERM))
        p.stdout.readline()
        with open(f"/proc/{p.pid}/task/{p.pid}/children") as f:
            child = int(f.read().split()[0])
        if env:
            wait_for(lambda: temporaries(work), "the temporary file", p)
        os.kill(child, signal.SIGTERM)
        r = finished(p)
        self.assertEqual(r.returncode, 128 + signal.SIGTERM, shown(r))
        self.assertNotIn(b"cannot", r.stdout, shown(r))
        self.check_leftovers(work, "c", 10)
        shutil.rmtree(work)

    def test_killed_runs_leave_nothing_but_a_named_temporary(self):
        # On Windows the hidden file is marked for deletion from the start.
        cases = [("files marked for deletion" if WINDOWS else "unnamed files", None, [], False)]
        if not WINDOWS and ARGS.fs_faults:
            # Only the file in progress, which a later run removes.
            cases.append(("named temporary files", no_tmpfile_env(), [".bgmrip-PID-0.part"], False))
            # Held by the preload library between the hidden name and the
            # rename over an older file: the whole file stays under the
            # hidden name, the older one under its own, until a later run.
            cases.append(("an unnamed file killed before its rename over an older one",
                          faults_env(BGMRIP_HOLD=f"rename:1:{gate()}"), [".bgmrip-PID-0.part"], True))
        name = EDITIONS["c"]["names"][0]
        for what, env, left, older in cases:
            with self.subTest(what):
                work = folder_with_archive("c")
                if older:
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(b"an older rip")
                # Held at the rename, or a run of every track, so that a
                # temporary exists nearly all the time, however slowly this
                # test gets to look: it waits for one, never for a moment.
                p = start("c", ["10", "t1"] if older else ["10"], work, env=env)
                p.stdout.readline()
                if older:
                    wait_at_gate(p)
                elif env or WINDOWS:
                    wait_for(lambda: temporaries(work), "the temporary file", p)
                else:
                    wait_for(lambda: unnamed_file_open(p.pid, work), "the unnamed file", p)
                p.kill()
                p.communicate(timeout=GUARD)
                wine_done_with(work)
                self.assertEqual([n.replace(str(p.pid), "PID") for n in temporaries(work)], left)
                if older:
                    self.assertEqual(wav_files(work), [name])
                else:
                    # Tracks finished before the kill stay whole; the one in progress is gone.
                    for k, done in enumerate(EDITIONS["c"]["names"], 1):
                        if os.path.exists(os.path.join(work, done)):
                            self.assertEqual(os.path.getsize(os.path.join(work, done)), size_of("c", k, 10), done)
                    self.assertLess(len(wav_files(work)), 18)
                if older:
                    with open(os.path.join(work, name), "rb") as f:
                        self.assertEqual(f.read(), b"an older rip")
                    self.assertEqual(os.path.getsize(os.path.join(work, temporaries(work)[0])), size_of("c", 1, 10))
                if left:
                    self.check_swept(work, temporaries(work)[0])
                shutil.rmtree(work)

    def check_swept(self, work, leftover):
        """The next run removes a stopped run's file once it has not changed
        for a minute, and says so before it creates anything."""
        then = time.time() - 61
        os.utime(os.path.join(work, leftover), (then, then), follow_symlinks=False)
        r = run("c", ["1", "t2"], work)
        self.assertEqual(r.stdout.decode(), lines(summary(2, 2, 1, 0, 0)
                         + f"removed {leftover}, left by a run that was stopped\n" + creates("c", [2])), shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(temporaries(work), [])

    def test_random_kills_beside_new_names_leave_nothing(self):
        # A new name is given to the finished unnamed file itself: at no
        # moment is there a hidden name to leave, nor a partial track.
        posix_only(self, POSIX_ONLY + "unnamed files")
        name = EDITIONS["d"]["names"][1]
        work = folder_with_archive("d")
        if ARGS.fs_faults:
            # Nothing is renamed into place, so nothing had another name first.
            r = run("d", ["1", "t2"], work, env=faults_env(BGMRIP_FORBID="rename:1"))
            self.assertEqual((r.returncode, r.stderr.decode()), (0, ""), shown(r))
            os.unlink(os.path.join(work, name))
        began = time.monotonic()
        r = run("d", ["1", "t2"], work)
        self.assertEqual(r.returncode, 0, shown(r))
        length = time.monotonic() - began
        for attempt in range(40):
            delay = random.uniform(0, length * 1.2)
            with self.subTest(attempt=attempt, delay=delay):
                if os.path.exists(os.path.join(work, name)):
                    os.unlink(os.path.join(work, name))
                p = start("d", ["1", "t2"], work)
                time.sleep(delay)
                p.kill()
                p.communicate(timeout=GUARD)
                self.assertEqual(temporaries(work), [])
                self.assertIn(wav_files(work), [[], [name]])
                if wav_files(work):
                    self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", 2, 1))
        shutil.rmtree(work)

    def test_runs_terminated_on_windows_leave_nothing(self):
        if not WINDOWS:
            self.skipTest("TerminateProcess is Windows'; the table above kills with SIGKILL")
        # Every track has an older file, which a kill leaves whole unless the
        # whole new one has replaced it. The only hidden file that can stay is
        # a complete new one, linked under its second hidden name on its way
        # over an older file, which a later run removes.
        def older_files(work, letter):
            for name in EDITIONS[letter]["names"]:
                with open(os.path.join(work, name), "wb") as f:
                    f.write(b"an older rip")

        def check(work, letter, repeat):
            wine_done_with(work)
            complete = {size_of(letter, k, repeat) for k in range(1, len(EDITIONS[letter]["names"]) + 1)}
            for leftover in temporaries(work):
                self.assertIn(os.path.getsize(os.path.join(work, leftover)), complete, leftover)
            for k, name in enumerate(EDITIONS[letter]["names"], 1):
                with open(os.path.join(work, name), "rb") as f:
                    data = f.read()
                if data != b"an older rip":
                    self.assertEqual(len(data), size_of(letter, k, repeat), name)

        # taskkill /F ends a run by TerminateProcess, here in the middle of a
        # track: edition C's run of ten passes is hardly ever between two.
        work = folder_with_archive("c")
        older_files(work, "c")
        p = start("c", ["10"], work)
        seen = []
        wait_for(lambda: seen.extend(temporaries(work)) or seen, "a temporary file", p)
        pid = int(seen[0].split("-")[1])
        r = subprocess.run(RUNNER + ["taskkill", "/F", "/PID", str(pid)], capture_output=True, timeout=GUARD)
        ended = finished(p)
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertLess(ended.stdout.count(b"Create"), len(EDITIONS["c"]["names"]),
                        "the run ended before the kill" + shown(ended))
        check(work, "c", 10)
        shutil.rmtree(work)

        # SIGKILL ends Wine's process under the run at any moment, the
        # moments a file is put in place among them.
        work = folder_with_archive("d")
        began = time.monotonic()
        r = run("d", ["1"], work)
        self.assertEqual(r.returncode, 0, shown(r))
        length = time.monotonic() - began
        for attempt in range(20):
            delay = random.uniform(0, length)
            with self.subTest(attempt=attempt, delay=delay):
                older_files(work, "d")
                p = start("d", ["1"], work)
                time.sleep(delay)
                p.kill()
                p.communicate(timeout=GUARD)
                check(work, "d", 1)
        shutil.rmtree(work)

    def test_ctrl_c_on_windows(self):
        if not WINDOWS:
            self.skipTest("the console's Ctrl-C is Windows'; SIGINT is in the signal table")
        # Wine makes a SIGINT of its process a Ctrl-C; a console of its own
        # passes on the Ctrl-C typed at it, which ends the run before any pause.
        for how in ("SIGINT to Wine's process", "typed at its console"):
            with self.subTest(how):
                work = folder_with_archive("c")
                if how.startswith("SIGINT"):
                    p = start("c", ["10"], work, preexec_fn=default_action(signal.SIGINT))
                    for _ in range(3):  # the summary line, track 1, track 2
                        p.stdout.readline()
                    p.send_signal(signal.SIGINT)
                    ended = finished(p)
                    status, text = ended.returncode, shown(ended)
                else:
                    text, status, waited = in_terminal(RUNNER + [program("c"), "10"], work,
                                                       ctrl_c_after=f"Create {EDITIONS['c']['names'][1]} ...")
                    self.assertEqual(waited, None, text)
                self.assertEqual(status, 0xC000013A & 0xFF, text)  # STATUS_CONTROL_C_EXIT
                self.check_leftovers(work, "c", 10)
                shutil.rmtree(work)


if __name__ == "__main__":
    main(globals())

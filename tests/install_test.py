#!/usr/bin/env python3
"""The install tree: `cmake --install BUILD --prefix DIR` gives the four
programs in DIR/bin, the manual page in DIR/share/man/man1 with one link
per program name and the README in DIR/share/doc/bgmrip, and nothing else;
a staged install (DESTDIR) gives the same tree under DESTDIR and writes
nothing under the prefix itself. The page must name the version and, for
every program, the archive and track count that the built program reports.

usage: install_test.py PROGRAM_DIR BUILD_DIR SOURCE_DIR [CMAKE]
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

EDITIONS = ["a", "b", "c", "d"]
MAN1 = os.path.join("share", "man", "man1")
EXPECTED_TREE = sorted(
    [os.path.join("bin", f"bgmrip-{e}") for e in EDITIONS]
    + [os.path.join(MAN1, "bgmrip.1")]
    + [os.path.join(MAN1, f"bgmrip-{e}.1") for e in EDITIONS]
    + [os.path.join("share", "doc", "bgmrip", "README.md")])

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=30, **kw)


def tree(root):
    """Every non-directory under root, links included and not followed."""
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            found.append(os.path.relpath(os.path.join(dirpath, name), root))
    return sorted(found)


def built_facts(program_dir, scratch):
    """What each built program says about itself: its version line, and from
    --list in an empty folder its track count and archive name."""
    facts = {}
    for e in EDITIONS:
        program = os.path.join(program_dir, f"bgmrip-{e}")
        version = run([program, "--version"], cwd=scratch).stdout
        listing = run([program, "--list"], cwd=scratch).stdout.splitlines()
        count = re.match(rf"bgmrip-{e}: (\d+) tracks;", listing[0] if listing else "")
        archive = re.match(r"(\S+) not found\.$", listing[-1] if listing else "")
        if check(count and archive, f"bgmrip-{e} --list: unexpected form {listing[:1]} ... {listing[-1:]}"):
            facts[e] = (version, archive.group(1), int(count.group(1)))
    return facts


def check_page_text(page, facts):
    """The page's header names the project's version, and its list of
    programs gives each one's archive and track count."""
    with open(page, encoding="utf-8") as f:
        source = f.read()
    th = re.search(r'^\.TH BGMRIP 1 \S+ "bgmrip (\S+)"', source, re.M)
    text = run(["groff", "-t", "-man", "-Tascii", "-P-cbou", "-rLL=300n", "-rHY=0", page]).stdout
    text = " ".join(text.split())
    for e, (version, archive, count) in facts.items():
        check(th and version == f"bgmrip-{e} {th.group(1)}\n",
              f"page header {th.group(0) if th else '(none)'!r} disagrees with {version!r}")
        line = f"bgmrip-{e} edition {e.upper()}: reads {archive} and knows {count} tracks."
        check(line in text, f"page does not say {line!r}")


def check_tree(root, page_source, facts, scratch):
    found = tree(root)
    if not check(found == EXPECTED_TREE, f"{root}: installed {found}, expected {EXPECTED_TREE}"):
        return
    page = os.path.join(root, MAN1, "bgmrip.1")
    with open(page, "rb") as f:
        check(f.read() == page_source, f"{page} differs from man/bgmrip.1")
    for e in EDITIONS:
        program = os.path.join(root, "bin", f"bgmrip-{e}")
        mode = os.lstat(program).st_mode
        check(stat.S_ISREG(mode) and mode & 0o111 == 0o111, f"{program}: mode {oct(mode)}")
        if check(mode & 0o111, f"{program} cannot be run"):
            r = run([program, "--version"], cwd=scratch)
            check(r.returncode == 0 and e in facts and r.stdout == facts[e][0]
                  and r.stdout.startswith(f"bgmrip-{e} "),
                  f"{program} --version: status {r.returncode}, {r.stdout!r}, stderr {r.stderr!r}")
        # A relative link, so the tree can be moved (a staged install is).
        link = os.path.join(root, MAN1, f"bgmrip-{e}.1")
        check(os.path.islink(link) and os.readlink(link) == "bgmrip.1"
              and os.path.realpath(link) == os.path.realpath(page),
              f"{link} is not a relative link to bgmrip.1")
        if shutil.which("man"):
            r = run(["man", "--warnings=w", "-l", link], cwd=scratch,
                    env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MANPAGER="cat"))
            check(r.returncode == 0 and not r.stderr and "BGMRIP(1)" in r.stdout,
                  f"man -l {link}: status {r.returncode}, stderr {r.stderr.strip()!r}")
            r = run(["man", "-M", os.path.join(root, "share", "man"), "-w", f"bgmrip-{e}"], cwd=scratch)
            check(r.returncode == 0 and os.path.realpath(r.stdout.strip()) == os.path.realpath(page),
                  f"man -w bgmrip-{e} in {root}: {r.stdout.strip()!r}")


def install(cmake, build_dir, prefix, destdir):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    r = run([cmake, "--install", build_dir, "--prefix", prefix], env=env)
    return check(r.returncode == 0, f"cmake --install (DESTDIR={destdir}): {r.stdout}{r.stderr}")


def main():
    program_dir, build_dir, source_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    cmake = sys.argv[4] if len(sys.argv) > 4 else "cmake"
    with open(os.path.join(source_dir, "man", "bgmrip.1"), "rb") as f:
        page_source = f.read()
    # An install records what it wrote in the build folder; keep a real
    # install's record for its owner.
    manifest = os.path.join(build_dir, "install_manifest.txt")
    saved = open(manifest, "rb").read() if os.path.exists(manifest) else None
    with tempfile.TemporaryDirectory() as tmp:
        scratch = os.path.join(tmp, "scratch")
        os.mkdir(scratch)
        facts = built_facts(program_dir, scratch)
        check_page_text(os.path.join(source_dir, "man", "bgmrip.1"), facts)
        # A prefix that does not exist, so a staged install that wrote there
        # instead of under DESTDIR shows.
        staged_prefix = os.path.join(tmp, "never", "usr")
        cases = [
            ("plain", os.path.join(tmp, "plain"), None),
            ("staged", staged_prefix, os.path.join(tmp, "stage")),
        ]
        try:
            for name, prefix, destdir in cases:
                if install(cmake, build_dir, prefix, destdir):
                    check_tree(destdir + prefix if destdir else prefix, page_source, facts, scratch)
            check(not os.path.exists(staged_prefix), f"a staged install wrote into {staged_prefix}")
        finally:
            if saved is None:
                if os.path.exists(manifest):
                    os.remove(manifest)
            else:
                with open(manifest, "wb") as f:
                    f.write(saved)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# Runs two builds of lnmap-files on the same fixtures with the same command
# lines and compares what each left behind byte for byte: exit status,
# standard output, standard error and a manifest of the tree it ran in
# (every path's type, mode, link count, whether its modification time was
# kept, and the SHA-256 of its content; for git repositories also the
# staged entries and git status). For a restructuring that must not change
# behaviour: OLD is the build before, NEW the one after. Given the same
# build twice, it checks that the harness itself is deterministic.
#
# Usage: bench/compare_builds.sh OLD NEW
# Prints one line per case that differs with a short diff of each output that
# does, then "N cases, M differ". Exits 0 when none differ, 1 when some do,
# 2 on a usage error.
# Environment: CMP_CPUS (processors to run on, a taskset list; default
#   those the run may use),
#   CMP_JOBS (cases at once, default the number of those processors),
#   CMP_FILTER (an extended regex: only the cases whose name or command
#   line matches), CMP_KEEP=1 (keep the scratch folder and say where),
#   CMP_TIMEOUT (seconds one run may take, default 60).
set -euo pipefail

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

# One run of one case with one build, called through xargs below:
# __run LABEL BINARY CASE_LINE_NUMBER, with CMP_SCRATCH set.
if [ "${1-}" = __run ]; then
  label=$2 bin=$3 n=$4
  scratch=$CMP_SCRATCH fix=$CMP_SCRATCH/fix
  line=$(sed -n "${n}p" "$scratch/cases.tsv")
  IFS=$'\t' read -r id tree flags stdin args <<<"$line"
  run=$scratch/run/$label/$id res=$scratch/res/$label/$id
  rm -rf "$run" "$res"
  mkdir -p "$run/tmp" "$res"
  # A fresh copy for every run, so both builds start from the same bytes
  # (cp -a keeps hard links, symbolic links, modes and times).
  cp -a "$fix/trees/$tree" "$run/tree"
  case $stdin in
    -) input=/dev/null ;;
    lists/*) input=$fix/$stdin ;;
    *) input=$fix/trees/$stdin ;;
  esac
  mask=022
  case ",$flags," in *,u077,*) mask=077 ;; esac
  rc=0
  (
    cd "$run/tree"
    umask "$mask"
    FIX=$fix
    eval "set -- $args"
    # One job where several files are converted, so the order of what is
    # printed is the program's, not the scheduler's.
    case ",$flags," in *,j1,*) set -- -j 1 "$@" ;; esac
    # A fixed environment: no terminal, no user or system git config, git
    # never looking above the run's folder, temporary files in the run's.
    exec env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch/home" LC_ALL=C TZ=UTC \
      GIT_CONFIG_NOSYSTEM=1 GIT_CEILING_DIRECTORIES="$run" TMPDIR="$run/tmp" \
      timeout -k 5 "${CMP_TIMEOUT:-60}" "$bin" "$@" <"$input" >"$res/out.raw" 2>"$res/err.raw"
  ) || rc=$?
  echo "$rc" >"$res/status"
  python3 "$scratch/post.py" "$run" "$res" "$scratch" "$flags"
  rm -rf "$run"
  exit 0
fi

if [ $# -ne 2 ]; then
  echo "usage: bench/compare_builds.sh OLD NEW (two lnmap-files binaries)" >&2
  exit 2
fi
abs() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s' "$PWD/$1" ;; esac; }
old=$(abs "$1") new=$(abs "$2")
for b in "$old" "$new"; do
  [ -x "$b" ] && [ -f "$b" ] || { echo "compare_builds.sh: $b: not an executable file" >&2; exit 2; }
done

cpus=${CMP_CPUS-}
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
jobs=${CMP_JOBS:-$("${pin[@]}" nproc)}

started=$(date +%s%N)
scratch=$(mktemp -d /tmp/cmp-builds.XXXXXX)
if [ "${CMP_KEEP:-}" = 1 ]; then
  trap 'echo "scratch kept in $scratch" >&2' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi
fix=$scratch/fix
mkdir -p "$fix/trees" "$fix/lists" "$scratch/home"

# ---------------------------------------------------------------- fixtures
# The files of every tree, written by a generator with a fixed seed so the
# fixtures are the same bytes on every run and machine.
cat >"$scratch/gen.py" <<'PY'
import os, random, sys

fix = sys.argv[1]
rnd = random.Random(1)


def put(root, path, data, mode=0o644):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    os.chmod(full, mode)


def mixed_text(size, ends=(b"\n", b"\r\n", b"\r")):
    out = bytearray()
    while len(out) < size:
        out += bytes(rnd.choice(b"abcdefghij klmnop\t") for _ in range(rnd.randrange(0, 90)))
        out += rnd.choice(ends)
    return bytes(out)


def utf16(text, order):
    return text.encode("utf-16-le" if order == "le" else "utf-16-be")


U16 = "one\r\ntwo\nthree\rfour\u0a0d\u0d0a five  \r\nsix\t\r\n"


def common(root, vcs_folders=True, fifo=True):
    """The files every tree holds: each kind of line end and text property."""
    p = lambda path, data, mode=0o644: put(root, path, data, mode)
    p("lf.txt", b"one\ntwo\nthree\n")
    p("crlf.txt", b"one\r\ntwo\r\nthree\r\n")
    p("cr.txt", b"one\rtwo\rthree\r")
    p("mixed.txt", b"lf\ncrlf\r\ncr\rlf again\n\r\n\n\r\r\nLF CR\n\rend")
    p("nofinal_lf.txt", b"a\nb")
    p("nofinal_crlf.txt", b"a\r\nb")
    p("nofinal_cr.txt", b"a\rb")
    p("finals_lf.txt", b"a\n\n\n")
    p("finals_crlf.txt", b"a\r\n\r\n\r\n")
    p("finals_mixed.txt", b"a\r\n\n\r\r\n")
    p("only_lf.txt", b"\n\n")
    p("only_crlf.txt", b"\r\n")
    p("lone_cr.txt", b"\r")
    p("ends_cr.txt", b"text\r")
    p("trailing.txt", b"spaces   \ntabs\t\t\nmix \t \r\nkeep\n  \n\t\r\nlast  ")
    p("trailing_only.txt", b"   \t  ")
    p("trailing_cr.txt", b"a  \rb\t\r")
    p("notes.md", b"# Title  \nhard break here  \nnext line\n\nthree spaces   \ntab\t\n"
      b"one space \nend of para  \n\ncrlf break  \r\nx\r\nfinal  ")
    p("notes.markdown", b"break  \r\nnext\r\n  \r\nlast  \r\n")
    p("upper.MD", b"break  \nnext\n")
    p("bom.txt", b"\xef\xbb\xbfbom\r\nline\r\n")
    p("bom_lf.txt", b"\xef\xbb\xbfbom\nline")
    p("bom_only.txt", b"\xef\xbb\xbf")
    p("bom_twice.txt", b"\xef\xbb\xbf\xef\xbb\xbfx\n")
    p("bom_cut.txt", b"\xef\xbbx\r\n")
    p("utf8.txt", "caf\u00e9\r\n\u20ac 5  \r\n\U0001F600\n".encode())
    p("invalid_utf8.txt", b"caf\xe9\r\n\xc3\x28 bad\r\n\xed\xa0\x80 surrogate\r\n\xf8\x88\x80\x80\x80\n"
      b"overlong \xc0\xaf  \n")
    p("utf16le.txt", b"\xff\xfe" + utf16(U16, "le"))
    p("utf16be.txt", b"\xfe\xff" + utf16(U16, "be"))
    p("utf16le_nobom.txt", utf16(U16, "le"))
    p("utf16be_nobom.txt", utf16(U16, "be"))
    p("utf16le_odd.txt", b"\xff\xfe" + utf16("a\r\nb\n", "le") + b"\r")
    p("utf16le_nofinal.txt", b"\xff\xfe" + utf16("a\nb  ", "le"))
    p("nul.bin", b"\x00\x01binary\r\nwith nul\r\n\x00")
    p("nul_late.txt", b"text line\r\n" * 2000 + b"\x00tail\r\n")
    p("ctrl.dat", bytes(range(1, 32)) * 20 + b"\r\n" + bytes(range(1, 9)) * 50 + b"\n")
    p("ctrl_bin", b"\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\r\n" * 40)
    p("ctrl_few.txt", b"\x1b[1mbold\x1b[0m\r\n\x0cpage\r\n")
    p("del.txt", b"\x7f" * 300 + b"\r\n")
    p("empty.txt", b"")
    # Line ends that straddle 64 KiB and 1 MiB boundaries, and a long line.
    p("boundary.txt", b"x" * 65535 + b"\r\n" + b"y" * 65534 + b"\r" + b"\n" * 3 + b"z" * 131070 + b"\r")
    p("medium.txt", mixed_text(300_000))
    p("long_line.txt", b"w" * 200_000)
    # Names that need care.
    p("name with spaces.txt", b"spaced\r\n")
    p("new\nline.txt", b"newline name\r\n")
    p("tab\tname.txt", b"tab name\r\n")
    p("-dash.txt", b"dash\r\n")
    p("\u00fcn\u00ef.txt", b"unicode name\r\n")
    p("back\\slash.txt", b"backslash\r\n")
    p('quote"d.txt', b"quoted\r\n")
    p("star*.txt", b"star\r\n")
    p("[bracket].txt", b"bracket\r\n")
    # What the rule files pick out.
    p("script.sh", b"#!/bin/sh\r\necho hi  \r\n", 0o755)
    p("run.bat", b"@echo off\necho hi\n")
    p("tool.cmd", b"@echo off\necho tool\n")
    p("data.bin", b"not really binary\r\n")
    p("table.dat", b"1,2\r\n3,4\n")
    p("code.py", b"x = 1  \r\ny = 2\t\r\n")
    p("sub/a.c", b"int a;  \r\nint b;\n")
    p("sub/a.h", b"#pragma once\r\n")
    p("sub/deeper/b.txt", b"b\rb\r")
    p("sub/deeper/b.c", b"int c;\n")
    p("sub/deeper/deepest/c.txt", b"c\r\nc\nc\r")
    p("vendor/lib/x.js", b"var x = 1;  \r\n")
    p("vendor/lib/y.txt", b"y  \r\ny\n")
    p("docs/guide.md", b"Guide  \r\ntext\r\n")
    p("docs/guide.txt", b"guide\rtext\r")
    p("a/b/c/d/e/f/g/deep.txt", b"deep\r\n")
    p("private.txt", b"private\r\n", 0o600)
    p("exec.txt", b"exec\r\n", 0o755)
    p("readonly.txt", b"readonly\r\n", 0o444)
    p(".hidden.txt", b"hidden\r\n")
    # One named as the program's temporary files are, and one nearly so.
    p(".lnmap-files-0123456789abcdef", b"left by a run\r\n")
    p(".lnmap-files-leftover", b"leftover\r\n")
    for i in range(120):
        p("many/f%03d.txt" % i, mixed_text(rnd.randrange(0, 400), rnd.choice([(b"\n",), (b"\r\n",), (b"\r",), (b"\n", b"\r\n")])))
    # git ignores these where the tree is a working tree.
    p(".gitignore", b"ignored.txt\nbuild/\n*.log\n!keep.log\n")
    p("ignored.txt", b"ignored\r\n")
    p("build/out.txt", b"built\r\n")
    p("app.log", b"log\r\n")
    p("keep.log", b"kept log\r\n")
    if vcs_folders:
        p(".hg/hgrc", b"[ui]\r\n")
        p(".svn/entries", b"12\r\n")
    os.symlink("crlf.txt", os.path.join(root, "link.txt"))
    os.symlink("nowhere.txt", os.path.join(root, "dangling.txt"))
    os.symlink("sub", os.path.join(root, "sublink"))
    p("hard1.txt", b"hard\r\nlinked\r\n")
    os.link(os.path.join(root, "hard1.txt"), os.path.join(root, "hard2.txt"))
    os.link(os.path.join(root, "hard1.txt"), os.path.join(root, "sub/hard3.txt"))
    os.makedirs(os.path.join(root, "emptydir"))
    if fifo:
        os.mkfifo(os.path.join(root, "fifo"))


EDITORCONFIG = b"""# top rules
root = true

[*]
end_of_line = lf
insert_final_newline = true
trim_trailing_whitespace = true
charset = utf-8

[*.{bat,cmd}]
end_of_line = crlf

[*.md]
trim_trailing_whitespace = false

[*.markdown]
END_OF_LINE = CRLF

[bom*.txt]
charset = utf-8-bom

[nofinal_*.txt]
insert_final_newline = false

; unsupported and unset values
[utf16*.txt]
charset = utf-16le
[invalid_utf8.txt]
charset = latin1
[trailing*.txt]
trim_trailing_whitespace = unset
end_of_line = unset

[sub/**]
end_of_line = cr
insert_final_newline = false

[*.[ch]]
indent_style = space

[{many,docs}/**.txt]
end_of_line = crlf

[many/f00{1..5}.txt]
end_of_line = cr

[vendor/**]
trim_trailing_whitespace = false
insert_final_newline = false

[indent/*.go]
indent_style = tab
indent_size = 4
max_line_length = 30

[indent/*.py]
indent_style = space
max_line_length = off
"""

SUB_EDITORCONFIG = b"""[*.c]
end_of_line = crlf
trim_trailing_whitespace = false

[deeper/*.c]
end_of_line = lf
"""

DEEPEST_EDITORCONFIG = b"""root = true
[*]
end_of_line = crlf
charset = utf-8-bom
"""

GITATTRIBUTES = b"""* text=auto
*.bat eol=crlf
*.sh eol=lf
*.bin binary
*.dat -text
vendor/** -whitespace
*.py whitespace=trailing-space,cr-at-eol
*.md whitespace=-trailing-space,space-before-tab
*.c whitespace=blank-at-eol
[attr]winscript text eol=crlf whitespace=cr-at-eol
*.cmd winscript
crlf.txt eol=crlf
cr.txt -text
docs/*.txt text
ctrl_few.txt text
"""

SUB_GITATTRIBUTES = b"""*.c text eol=crlf
*.h -text
deeper/** eol=lf
"""


def tree(name):
    root = os.path.join(fix, "trees", name)
    os.makedirs(root)
    return root


# A plain folder, with no rule files.
common(tree("plain"))

# A plain folder with .editorconfig files at three levels.
r = tree("ec")
common(r)
put(r, ".editorconfig", EDITORCONFIG)
put(r, "sub/.editorconfig", SUB_EDITORCONFIG)
put(r, "sub/deeper/deepest/.editorconfig", DEEPEST_EDITORCONFIG)
put(r, "indent/a.go", b"func f() {\n    return 1\n\treturn 2 // a line longer than thirty columns\n  \t  x\n}\n")
put(r, "indent/b.py", b"def f():\n\treturn 1\n    x = \"\xc3\xa9\xe2\x82\xac a long line that no rule limits\"\n")

# The sources of the git repositories (made repositories by the script).
r = tree("repo")
common(r, vcs_folders=False, fifo=False)
put(r, ".gitattributes", GITATTRIBUTES)
put(r, "sub/.gitattributes", SUB_GITATTRIBUTES)
put(r, ".editorconfig", EDITORCONFIG)
put(r, "sub/.editorconfig", SUB_EDITORCONFIG)
for name in ("conflict.txt", "skip.txt", "gone.txt", "staged_then_edited.txt"):
    put(r, name, b"base\nline\n")
r = tree("repo_crlf")
common(r, vcs_folders=False, fifo=False)
put(r, ".gitattributes", b"*.bin binary\n*.dat -text\n")
r = tree("repo_eol")
common(r, vcs_folders=False, fifo=False)
put(r, ".gitattributes", b"* text=auto\n*.txt text\n*.sh text eol=lf\n*.bin -text\n")

# Larger files on their own, used by a few cases and as standard input.
r = tree("big")
put(r, "big.txt", mixed_text(2_500_000))
put(r, "big_crlf.txt", b"0123456789abcdef\r\n" * 150_000)
put(r, "late_nul.txt", b"text\r\n" * 200_000 + b"\x00\r\n")
put(r, "bom_big.txt", b"\xef\xbb\xbf" + b"abc  \r\n" * 200_000)

# An empty folder, for the standard-input cases.
tree("empty")

# Lists of names and of patterns for --files0-from and --exclude-from.
lists = os.path.join(fix, "lists")
def lst(name, data):
    with open(os.path.join(lists, name), "wb") as f:
        f.write(data)
lst("names0", b"crlf.txt\0sub/a.c\0name with spaces.txt\0new\nline.txt\0many/f001.txt\0")
lst("names0_odd", b"crlf.txt\0\0nonexistent.txt\0sub\0link.txt\0fifo\0hard1.txt\0mixed.txt")
lst("names0_repo", b"crlf.txt\0run.bat\0script.sh\0data.bin\0sub/a.c\0vendor/lib/x.js\0ignored.txt\0")
lst("excludes", b"# comment\n*.md\n!notes.md\nsub/deeper/\n/lf.txt\nmany/f0[0-4]*\n\n")
PY
"${pin[@]}" python3 "$scratch/gen.py" "$fix"

# What comes after a run: the outputs with the run's paths made the same
# for both builds, and the manifest of the tree.
cat >"$scratch/post.py" <<'PY'
import hashlib, os, re, stat, subprocess, sys

run, res, scratch, flags = sys.argv[1:5]
flags = flags.split(",")
tree = os.path.join(run, "tree")
STAMP = 1577836800_123456789  # the fixtures' modification time, in ns


def norm(data):
    for path, name in ((tree, b"<TREE>"), (os.path.join(run, "tmp"), b"<TMP>"), (scratch, b"<SCRATCH>")):
        data = data.replace(path.encode(), name)
    # The folder of --exclude's patterns takes a random name.
    return re.sub(rb"lnmap-files-exclude-[0-9]+", b"lnmap-files-exclude-N", data)


# What the walk tells itself (files it leaves alone, folders it does not
# enter) falls among what the job converting the files tells, at times that
# vary from run to run even with -j 1. Each source's own order is kept:
# the walk's records first, then the rest. A record is lines up to one that
# holds ": " (a name may hold a line end).
WALK = re.compile(rb": (left alone: (symbolic link|not a regular file|a temporary file of lnmap-files|"
                  rb"excluded \(--exclude\)|ignored by git|version control)|not entered: )")


def walk_first(data):
    if not WALK.search(data):
        return data
    lines = data.split(b"\n")
    tail = lines.pop()
    records, cur = [], []
    for line in lines:
        cur.append(line)
        if b": " in line:
            records.append(b"\n".join(cur) + b"\n")
            cur = []
    left = b"\n".join(cur + [tail])
    walk = [r for r in records if WALK.search(r)]
    rest = [r for r in records if not WALK.search(r)]
    return b"".join(walk) + b"<the walk's records above, the rest below>\n" + b"".join(rest) + left


for what in ("out", "err"):
    try:
        with open(os.path.join(res, what + ".raw"), "rb") as f:
            data = norm(f.read())
        os.remove(os.path.join(res, what + ".raw"))
    except FileNotFoundError:
        data = b"<the harness could not run this case>\n"
    if "sort" in flags:
        # Several jobs: what is printed is compared as a set of records, and
        # of the names of one file with several hard links, the one told as
        # left alone is whichever a job reached first.
        data = re.sub(rb"[^\n]*(: left alone: has more than one hard link)", rb"<a hard link>\1", data)
        sep = b"\0" if b"\0" in data else b"\n"
        records = data.split(sep)
        last = records.pop() if records else b""
        data = b"".join(r + sep for r in sorted(records)) + last
    else:
        data = walk_first(data)
    with open(os.path.join(res, what), "wb") as f:
        f.write(data)


def entry(root, rel):
    full = os.path.join(root, rel)
    st = os.lstat(full)
    mode = "%04o" % stat.S_IMODE(st.st_mode)
    name = repr(rel)
    if stat.S_ISLNK(st.st_mode):
        return "%s link %s -> %r" % (name, mode, os.readlink(full))
    if stat.S_ISDIR(st.st_mode):
        return "%s dir %s" % (name, mode)
    if stat.S_ISREG(st.st_mode):
        with open(full, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        # Only whether the time is the fixture's: a converted file's is now.
        kept = "kept" if st.st_mtime_ns == STAMP else "new"
        return "%s file %s links=%d size=%d mtime=%s %s" % (name, mode, st.st_nlink, st.st_size, kept, digest)
    return "%s other %s %o" % (name, mode, stat.S_IFMT(st.st_mode))


lines = []
repos = []
for dirpath, dirnames, filenames in os.walk(tree):
    dirnames.sort()
    rel_dir = os.path.relpath(dirpath, tree)
    for name in sorted(dirnames + filenames):
        rel = os.path.normpath(os.path.join(rel_dir, name))
        if name == ".git":
            repos.append(os.path.dirname(rel) or ".")
        # git's index holds the times and inodes of this copy; its entries
        # are compared through git ls-files below instead.
        if name == "index" and os.path.basename(dirpath) == ".git":
            continue
        lines.append(entry(tree, rel))
# Whatever was left in the run's TMPDIR.
for dirpath, dirnames, filenames in os.walk(os.path.join(run, "tmp")):
    for name in sorted(dirnames + filenames):
        rel = os.path.relpath(os.path.join(dirpath, name), os.path.join(run, "tmp"))
        lines.append("TMPDIR " + re.sub(r"[0-9]{6,}", "N", rel))

env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": os.path.join(scratch, "home"), "LC_ALL": "C",
       "GIT_CONFIG_NOSYSTEM": "1", "GIT_CEILING_DIRECTORIES": run}
for repo in sorted(repos):
    where = os.path.join(tree, repo)
    for args in (["ls-files", "-z", "-s", "-v", "--eol"],
                 ["status", "--porcelain=v1", "-z", "--untracked-files=all"]):
        got = subprocess.run(["git", "-C", where] + args, env=env, capture_output=True)
        out = norm(got.stdout + got.stderr).decode("utf-8", "backslashreplace").replace("\0", "\n")
        lines.append("== %s: git %s (status %d)" % (repo, " ".join(args), got.returncode))
        lines.extend(out.splitlines())

with open(os.path.join(res, "manifest"), "w") as f:
    f.write("\n".join(lines) + "\n")
PY

# The git repositories, committed with fixed names and dates so nothing in
# them depends on who builds them or when.
export HOME=$scratch/home GIT_CONFIG_NOSYSTEM=1 LC_ALL=C TZ=UTC
export GIT_AUTHOR_DATE='2020-01-01T00:00:00Z' GIT_COMMITTER_DATE='2020-01-01T00:00:00Z'
g() { git -c user.name=t -c user.email=t@t -c init.defaultBranch=main -c advice.detachedHead=false "$@"; }
commit_all() { g -C "$1" add -A 2>/dev/null && g -C "$1" commit -q -m "$2"; }
(
  cd "$fix/trees"
  for r in repo repo_crlf repo_eol; do g init -q "$r"; done
  g -C repo_crlf config core.autocrlf true
  g -C repo_crlf config core.whitespace trailing-space,cr-at-eol
  g -C repo_eol config core.eol crlf
  # A nested repository of its own inside the first.
  g init -q repo/inner
  printf '* text eol=crlf\n' >repo/inner/.gitattributes
  printf 'inner\n' >repo/inner/lf.txt
  commit_all repo/inner inner
  for r in repo repo_crlf repo_eol; do commit_all "$r" fixtures; done

  # Staged changes for --index: edits added, a new file, a CR LF blob stored
  # as it is (as before text=auto), a file edited again after it was added,
  # a skip-worktree entry, an intent-to-add one, one removed from the tree.
  cp -a repo repo_staged
  cd repo_staged
  printf 'one\r\ntwo\r\n' >lf.txt
  printf 'new\r\nfile\r\n' >new_crlf.txt
  printf 'echo staged\r\n' >script.sh
  printf 'echo lf\n' >run.bat
  printf 'staged\r\n' >staged_then_edited.txt
  g add lf.txt new_crlf.txt script.sh run.bat staged_then_edited.txt 2>/dev/null
  printf 'edited after\r\n' >staged_then_edited.txt
  printf 'raw\r\nblob\r\n' >crlf_blob.txt
  g update-index --add --cacheinfo "100644,$(g hash-object -w --no-filters crlf_blob.txt),crlf_blob.txt"
  printf 'skip\r\nme\r\n' >skip.txt
  g update-index --cacheinfo "100644,$(g hash-object -w --no-filters skip.txt),skip.txt"
  g update-index --skip-worktree skip.txt
  printf 'intent\r\n' >ita.txt
  g add -N ita.txt
  rm gone.txt
  cd ..

  # A merge left with a conflict: stages 1, 2 and 3 of conflict.txt.
  cp -a repo repo_merge
  cd repo_merge
  g checkout -q -b other
  printf 'theirs\r\nline\r\n' >conflict.txt
  commit_all . theirs
  g checkout -q main
  printf 'ours\nline\n' >conflict.txt
  commit_all . ours
  g merge -q other >/dev/null 2>&1 || true
  cd ..

  # A sparse checkout: only the top folder's files and docs/.
  cp -a repo repo_sparse
  g -C repo_sparse update-index -q --refresh || true
  g -C repo_sparse sparse-checkout set docs
)
# Every file the same known time, so a manifest can tell kept times (-p)
# from new ones.
find "$fix/trees" -path '*/.git' -prune -o -exec touch -h -d @1577836800.123456789 {} +

# ---------------------------------------------------------------- cases
# One case a line: trees (comma-separated), flags (j1: add -j 1; sort:
# several jobs, outputs compared sorted; u077: that umask; - for none),
# standard input (lists/NAME, or TREE/PATH of a fixture's file; - for none), then the command
# line as shell words ($FIX is the fixtures' folder).
cat >"$scratch/cases.in" <<'CASES'
# Conversions of whole trees.
plain,repo          j1  -  -t unix -r .
plain,repo          j1  -  -t dos -r .
plain               j1  -  -t mac -r .
plain               j1  -  -t os2 -r .
plain               j1  -  -t DOS -r .
plain               j1  -  -f dos -t unix -r .
plain               j1  -  -f mac -t dos -r .
plain               j1  -  -f unix -t mac -r .
plain               j1  -  -f any -t unix -r .
plain               j1  -  --from=DOS --to=Unix -r .
plain,repo          j1  -  -v -t unix -r .
plain               j1  -  -v -f dos -t mac -r .
plain               j1  -  --convert-binary -t unix -r .
plain               j1  -  -v --convert-binary -t dos -r .
plain               j1  -  --exit-changed -t unix -r .
plain               j1  -  --exit-changed -t unix lf.txt
plain               j1  -  -v --bom=add -t unix -r .
plain               j1  -  -v --bom=remove -t dos -r .
plain               j1  -  --bom=keep -t unix -r .
plain               j1  -  -v --final-line-end=add -t unix -r .
plain               j1  -  -v --final-line-end=remove -t dos -r .
plain               j1  -  -v --trailing-whitespace=remove -t unix -r .
plain               j1  -  -v --trailing-whitespace=remove --keep-markdown-breaks -t unix -r .
plain               j1  -  --trailing-whitespace=remove '--keep-markdown-breaks=*.txt,*.MD' -t dos -r .
plain               j1  -  --trailing-whitespace=remove --final-line-end=remove -t mac -r .
plain               j1  -  -v --bom=add --final-line-end=add --trailing-whitespace=remove --keep-markdown-breaks -t dos -r .
plain               j1  -  -v --encoding=utf-16le -t dos -r .
plain               j1  -  --encoding=utf-16be --trailing-whitespace=remove --final-line-end=add -t unix -r .
plain               j1  -  -v --encoding=utf-16le --bom=add -t unix utf16le.txt utf16le_nobom.txt utf16be_nobom.txt utf16le_odd.txt
plain               j1  -  -v '--exclude=*.txt' -t dos -r .
plain               j1  -  -v --exclude=sub/ --exclude=/lf.txt '--exclude=many/*' '--exclude=!many/f007.txt' -t dos -r .
plain               j1  -  -v '--exclude=**/deepest' '--exclude=star*.txt' -t unix -r .
plain               j1  -  -v --exclude-from=$FIX/lists/excludes -t dos -r .
plain               j1  lists/names0  -v --files0-from=- -t dos
plain               j1  lists/names0  -v --files0-from=- -t unix mixed.txt
plain               j1  lists/names0_odd  -v --files0-from=- -t unix
plain               j1  -  --check --files0-from=$FIX/lists/names0 -t unix
# Named operands.
plain               j1  -  -v -t unix crlf.txt mixed.txt 'name with spaces.txt' $'new\nline.txt' $'tab\tname.txt' 'star*.txt'
plain               j1  -  -v -t unix sub
plain               j1  -  -v -t unix link.txt dangling.txt sublink hard1.txt fifo nul.bin emptydir
plain               j1  -  -v --follow-symlinks -t unix link.txt dangling.txt hard1.txt
plain               j1  -  -v -t unix -- -dash.txt ./crlf.txt
plain               j1  -  -v -t unix crlf.txt crlf.txt sub/../crlf.txt
plain               j1  -  -v -t unix -r sub docs lf.txt
plain               j1  -  -v -t dos -r .lnmap-files-leftover .hidden.txt
# Times, flushing, batches, filesystems, modes.
plain               j1  -  -p -t unix -r .
plain               j1  -  -v -p -t dos crlf.txt lf.txt exec.txt readonly.txt
plain               j1  -  --flush=file -t dos -r .
plain               j1  -  -v --batch=1 -t dos -r .
plain               j1  -  --batch=3 --flush=batch -t unix -r .
plain               j1  -  --cross-filesystems -t unix -r .
plain               j1,u077  -  -v -t dos -r .
# What walks and what is left alone.
plain,repo          j1  -  -v --include-vcs -t unix -r .
repo                j1  -  -v --no-ignore -t unix -r .
repo                j1  -  -v -t unix ignored.txt build keep.log
repo_sparse         j1  -  -v -t dos -r .
# Checks.
plain,repo          j1  -  --check -t unix -r .
plain               j1  -  --check --format=gnu -t unix -r .
plain               j1  -  --check --format=github -t dos -r .
plain               j1  -  --check -z -t unix -r .
plain               j1  -  --check -v -t mac -r .
plain               j1  -  --check --format=gnu --trailing-whitespace=remove --final-line-end=add -t unix -r .
plain               j1  -  --check --format=github --bom=remove --final-line-end=remove -t unix -r .
plain               j1  -  --check --format=gnu --bom=add --keep-markdown-breaks --trailing-whitespace=remove -t dos -r .
plain               j1  -  --check -t unix lf.txt
plain               j1  -  --check --format=gnu --convert-binary -t dos -r .
plain               j1  -  --check --format=gnu --encoding=utf-16le -t unix -r .
plain               j1  -  --check -z --format=github -t dos crlf.txt 'name with spaces.txt' $'new\nline.txt'
plain               j1  -  --check --exit-changed -t unix -r .
# Line-end information.
plain,repo          j1  -  --info -r .
plain,repo_staged   j1  -  --info --json -r .
plain               j1  -  -v --info -r .
plain               j1  -  --info --json --encoding=utf-16be -r .
plain               j1  -  --info link.txt fifo nul.bin empty.txt utf16le.txt $'new\nline.txt'
plain               j1  -  --info --json -t dos crlf.txt
# Rules from .gitattributes and .editorconfig.
repo,repo_crlf,repo_eol,repo_sparse  j1  -  --gitattributes -r .
repo,repo_crlf      j1  -  -v --gitattributes -r .
repo,repo_crlf,repo_eol  j1  -  --check --gitattributes -r .
repo                j1  -  --check --format=gnu --gitattributes -r .
repo                j1  -  -v --gitattributes -t dos -r .
repo                j1  -  -v --gitattributes -f dos -t mac -r .
repo                j1  -  -v --gitattributes --trailing-whitespace=remove --final-line-end=add -r .
repo                j1  -  -v --gitattributes --convert-binary -r .
repo                j1  -  -v --gitattributes run.bat script.sh data.bin table.dat sub/a.c vendor/lib/x.js inner/lf.txt
repo                j1  lists/names0_repo  -v --gitattributes --files0-from=-
plain               j1  -  --gitattributes -r .
ec,repo             j1  -  -v --editorconfig -r .
ec                  j1  -  -v --editorconfig -t dos -r .
ec                  j1  -  --check --editorconfig -r .
ec                  j1  -  --check --format=github --editorconfig -t mac -r .
ec                  j1  -  -v --editorconfig --bom=remove --final-line-end=remove --trailing-whitespace=remove -r .
ec                  j1  -  -v --editorconfig sub/a.c sub/deeper/b.c sub/deeper/deepest/c.txt bom.txt notes.markdown
repo                j1  -  --check --editorconfig --gitattributes -r .
repo                j1  -  -v --editorconfig --gitattributes -t mac -r .
plain               j1  -  -v --editorconfig -r .
# Git's whitespace classes, EditorConfig's indentation and line length.
repo,repo_crlf      j1  -  --check --whitespace --format=gnu -r .
repo,repo_crlf      j1  -  --check --whitespace --format=github -r .
repo,repo_crlf      j1  -  -v --whitespace -r .
repo                j1  -  -v --whitespace --gitattributes --trailing-whitespace=remove -r .
repo                j1  -  --check --whitespace --index -r .
plain               j1  -  --check --whitespace -r .
ec                  j1  -  --check --editorconfig --format=gnu -r .
ec                  j1  -  -v --editorconfig --fix-indentation -r .
# The index.
repo,repo_staged,repo_merge  j1  -  --index --check -r .
repo_staged,repo_merge,repo_sparse  j1  -  -v --index -r .
repo_staged         j1  -  --index -r .
repo_staged         j1  -  --index --check --format=gnu -r .
repo_staged         j1  -  --index --check -v sub lf.txt crlf_blob.txt skip.txt ita.txt gone.txt
repo_staged         j1  -  --info --index -r .
repo_staged         j1,u077  -  --index -r .
plain               j1  -  --index --check -r .
# Standard input to standard output.
empty  -  plain/crlf.txt          -t dos -
empty  -  plain/mixed.txt         -t dos -
empty  -  plain/mixed.txt         -f mac -t unix -
empty  -  plain/nul.bin           -t dos -
empty  -  plain/ctrl.dat          -t unix -
empty  -  plain/utf16le.txt       -t unix -
empty  -  plain/utf16be_nobom.txt --encoding=utf-16be -t dos -
empty  -  plain/empty.txt         -t dos -
empty  -  plain/bom.txt           --bom=remove -t unix -
empty  -  plain/trailing.txt      --bom=add --final-line-end=add --trailing-whitespace=remove -t dos -
empty  -  plain/notes.md          --trailing-whitespace=remove --keep-markdown-breaks -t unix -
empty  -  plain/boundary.txt      -t unix -
empty  -  big/big.txt             -t dos -
empty  -  big/late_nul.txt        -t unix -
empty  -  plain/nul.bin           --convert-binary -t unix -
empty  -  plain/lf.txt            --check -t unix -
empty  -  plain/crlf.txt          --check --format=gnu -t unix -
empty  -  plain/mixed.txt         --info -
empty  -  plain/utf16be.txt       --info --json -
empty  -  plain/crlf.txt          --exit-changed -t unix -
plain  -  plain/crlf.txt          -t dos - lf.txt
# Larger files.
big    j1  -  -v -t unix -r .
big    j1  -  --check --format=gnu -t dos -r .
big    j1  -  --info --json -r .
big    j1  -  -v --bom=remove --trailing-whitespace=remove -t unix -r .
# Several jobs: outputs compared sorted.
plain  sort  -  -v -t unix -r .
plain  sort  -  --check -t dos -r .
plain  sort  -  --check -z -t dos -r .
plain  sort  -  --info --json -r .
repo   sort  -  -v --gitattributes -r .
repo_staged  sort  -  -v --index -r .
plain  sort  -  -v -j 3 --batch=7 -t mac -r .
# Command lines that are wrong.
empty  -  -
plain  -  -  -x
plain  -  -  --bogus -t unix -r .
plain  -  -  -t unix
plain  -  -  -r .
plain  -  -  -t
plain  -  -  -t bogus -r .
plain  -  -  -t lf -r .
plain  -  -  -f bogus -t unix -r .
plain  -  -  -t unix nonexistent.txt
plain  j1  -  -t unix crlf.txt nonexistent.txt lf.txt
plain  -  -  --bom=maybe -t unix -r .
plain  -  -  --final-line-end=yes -t unix -r .
plain  -  -  --trailing-whitespace=maybe -t unix -r .
plain  -  -  --encoding=latin1 -t unix -r .
plain  -  -  --format=gnu -t unix -r .
plain  -  -  --check --format=xml -t unix -r .
plain  j1  -  --json -r .
plain  -  -  -z -t unix -r .
plain  -  -  --jobs=0 -t unix -r .
plain  -  -  --jobs=abc -t unix -r .
plain  -  -  --batch=0 -t unix -r .
plain  -  -  --flush=never -t unix -r .
plain  -  -  --info --check -r .
plain  -  -  --files0-from=/nonexistent -t unix
plain  -  -  --exclude-from=/nonexistent -t unix -r .
plain  j1  -  -t unix .
plain  -  -  --to=unix --gitattributes
plain  -  -  --help
plain  -  -  --version
CASES

# Expand each line to one case a tree: NAME TREE FLAGS STDIN ARGS, tab-separated.
n=0
: >"$scratch/cases.tsv"
while IFS= read -r line; do
  case $line in '#'* | '') continue ;; esac
  read -r trees flags stdin args <<<"$line"
  n=$((n + 1))
  IFS=, read -r -a list <<<"$trees"
  for t in "${list[@]}"; do
    printf 'c%03d@%s\t%s\t%s\t%s\t%s\n' "$n" "$t" "$t" "$flags" "$stdin" "$args" >>"$scratch/cases.tsv"
  done
done <"$scratch/cases.in"
if [ -n "${CMP_FILTER:-}" ]; then
  grep -E -- "$CMP_FILTER" "$scratch/cases.tsv" >"$scratch/cases.sel" || true
  mv "$scratch/cases.sel" "$scratch/cases.tsv"
fi
count=$(wc -l <"$scratch/cases.tsv")

# ---------------------------------------------------------------- runs
# Both builds' runs interleaved, so neither is favoured by a warm cache.
for i in $(seq 1 "$count"); do
  printf 'old\0%s\0%s\0new\0%s\0%s\0' "$old" "$i" "$new" "$i"
done | CMP_SCRATCH=$scratch "${pin[@]}" xargs -0 -r -n 3 -P "$jobs" bash "$self" __run ||
  echo "compare_builds.sh: some runs failed in the harness itself (their cases show as differing)" >&2

# ---------------------------------------------------------------- compare
differ=0
while IFS=$'\t' read -r id tree flags stdin args; do
  a=$scratch/res/old/$id b=$scratch/res/new/$id
  outs=()
  for what in status out err manifest; do
    cmp -s "$a/$what" "$b/$what" || outs+=("$what")
  done
  [ ${#outs[@]} -eq 0 ] && continue
  differ=$((differ + 1))
  shown=$args
  [ "$stdin" = - ] || shown="$shown < $stdin"
  echo "DIFFER $id: lnmap-files $shown [${outs[*]}]"
  for what in "${outs[@]}"; do
    if [ "$what" = status ]; then
      echo "    status: $(cat "$a/status") -> $(cat "$b/status")"
    else
      diff -u --label "old $what" --label "new $what" "$a/$what" "$b/$what" | sed -n '3,10s/^/    /p' | cut -c1-200 || true
    fi
  done
done <"$scratch/cases.tsv"

took=$((($(date +%s%N) - started) / 100000000))
echo "$count cases, $differ differ ($((took / 10)).$((took % 10)) s)"
[ "$differ" -eq 0 ]

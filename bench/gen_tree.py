#!/usr/bin/env python3
"""Makes a directory tree for the whole-program benchmarks, or finds one made before.

    bench/gen_tree.py [--profile realistic|flat|wide|npm] [--width W] [--seed S] [--dest DIR] N

Makes exactly N directories below a root (N + 1 with it), the same ones for the
same profile, N and seed, and prints the root's path. The tree is kept in
DEST/<profile>-<N>-s<seed>/tree (DEST is $BENCH_TREES or /work/bench-trees),
beside paths.txt (every directory's absolute path, one a line, in the order
made) and a marker written last; a later call with the same arguments finds
the marker and returns at once, a half-made tree is removed and made again.

Profiles:
  realistic  home directories holding projects (sources, .git, build output,
             node_modules, target/, .venv), package caches (pip, cargo, maven,
             npm, go) and documents, pictures and music; names with blanks and
             UTF-8; depths up to 15; a few paths longer than 255 bytes; a file
             in some directories.
  flat       the layout earlier benchmarks used: "Project NNN"/qNN/dirNN,
             every eighth qNN hidden, 40 x 50 per project.
  wide       directories of W (--width, 25000) subdirectories with 38-character
             names that are no 8.3 names ("wideNN/<hex>.d"), beside 400 npm-like
             chains of 40 directories (node_modules/<package> twenty deep) made
             first; the wide directories take what the chains leave of N.
  npm        nested node_modules trees with long names, as JavaScript monorepos
             hold them: projects of 20 to 80 packages (scoped ones among them,
             names of 20 to 60 bytes), each with a few build directories and,
             for about half, a node_modules of its own, up to 6 deep.

Both hold one directory named "uniquename" (the only name containing it) and
min(400, N / 50) named "common<k>" near the top (at depth 4 at most, so that
SCAN records them), for the CD benchmark's unique and many-match searches.
"""

import argparse
import os
import random
import shutil
import sys

VERSION = 1
MAX_DEPTH = 15


class Full(Exception):
    """N directories are made."""


class Tree:
    def __init__(self, root, n, rng, paths):
        self.root = root
        self.n = n
        self.rng = rng
        self.paths = paths
        self.made = 0
        self.commons_total = min(400, max(1, n // 50))
        self.common_every = max(1, n // (self.commons_total + 2))
        self.commons = 0
        self.unique_done = False
        self.shallow = (root, 0)  # the last directory made at depth 3 or less
        self.in_special = False
        self.max_depth = MAX_DEPTH

    def mkdir(self, parent, name, depth):
        """Makes parent/name at `depth` (the root's children are at 1) and returns
        its path; None past MAX_DEPTH. A name already taken gets a number."""
        if depth > self.max_depth:
            return None
        if self.made >= self.n:
            raise Full
        path = parent + "/" + name
        try:
            os.mkdir(path)
        except FileExistsError:
            path = "%s-%d" % (path, self.made)
            os.mkdir(path)
        self.made += 1
        self.paths.write(path)
        self.paths.write("\n")
        if depth <= 3:
            self.shallow = (path, depth)
        if not self.in_special:
            self.special()
        return path

    def ensure(self, parent, name, depth, known):
        """parent/name, made unless `known` (a set of paths) has it already."""
        path = parent + "/" + name
        if path in known:
            return path
        made = self.mkdir(parent, name, depth)
        if made is not None:
            known.add(made)
        return made

    def special(self):
        self.in_special = True
        try:
            parent, depth = self.shallow
            if self.commons < self.commons_total and self.made >= (self.commons + 1) * self.common_every:
                self.mkdir(parent, "common%d" % self.commons, depth + 1)
                self.commons += 1
            if not self.unique_done and self.made >= self.n // 2:
                self.mkdir(parent, "uniquename", depth + 1)
                self.unique_done = True
        finally:
            self.in_special = False

    def touch(self, parent, name, chance):
        if self.rng.random() < chance:
            os.close(os.open(parent + "/" + name, os.O_CREAT | os.O_WRONLY, 0o644))

    def chain(self, parent, names, depth):
        """Makes parent/names[0]/names[1]/... and returns the deepest made."""
        for name in names:
            made = self.mkdir(parent, name, depth)
            if made is None:
                return parent
            parent, depth = made, depth + 1
        return parent


MODULES = ["core", "util", "net", "io", "ui", "api", "db", "auth", "parser", "render", "storage",
           "config", "cli", "server", "client", "model", "view", "widgets", "crypto", "codec",
           "http", "json", "log", "metrics", "sched", "fs", "mem", "time", "text", "math"]
SUBMODULES = ["internal", "detail", "impl", "v2", "legacy", "experimental", "platform", "posix",
              "win32", "generated", "helpers", "tests", "mocks", "data", "assets"]
PROJECTS = ["zev", "website", "dotfiles", "thesis", "raytracer", "blog", "homelab", "game engine",
            "Übungen", "café-app", "Projet Été", "数据分析", "kalender", "budget tool",
            "photo-sorter", "scraper", "compiler", "robot arm", "music-player", "Bachelorarbeit",
            "chat bot", "infra", "terraform", "k8s manifests", "Praktikum Büro", "advent of code"]
NPM = ["react", "react-dom", "lodash", "express", "@babel/core", "@babel/parser", "@types/node",
       "@types/react", "typescript", "webpack", "eslint", "chalk", "debug", "ms", "semver", "glob",
       "minimatch", "yargs", "commander", "rxjs", "axios", "uuid", "classnames", "prop-types",
       "@emotion/styled", "@mui/material", "vite", "esbuild", "postcss", "tailwindcss", "jest",
       "@jest/core", "ansi-styles", "supports-color", "color-convert", "balanced-match",
       "brace-expansion", "inherits", "once", "wrappy", "safe-buffer", "string_decoder",
       "readable-stream", "core-js", "regenerator-runtime", "tslib", "follow-redirects",
       "mime-types", "mime-db"]
PKG_DIRS = ["lib", "dist", "src", "cjs", "esm", "types", "bin", "build", "es", "umd", "locale",
            "test", "docs"]
CRATES = ["serde", "serde_json", "tokio", "rand", "regex", "syn", "quote", "proc-macro2", "libc",
          "log", "clap", "anyhow", "thiserror", "itertools", "bytes", "futures", "hyper",
          "memchr", "once_cell", "cfg-if", "bitflags", "smallvec", "parking_lot", "crossbeam",
          "rayon", "chrono", "time", "unicode-width", "aho-corasick", "walkdir"]
PYPI = ["numpy", "pandas", "requests", "urllib3", "idna", "certifi", "charset_normalizer", "six",
        "setuptools", "pip", "wheel", "pytest", "_pytest", "pluggy", "attrs", "jinja2",
        "markupsafe", "click", "flask", "werkzeug", "django", "matplotlib", "scipy", "yaml",
        "dateutil", "pytz", "packaging", "pyparsing", "tqdm", "rich"]
MAVEN = ["org/apache/commons/commons-lang3", "org/apache/maven/plugins/maven-compiler-plugin",
         "org/springframework/spring-core", "com/google/guava/guava", "io/netty/netty-all",
         "org/slf4j/slf4j-api", "junit/junit", "org/junit/jupiter/junit-jupiter-api",
         "com/fasterxml/jackson/core/jackson-databind", "org/hibernate/hibernate-core"]
GO = ["github.com/spf13/cobra", "github.com/stretchr/testify", "golang.org/x/sys",
      "golang.org/x/net", "google.golang.org/grpc", "github.com/sirupsen/logrus",
      "github.com/gorilla/mux", "gopkg.in/yaml.v3"]
CATEGORIES = ["Steuererklärung", "Rechnungen", "Verträge", "Versicherung", "Bewerbungen",
              "Lettres", "Factures", "Résumé & CV", "会議の記録", "Отчёты", "Recipes", "Travel",
              "School", "Uni", "Work", "Medical", "Bank Statements", "Manuals", "Scans",
              "Kündigung Wohnung", "Projets personnels", "Fotos für Oma", "Wedding 💍",
              "Garden 🌱"]
MONTHS = ["01 Januar", "02 Februar", "03 März", "04 April", "05 Mai", "06 Juni", "07 Juli",
          "08 August", "09 September", "10 Oktober", "11 November", "12 Dezember"]
EVENTS = ["Urlaub in Österreich", "Geburtstag Lena", "Weihnachten", "Trip to Kyoto 京都",
          "Hochzeit", "Sommerfest", "Ski trip", "Family visit", "Wanderung Zugspitze",
          "Été à Nice", "Новый год", "Concert", "Graduation", "First day of school"]
ARTISTS = ["Björk", "Sigur Rós", "Motörhead", "The Beatles", "Beyoncé", "坂本龍一", "Zaz",
           "Rammstein", "Mötley Crüe", "Café Tacvba", "Various Artists", "Daft Punk",
           "Ludovico Einaudi"]
USERS = ["anna", "bernd", "chloé", "dmitri", "emma", "françois", "günther", "hana", "ivan",
         "jürgen", "kenji", "lena", "mateo", "nina", "oskar", "priya"]
LONG_WORDS = ["Sitzungsprotokolle", "der", "Arbeitsgruppe", "für", "Qualitätssicherung",
              "und", "Prozessoptimierung", "im", "Geschäftsjahr", "Überarbeitete", "Fassung",
              "nach", "Rücksprache", "mit", "Abteilungsleitung", "final", "wirklich final"]


def hexname(rng, digits):
    return "%0*x" % (digits, rng.getrandbits(4 * digits))


def git(t, parent, depth):
    rng = t.rng
    g = t.mkdir(parent, ".git", depth)
    if g is None:
        return
    for name in ["hooks", "info", "branches"]:
        t.mkdir(g, name, depth + 1)
    t.chain(g, ["logs", "refs", "heads"], depth + 1)
    refs = t.mkdir(g, "refs", depth + 1)
    if refs is not None:
        t.mkdir(refs, "heads", depth + 2)
        t.mkdir(refs, "tags", depth + 2)
        t.chain(refs, ["remotes", "origin"], depth + 2)
    objects = t.mkdir(g, "objects", depth + 1)
    if objects is not None:
        t.mkdir(objects, "info", depth + 2)
        t.mkdir(objects, "pack", depth + 2)
        for b in sorted(rng.sample(range(256), rng.randint(5, 200))):
            t.mkdir(objects, "%02x" % b, depth + 2)


def source_tree(t, parent, name, depth, extra=()):
    rng = t.rng
    src = t.mkdir(parent, name, depth)
    if src is None:
        return
    for mod in rng.sample(MODULES, rng.randint(2, 12)) + list(extra):
        m = t.mkdir(src, mod, depth + 1)
        if m is None:
            continue
        t.touch(m, "README.md", 0.3)
        for sub in rng.sample(SUBMODULES, rng.randint(0, 5)):
            s = t.mkdir(m, sub, depth + 2)
            if s is None:
                continue
            for leaf in rng.sample(MODULES, rng.randint(0, 3)):
                t.mkdir(s, leaf, depth + 3)


def node_modules(t, parent, depth, level):
    rng = t.rng
    nm = t.mkdir(parent, "node_modules", depth)
    if nm is None:
        return
    t.mkdir(nm, ".bin", depth + 1)
    known = set()
    for pkg in rng.sample(NPM, rng.randint(8, 45) if level == 0 else rng.randint(1, 4)):
        where, d = nm, depth + 1
        if pkg.startswith("@"):
            scope, pkg = pkg.split("/")
            where = t.ensure(nm, scope, d, known)
            d += 1
            if where is None:
                continue
        p = t.mkdir(where, pkg, d)
        if p is None:
            continue
        t.touch(p, "package.json", 0.5)
        for sub in rng.sample(PKG_DIRS, rng.randint(1, 5)):
            s = t.mkdir(p, sub, d + 1)
            if s is not None and rng.random() < 0.4:
                for leaf in rng.sample(MODULES, rng.randint(1, 4)):
                    t.mkdir(s, leaf, d + 2)
        if level < 2 and rng.random() < 0.3:
            node_modules(t, p, d + 1, level + 1)


def project(t, parent, depth):
    rng = t.rng
    p = t.mkdir(parent, rng.choice(PROJECTS), depth)
    if p is None:
        return
    t.touch(p, "README.md", 0.8)
    git(t, p, depth + 1)
    kind = rng.choice(["c", "js", "rust", "py"])
    source_tree(t, p, "src", depth + 1)
    tests = t.mkdir(p, "tests", depth + 1)
    if tests is not None:
        t.mkdir(tests, "unit", depth + 2)
        t.mkdir(tests, "integration", depth + 2)
        fixtures = t.mkdir(tests, "fixtures", depth + 2)
        if fixtures is not None:
            for i in range(rng.randint(0, 12)):
                t.mkdir(fixtures, "case %02d %s" % (i, rng.choice(MODULES)), depth + 3)
    docs = t.mkdir(p, "docs", depth + 1)
    if docs is not None:
        for name in rng.sample(["api", "guide", "images", "Entwürfe", "talks"], rng.randint(1, 4)):
            t.mkdir(docs, name, depth + 2)
    if kind == "c":
        include = t.mkdir(p, "include", depth + 1)
        if include is not None:
            source_tree(t, include, "lib", depth + 2)
        build = t.mkdir(p, "build", depth + 1)
        if build is not None:
            cm = t.mkdir(build, "CMakeFiles", depth + 2)
            if cm is not None:
                for target in rng.sample(MODULES, rng.randint(1, 6)):
                    source_tree(t, cm, target + ".dir", depth + 3)
            for name in ["bin", "lib", "Testing"]:
                t.mkdir(build, name, depth + 2)
    elif kind == "js":
        node_modules(t, p, depth + 1, 0)
        t.chain(p, ["public", "assets", "img"], depth + 1)
    elif kind == "rust":
        target = t.chain(p, ["target", "debug"], depth + 1)
        for sub in ["build", "deps", "incremental", "examples"]:
            s = t.mkdir(target, sub, depth + 3)
            if s is None or sub in ("deps", "examples"):
                continue
            for crate in rng.sample(CRATES, rng.randint(3, 20)):
                c = t.mkdir(s, "%s-%s" % (crate, hexname(rng, 16)), depth + 4)
                if c is not None and sub == "build":
                    t.mkdir(c, "out", depth + 5)
                elif c is not None:
                    t.mkdir(c, "s-%s-%s" % (hexname(rng, 10), hexname(rng, 13)), depth + 5)
    else:
        site = t.chain(p, [".venv", "lib", "python3.11", "site-packages"], depth + 1)
        for pkg in rng.sample(PYPI, rng.randint(3, 20)):
            source_tree(t, site, pkg, depth + 5, extra=["__pycache__"])
        t.chain(p, [".venv", "bin"], depth + 1)


def caches(t, home, depth):
    rng = t.rng
    known = set()
    cache = t.mkdir(home, ".cache", depth)
    if cache is not None:
        http = t.chain(cache, ["pip", "http"], depth + 1)
        for _ in range(rng.randint(50, 1500)):
            where = http
            for i, c in enumerate(hexname(rng, 5)):
                where = t.ensure(where, c, depth + 3 + i, known)
                if where is None:
                    break
        for app in rng.sample(["mozilla", "thumbnails", "fontconfig", "go-build", "yarn"], 3):
            a = t.mkdir(cache, app, depth + 1)
            if a is not None:
                for _ in range(rng.randint(0, 60)):
                    t.ensure(a, hexname(rng, 2), depth + 2, known)
    registry = t.chain(home, [".cargo", "registry", "src", "index.crates.io-6f17d22bba15001f"],
                       depth)
    for crate in rng.sample(CRATES, rng.randint(5, 30)):
        version = "%s-%d.%d.%d" % (crate, rng.randint(0, 2), rng.randint(0, 30), rng.randint(0, 9))
        source_tree(t, registry, version, depth + 4, extra=["tests", "benches", "examples"])
    repository = t.chain(home, [".m2", "repository"], depth)
    for artifact in rng.sample(MAVEN, rng.randint(2, 10)):
        where, d = repository, depth + 2
        for part in artifact.split("/"):
            where = t.ensure(where, part, d, known)
            d += 1
            if where is None:
                break
        if where is not None:
            for _ in range(rng.randint(1, 8)):
                t.ensure(where, "%d.%d.%d" % (rng.randint(1, 6), rng.randint(0, 20),
                                               rng.randint(0, 9)), d, known)
    npm = t.chain(home, [".npm", "_cacache"], depth)
    for area in ["content-v2/sha512", "index-v5"]:
        where, d = npm, depth + 2
        for part in area.split("/"):
            where = t.ensure(where, part, d, known)
            d += 1
            if where is None:
                break
        if where is None:
            continue
        for _ in range(rng.randint(20, 600)):
            a = t.ensure(where, hexname(rng, 2), d, known)
            if a is not None:
                t.ensure(a, hexname(rng, 2), d + 1, known)
    mod = t.chain(home, ["go", "pkg", "mod"], depth)
    for module in rng.sample(GO, rng.randint(1, 6)):
        where, d = mod, depth + 3
        parts = module.split("/")
        for part in parts[:-1]:
            where = t.ensure(where, part, d, known)
            d += 1
            if where is None:
                break
        if where is not None:
            version = "%s@v%d.%d.%d" % (parts[-1], rng.randint(0, 3), rng.randint(0, 20),
                                        rng.randint(0, 9))
            source_tree(t, where, version, d, extra=["internal", "cmd"])


def documents(t, home, depth):
    rng = t.rng
    docs = t.mkdir(home, "Documents", depth)
    if docs is not None:
        for cat in rng.sample(CATEGORIES, rng.randint(4, 14)):
            c = t.mkdir(docs, cat, depth + 1)
            if c is None:
                continue
            for year in sorted(rng.sample(range(2005, 2025), rng.randint(1, 8))):
                y = t.mkdir(c, str(year), depth + 2)
                if y is None:
                    continue
                for month in rng.sample(MONTHS, rng.randint(0, 6)):
                    m = t.mkdir(y, month, depth + 3)
                    t.touch(m, "Scan %04d.pdf" % rng.randint(0, 9999), 0.5)
        if rng.random() < 0.5:
            # Names of about 150 bytes, two deep: paths longer than 255 bytes.
            archive = t.mkdir(docs, "Archiv (alt)", depth + 1)
            if archive is not None:
                names = []
                for _ in range(2):
                    words = []
                    while len(" ".join(words).encode()) < 140:
                        words.append(rng.choice(LONG_WORDS))
                    names.append(" ".join(words))
                t.chain(archive, names + ["Anhänge"], depth + 2)
    pictures = t.mkdir(home, "Pictures", depth)
    if pictures is not None:
        for year in sorted(rng.sample(range(2008, 2025), rng.randint(1, 10))):
            y = t.mkdir(pictures, str(year), depth + 1)
            if y is None:
                continue
            for _ in range(rng.randint(1, 15)):
                e = t.mkdir(y, "%d-%02d-%02d %s" % (year, rng.randint(1, 12), rng.randint(1, 28),
                                                    rng.choice(EVENTS)), depth + 2)
                if e is not None:
                    for sub in rng.sample(["RAW", "Edited", "Export (web)"], rng.randint(0, 3)):
                        t.mkdir(e, sub, depth + 3)
    music = t.mkdir(home, "Music", depth)
    if music is not None:
        for artist in rng.sample(ARTISTS, rng.randint(1, 10)):
            a = t.mkdir(music, artist, depth + 1)
            if a is None:
                continue
            for i in range(rng.randint(1, 6)):
                album = t.mkdir(a, "Album %d (%d)" % (i + 1, rng.randint(1970, 2024)), depth + 2)
                if album is not None and rng.random() < 0.2:
                    t.mkdir(album, "CD 1", depth + 3)
                    t.mkdir(album, "CD 2", depth + 3)
    desktop = t.mkdir(home, "Desktop", depth)
    if desktop is not None:
        t.mkdir(desktop, "New Folder", depth + 1)
        t.mkdir(desktop, "New Folder (2)", depth + 1)
    t.chain(home, ["Downloads", "unpacked"], depth)


def realistic(t):
    rng = t.rng
    homes = t.mkdir(t.root, "home", 1)
    h = 0
    while True:
        home = t.mkdir(homes, "%s%02d" % (rng.choice(USERS), h), 2)
        h += 1
        documents(t, home, 3)
        caches(t, home, 3)
        for area in rng.sample(["src", "projects", "work", "git", "Code"], rng.randint(1, 3)):
            a = t.mkdir(home, area, 3)
            for _ in range(rng.randint(3, 25)):
                project(t, a, 4)


def flat(t):
    p = 0
    while True:
        project_dir = t.mkdir(t.root, "Project %03d" % p, 1)
        for q in range(40):
            base = t.mkdir(project_dir, ".q%02d" % q if q % 8 == 0 else "q%02d" % q, 2)
            for r in range(50):
                t.mkdir(base, "dir%02d" % r, 3)
            if q % 5 == 0:
                t.touch(base, "notes.txt", 1.0)
        p += 1


def wide(t, width):
    rng = t.rng
    chains = 400
    chain_dirs = 40
    t.max_depth = chain_dirs + 2
    projects = t.mkdir(t.root, "projects", 1)
    for c in range(chains):
        names = []
        for _ in range(chain_dirs // 2):
            names += ["node_modules", rng.choice(NPM).replace("/", "-")]
        t.chain(projects, ["app%03d" % c] + names[:chain_dirs - 1], 2)
    k = 0
    while True:
        d = t.mkdir(t.root, "wide%02d" % k, 1)
        for _ in range(width):
            t.mkdir(d, hexname(rng, 36) + ".d", 2)
        k += 1


WORDS = ["react", "native", "babel", "plugin", "transform", "runtime", "typescript", "eslint",
         "config", "webpack", "loader", "postcss", "preset", "env", "jest", "environment",
         "jsdom", "testing", "library", "dom", "utils", "helpers", "module", "resolver",
         "compat", "data", "polyfill", "syntax", "proposal", "class", "properties",
         "object", "rest", "spread", "async", "generator", "functions", "sourcemap", "codec"]


def package_name(rng):
    while True:
        words = [rng.choice(WORDS) for _ in range(rng.randint(3, 7))]
        name = "-".join(words)
        if rng.random() < 0.3:
            name = "@%s-%s/%s" % (rng.choice(WORDS), rng.choice(WORDS), name)
        if 20 <= len(name) <= 60:
            return name


def npm_modules(t, parent, depth, level):
    rng = t.rng
    nm = t.mkdir(parent, "node_modules", depth)
    if nm is None:
        return
    t.mkdir(nm, ".bin", depth + 1)
    known = set()
    for _ in range(rng.randint(20, 80) if level == 0 else rng.randint(2, 8)):
        where, d, name = nm, depth + 1, package_name(rng)
        if name.startswith("@"):
            scope, name = name.split("/")
            where = t.ensure(nm, scope, d, known)
            d += 1
            if where is None:
                continue
        p = t.mkdir(where, name, d)
        if p is None:
            continue
        t.touch(p, "package.json", 0.5)
        for sub in rng.sample(PKG_DIRS, rng.randint(1, 5)):
            s = t.mkdir(p, sub, d + 1)
            if s is not None and rng.random() < 0.3:
                for leaf in rng.sample(MODULES, rng.randint(1, 4)):
                    t.mkdir(s, leaf, d + 2)
        if level < 5 and rng.random() < 0.5:
            npm_modules(t, p, d + 1, level + 1)


def npm(t):
    p = 0
    while True:
        project_dir = t.mkdir(t.root, "monorepo-workspace-%04d" % p, 1)
        npm_modules(t, project_dir, 2, 0)
        p += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dirs", type=int)
    parser.add_argument("--profile", choices=["realistic", "flat", "wide", "npm"],
                        default="realistic")
    parser.add_argument("--width", type=int, default=25000,
                        help="subdirectories of each wide directory (profile wide)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--dest", default=os.environ.get("BENCH_TREES", "/work/bench-trees"))
    args = parser.parse_args()
    if args.dirs < 100:
        sys.exit("gen_tree.py: at least 100 directories")

    profile = args.profile if args.profile != "wide" else "wide%d" % args.width
    place = os.path.join(os.path.abspath(args.dest), "%s-%d-s%d" % (profile, args.dirs, args.seed))
    root = os.path.join(place, "tree")
    marker = os.path.join(place, "done")
    stamp = "gen_tree %d %s %d %d\n" % (VERSION, profile, args.dirs, args.seed)
    try:
        with open(marker) as f:
            if f.read() == stamp:
                print(root)
                return
    except FileNotFoundError:
        pass
    if os.path.exists(place):
        shutil.rmtree(place)
    os.makedirs(root)
    print("gen_tree.py: making %d directories in %s ..." % (args.dirs, root), file=sys.stderr)
    with open(os.path.join(place, "paths.txt"), "w", buffering=1 << 20) as paths:
        paths.write(root + "\n")
        t = Tree(root, args.dirs, random.Random(args.seed), paths)
        try:
            if args.profile == "wide":
                wide(t, args.width)
            else:
                {"realistic": realistic, "flat": flat, "npm": npm}[args.profile](t)
        except Full:
            pass
    with open(marker, "w") as f:
        f.write(stamp)
    print(root)


if __name__ == "__main__":
    main()

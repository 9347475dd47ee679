#!/usr/bin/env python3
"""Builds the command reference of the installation tree: the written pages
and, for every command the simulator registers, the option table that the
command itself prints for -help, with the notes of doc/commands.md; as one
HTML page and its text twin.

usage: gen-reference.py --tervan EXE (--command-list EXE | --commands FILE)
                        --source DOC-DIR --out OUT-DIR

Fails (status 1, naming the commands) when a registered command prints no
option table and has no section in commands.md: every command must have an
entry in the reference.
"""
import argparse
import html
import os
import re
import subprocess
import sys
import tempfile

# The written pages, in the order of the reference.
PAGES = [
    "command-line.md", "options.md", "units.md", "output.md", "plots.md",
    "anneal.md", "startup-procedures.md", "shell.md", "kept.md", "examples.md",
]

TABLE_HEADER = re.compile(r"^Name\s+Type\s+Default\s+Information\s*$", re.M)


def tool_env():
    """The environment of the programs run here: no display (the help
    tables only print), and in a sanitizer build no leak report at exit,
    which would fail the run of a program that ends without freeing."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env


def registered_commands(args):
    if args.commands:
        with open(args.commands) as f:
            text = f.read()
    else:
        text = subprocess.run([args.command_list], check=True, capture_output=True, text=True,
                              env=tool_env()).stdout
    return [n for n in text.split("\n") if n.strip()]


def help_tables(tervan, names):
    """The text each command prints for -help, or None without a table."""
    with tempfile.TemporaryDirectory() as work:
        listing = os.path.join(work, "names")
        with open(listing, "w") as f:
            f.write("\n".join(names) + "\n")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "help-tables.tcl")
        run = subprocess.run([tervan, script, listing, "-noplot"], cwd=work, env=tool_env(),
                             capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        sys.exit("command reference: tervan failed on the help tables:\n" + run.stdout[-2000:] + run.stderr[-2000:])
    tables = {}
    for m in re.finditer(r"\x01begin (\S+)\n(.*?)\x01end \1\n", run.stdout, re.S):
        body = re.sub(r"\x01result .*\n", "", m.group(2))
        tables[m.group(1)] = body.rstrip() if TABLE_HEADER.search(body) else None
    return tables


def read_notes(path):
    """The sections of commands.md: '## name' (or '## a, b' for several
    names) and the text below it."""
    notes = {}
    name_list = None
    lines = []
    with open(path) as f:
        for line in f.read().split("\n") + ["## "]:
            if line.startswith("## "):
                if name_list:
                    for n in name_list:
                        notes[n] = "\n".join(lines).strip()
                name_list = [n.strip().strip("`") for n in line[3:].split(",") if n.strip()]
                lines = []
            elif name_list is not None:
                lines.append(line)
    return notes


def inline(text):
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for p in parts:
        if len(p) >= 2 and p.startswith("`") and p.endswith("`"):
            out.append("<code>" + html.escape(p[1:-1]) + "</code>")
        else:
            out.append(html.escape(p))
    return "".join(out)


def anchor(title):
    # Case kept: afm and AFM are two commands.
    return re.sub(r"[^A-Za-z0-9.]+", "-", title).strip("-")


def markdown_html(text, toc):
    """The Markdown subset of the pages: # headings, paragraphs, '- ' lists,
    4-space code blocks, `code`."""
    out = []
    blocks = re.split(r"\n\s*\n", text.strip("\n"))
    for block in blocks:
        lines = block.split("\n")
        if lines[0].startswith("#"):
            level = len(lines[0]) - len(lines[0].lstrip("#"))
            title = lines[0][level:].strip()
            a = anchor(title)
            if level <= 2:
                toc.append((level, title, a))
            out.append('<h%d id="%s">%s</h%d>' % (level, a, inline(title), level))
            lines = lines[1:]
            if not lines:
                continue
            block = "\n".join(lines)
        if all(l.startswith("    ") or not l.strip() for l in lines):
            out.append("<pre>" + html.escape("\n".join(l[4:] for l in lines)) + "</pre>")
        elif lines[0].startswith("- "):
            items = []
            for l in lines:
                if l.startswith("- "):
                    items.append(l[2:])
                else:
                    items[-1] += " " + l.strip()
            out.append("<ul>\n" + "\n".join("<li>" + inline(i) + "</li>" for i in items) + "\n</ul>")
        else:
            out.append("<p>" + inline(" ".join(l.strip() for l in lines)) + "</p>")
    return "\n".join(out)


def markdown_text(text):
    out = []
    for line in text.strip("\n").split("\n"):
        if line.startswith("#"):
            level = len(line) - len(line.lstrip("#"))
            title = line[level:].strip()
            out.append(title)
            out.append(("=" if level == 1 else "-") * len(title))
        else:
            out.append(line)
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tervan", required=True)
    ap.add_argument("--command-list")
    ap.add_argument("--commands")
    ap.add_argument("--source", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    args.tervan = os.path.abspath(args.tervan)
    if args.command_list:
        args.command_list = os.path.abspath(args.command_list)
    if not (args.commands or args.command_list):
        sys.exit("gen-reference.py: give --command-list or --commands")

    names = sorted(set(registered_commands(args)), key=lambda n: (n.lower(), n))
    tables = help_tables(args.tervan, names)
    notes = read_notes(os.path.join(args.source, "commands.md"))
    missing = [n for n in names if tables.get(n) is None and not notes.get(n)]
    if missing:
        sys.exit("command reference: no entry for " + ", ".join(missing) +
                 " (no option table for -help, and no section '## NAME' in doc/commands.md)")

    pages = []
    for p in PAGES:
        with open(os.path.join(args.source, "pages", p)) as f:
            pages.append(f.read())
    commands_md = ["# Commands", "",
                   "Every command the simulator registers, in alphabetical order: the option table the "
                   "command prints for `-help` (its first lines are the command's own header), and notes."]
    for n in names:
        commands_md += ["", "## " + n]
        if notes.get(n):
            commands_md += ["", notes[n]]
        if tables.get(n):
            commands_md += [""] + ["    " + l for l in tables[n].split("\n")]
    pages.append("\n".join(commands_md) + "\n")

    os.makedirs(args.out, exist_ok=True)
    toc = []
    body = "\n".join(markdown_html(p, toc) for p in pages)
    contents = []
    for level, title, a in toc:
        contents.append('%s<a href="#%s">%s</a><br>' % ("&nbsp;" * 4 * (level - 1), a, inline(title)))
    page = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>tervan reference</title>
<style>body{font-family:sans-serif;max-width:60em;margin:2em auto;line-height:1.4}
pre{background:#f4f4f4;padding:.5em;overflow-x:auto}code{background:#f4f4f4}</style>
</head><body>
<h1>tervan reference</h1>
<p>The same text is beside this page as reference.txt.</p>
<nav>%s</nav>
%s
</body></html>
""" % ("\n".join(contents), body)
    with open(os.path.join(args.out, "reference.html"), "w") as f:
        f.write(page)
    with open(os.path.join(args.out, "reference.txt"), "w") as f:
        f.write("tervan reference\n\n" + "\n\n".join(markdown_text(p) for p in pages) + "\n")


if __name__ == "__main__":
    main()

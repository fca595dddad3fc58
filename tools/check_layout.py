#!/usr/bin/env python3
"""The maps of the library against its files.

    check_layout.py [REPOSITORY_ROOT]

Every folder of inst/include/mosk/ opens with a header named after it
(metric/metric.hpp; mosk.hpp for the top folder) whose opening comment
names every file and every subfolder of the folder, and README.md's layout
table (under "## Layout") lists every folder: a row of its own, or, for a
subfolder, its name in the row of its parent. Prints what is missing and
where to add it, and exits with status 1 when anything is; 0 otherwise.
"""
import os
import re
import sys

LIBRARY = os.path.join("inst", "include", "mosk")


def folder_header_name(relative):
    """The header a folder opens with: "mosk.hpp" for the top folder,
    else the folder's own name."""
    return (os.path.basename(relative) if relative else "mosk") + ".hpp"


def opening_comment(path):
    """The comment lines at the top of a file, before its first other line."""
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            stripped = line.strip()
            if stripped.startswith("//"):
                lines.append(stripped[2:])
            elif stripped or lines:
                break
    return "\n".join(lines)


def mentions(text, name):
    """Whether `name` (a file name, or a folder name ending in "/") stands in
    `text` as a word of its own, not as the end of a longer name."""
    return re.search(r"(?<![A-Za-z0-9_.-])" + re.escape(name) + r"(?![A-Za-z0-9_])", text) is not None


def layout_table(readme):
    """The rows of README.md's layout table: (first cell, whole row)."""
    rows = []
    inside = False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line.strip() == "## Layout"
                continue
            if inside and line.startswith("|"):
                cells = line.split("|")
                if len(cells) > 2:
                    rows.append((cells[1].strip().strip("`"), line))
    return rows


def check(root):
    """The problems found, each a sentence saying what to add where."""
    problems = []
    library = os.path.join(root, LIBRARY)
    display = lambda relative: "/".join([LIBRARY.replace(os.sep, "/")] + ([relative] if relative else [])) + "/"
    folders = []
    for directory, subdirectories, files in os.walk(library):
        subdirectories.sort()
        relative = os.path.relpath(directory, library).replace(os.sep, "/")
        relative = "" if relative == "." else relative
        folders.append(relative)
        header = folder_header_name(relative)
        header_path = os.path.join(directory, header)
        where = display(relative) + header
        if not os.path.isfile(header_path):
            problems.append(
                "%s has no folder header: add %s, opening with a comment that says what the folder holds, "
                "file by file, and what it may include, and including the folder's headers (as metric/metric.hpp "
                "does)" % (display(relative), where))
            continue
        comment = opening_comment(header_path)
        for name in sorted(files):
            if name != header and not mentions(comment, name):
                problems.append(
                    "the opening comment of %s does not name %s, a file of %s: add `%s` and what it holds to "
                    "that comment" % (where, name, display(relative), name))
        for name in subdirectories:
            if not mentions(comment, name + "/"):
                problems.append(
                    "the opening comment of %s does not name %s/, a folder of %s: add `%s/` and what it holds "
                    "to that comment" % (where, name, display(relative), name))

    readme = os.path.join(root, "README.md")
    rows = layout_table(readme) if os.path.isfile(readme) else []
    if not rows:
        problems.append("README.md has no layout table under \"## Layout\": add one, a row per folder of %s"
                        % display(""))
        return problems
    for relative in folders:
        path = display(relative)
        if any(cell == path for cell, _ in rows):
            continue
        if relative and "/" in relative:
            parent, name = display(relative.rsplit("/", 1)[0]), relative.rsplit("/", 1)[1] + "/"
            if any(cell == parent and mentions(row, name) for cell, row in rows):
                continue
            problems.append(
                "README.md's layout table does not list %s: name `%s` in the row of `%s` (or add a row "
                "`| `%s` | what it holds |`)" % (path, name, parent, path))
        else:
            problems.append(
                "README.md's layout table does not list %s: add the row `| `%s` | what it holds |` beside the "
                "other rows of %s" % (path, path, display("")))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print("%d place(s) where the maps of %s miss a file or folder" % (len(problems), LIBRARY))
        return 1
    print("every folder of %s opens with its folder header naming its files, and README.md lists every folder"
          % LIBRARY)
    return 0


if __name__ == "__main__":
    sys.exit(main())

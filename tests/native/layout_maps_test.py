#!/usr/bin/env python3
"""tools/check_layout.py on this repository and on altered copies of it:
the repository passes, and each kind of gap is found and named with the
place to fix it.

    layout_maps_test.py REPOSITORY_ROOT
"""
import os
import shutil
import sys
import tempfile

ROOT = os.path.abspath(sys.argv[1])
sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, os.path.join(ROOT, "tools"))
import check_layout  # noqa: E402

LIBRARY = os.path.join("inst", "include", "mosk")


def copy_of_repository(work):
    shutil.copytree(os.path.join(ROOT, LIBRARY), os.path.join(work, LIBRARY))
    shutil.copy(os.path.join(ROOT, "README.md"), work)
    return work


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def edit(path, old, new):
    with open(path) as f:
        text = f.read()
    assert old in text, (path, old)
    write(path, text.replace(old, new, 1))


def new_top_level_header(root):
    write(os.path.join(root, LIBRARY, "zigzag_pipeline.hpp"), "// Zigzag persistence.\n#pragma once\n")


def new_folder_without_header(root):
    write(os.path.join(root, LIBRARY, "filtrations", "cech.hpp"), "// Cech.\n#pragma once\n")


def file_named_only_in_code(root):
    # A name in an #include line but not in the opening comment is no mention.
    edit(os.path.join(root, LIBRARY, "metric", "metric.hpp"), "landmarks in\n// landmark_selection.hpp",
         "landmarks")


def longer_name_is_no_mention(root):
    # "cohomology_reduction.hpp" does not name a file reduction.hpp.
    write(os.path.join(root, LIBRARY, "persistence", "reduction.hpp"), "// A reduction.\n#pragma once\n")


def subfolder_not_named(root):
    edit(os.path.join(root, LIBRARY, "persistence", "persistence.hpp"), "(cubical_engine/, its folder header",
         "(its folder header")


def folder_missing_from_readme(root):
    readme = os.path.join(root, "README.md")
    with open(readme) as f:
        lines = [line for line in f if not line.startswith("| `inst/include/mosk/alpha/`")]
    write(readme, "".join(lines))


def subfolder_missing_from_readme(root):
    edit(os.path.join(root, "README.md"), "the cubical engine in `cubical_engine/`", "the cubical engine")


# (alteration, then per problem it makes the texts that problem holds)
CASES = [
    (new_top_level_header, ["inst/include/mosk/mosk.hpp", "`zigzag_pipeline.hpp`"]),
    (new_folder_without_header, ["inst/include/mosk/filtrations/ has no folder header",
                                 "add inst/include/mosk/filtrations/filtrations.hpp"],
                                ["inst/include/mosk/mosk.hpp", "`filtrations/`"],
                                ["README.md's layout table does not list inst/include/mosk/filtrations/"]),
    (file_named_only_in_code, ["inst/include/mosk/metric/metric.hpp", "`landmark_selection.hpp`"]),
    (longer_name_is_no_mention, ["inst/include/mosk/persistence/persistence.hpp", "`reduction.hpp`"]),
    (subfolder_not_named, ["inst/include/mosk/persistence/persistence.hpp", "`cubical_engine/`"]),
    (folder_missing_from_readme, ["README.md's layout table does not list inst/include/mosk/alpha/",
                                  "| `inst/include/mosk/alpha/` |"]),
    (subfolder_missing_from_readme, ["does not list inst/include/mosk/persistence/cubical_engine/",
                                     "`cubical_engine/` in the row of `inst/include/mosk/persistence/`"]),
]


def main():
    failures = []
    found = check_layout.check(ROOT)
    if found:
        failures.append("the repository itself: %s" % found)
    for alter, *expected in CASES:
        with tempfile.TemporaryDirectory() as work:
            root = copy_of_repository(work)
            alter(root)
            found = check_layout.check(root)
            matched = all(any(all(t in p for t in texts) for p in found) for texts in expected)
            if len(found) != len(expected) or not matched:
                failures.append("%s: expected %d problem(s) holding %s, found %s" % (
                    alter.__name__, len(expected), expected, found))
    for failure in failures:
        print("FAILED " + failure)
    print("%d of %d cases passed" % (len(CASES) + 1 - len(failures), len(CASES) + 1))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

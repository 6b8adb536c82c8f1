#!/usr/bin/env bash
# Writes the licence files of the packages from assets/licenses/components (what each
# executable contains, with its copyright and licence) and the licence texts beside it:
#
#   scripts/licenses.sh debian-copyright FILE
#       the Debian copyright file of the Linux executable, in the machine-readable format
#       (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/)
#   scripts/licenses.sh windows FOLDER
#       one file per part and licence of the Windows executable, <Component>-<licence>.txt
#       (<Component>.txt when the two are the same name; UTF-8, LF line ends: the Windows
#       packages turn them into Windows text)
#
# The output depends on nothing but those files, so it is the same at every run.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
components=${VELMORA_LICENSE_COMPONENTS:-$here/assets/licenses/components}
texts=$(dirname "$components")/texts

usage() {
    echo "usage: $0 debian-copyright FILE | windows FOLDER" >&2
    exit 2
}
[ $# -eq 2 ] || usage
mode=$1
out=$2
case $mode in
debian-copyright) mkdir -p "$(dirname "$out")" ;;
windows) mkdir -p "$out" ;;
*) usage ;;
esac

# The awk program reads the paragraphs (comment lines dropped) into part[n, field]; a field's
# continuation lines are kept with their leading blank, joined by newlines.
LC_ALL=C.UTF-8 awk -v mode="$mode" -v out="$out" -v texts="$texts" '
function fail(msg) { print "licenses.sh: " msg > "/dev/stderr"; failed = 1; exit 1 }
function add_field(name, value) {
    if (name in seen_field) fail("paragraph " n ": field " name " twice")
    seen_field[name] = 1
    part[n, name] = value
    last = name
}
function end_paragraph() {
    if (!open_paragraph) return
    open_paragraph = 0
    delete seen_field
}
# The licence names of an expression: "A", "A or B", "A and B".
function names(expr, list,    k, m, words) {
    m = split(expr, words, / (or|and) /)
    for (k = 1; k <= m; k++) list[k] = words[k]
    return m
}
function text_of(name,    file, line, body, lines, k, n_lines) {
    if (name in text_cache) return text_cache[name]
    file = texts "/" name ".txt"
    n_lines = 0
    while ((getline line < file) > 0) lines[++n_lines] = line
    close(file)
    if (n_lines == 0) fail("no licence text " file " for " name)
    while (n_lines > 0 && lines[n_lines] ~ /^[ \t]*$/) n_lines--
    body = ""
    for (k = 1; k <= n_lines; k++) body = body lines[k] (k < n_lines ? "\n" : "")
    text_cache[name] = body
    return body
}
function has_platform(i, p) { return (" " part[i, "Platforms"] " ") ~ (" " p " ") }
# A field value as the Debian format writes it: continuation lines start with one blank,
# an empty line of a text is " .".
function dep5_text(body,    k, m, lines, res) {
    m = split(body, lines, "\n")
    res = ""
    for (k = 1; k <= m; k++) res = res "\n" (lines[k] ~ /^[ \t]*$/ ? " ." : " " lines[k])
    return res
}
# The licence name as Windows users know it, for file names and headings.
function plain_name(name) { return name == "Expat" ? "MIT" : name }

/^#/ { next }
/^[ \t]*$/ { end_paragraph(); next }
/^[ \t]/ {
    if (!open_paragraph) fail("continuation line outside a paragraph: " $0)
    part[n, last] = part[n, last] "\n" $0
    next
}
{
    if (!open_paragraph) { open_paragraph = 1; n++ }
    colon = index($0, ":")
    if (colon == 0) fail("not a field: " $0)
    value = substr($0, colon + 1)
    sub(/^[ \t]+/, "", value)
    add_field(substr($0, 1, colon - 1), value)
}
END {
    if (failed) exit 1
    if (n < 2 || ((1, "Component") in part)) fail("the first paragraph must be the head, without Component:")
    for (i = 2; i <= n; i++) {
        for (f = 1; f <= 5; f++) {
            split("Component Title Platforms Copyright License", required, " ")
            if (!((i, required[f]) in part)) fail("paragraph " i ": no " required[f] ":")
        }
        if (has_platform(i, "linux") && !((i, "Files") in part))
            fail(part[i, "Component"] ": a part of the Linux executable needs Files:")
        m = names(part[i, "License"], lic)
        for (k = 1; k <= m; k++) text_of(lic[k])
    }

    if (mode == "debian-copyright") {
        printf "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n" > out
        for (key in part) {
            split(key, idx, SUBSEP)
            if (idx[1] == 1) head[idx[2]] = part[key]
        }
        split("Upstream-Name Upstream-Contact Source Comment", order, " ")
        for (f = 1; f <= 4; f++) if (order[f] in head) printf "%s: %s\n", order[f], head[order[f]] > out
        # Parts of the Linux executable; parts with the same Files are one paragraph.
        used = 0
        for (i = 2; i <= n; i++) {
            if (!has_platform(i, "linux") || done[i]) continue
            copyright = part[i, "Copyright"]
            license = part[i, "License"]
            comment = part[i, "Title"] "." ((i, "Comment") in part ? "\n " part[i, "Comment"] : "")
            for (j = i + 1; j <= n; j++) {
                if (!has_platform(j, "linux") || part[j, "Files"] != part[i, "Files"]) continue
                done[j] = 1
                if (copyright == "none") copyright = part[j, "Copyright"]
                else if (part[j, "Copyright"] != "none") copyright = copyright "\n " part[j, "Copyright"]
                license = license " and " part[j, "License"]
                comment = comment "\n " part[j, "Title"] "." ((j, "Comment") in part ? "\n " part[j, "Comment"] : "")
            }
            printf "\nFiles: %s\nCopyright: %s\nLicense: %s\nComment: %s\n", part[i, "Files"],
                copyright, license, comment > out
            m = names(license, lic)
            for (k = 1; k <= m; k++) if (!(lic[k] in listed)) { listed[lic[k]] = 1; used_names[++used] = lic[k] }
        }
        for (k = 1; k <= used; k++) printf "\nLicense: %s%s\n", used_names[k], dep5_text(text_of(used_names[k])) > out
        close(out)
    } else {
        for (i = 2; i <= n; i++) {
            if (!has_platform(i, "windows")) continue
            m = names(part[i, "License"], lic)
            slug = part[i, "License"]
            gsub(/ or /, "-or-", slug)
            gsub(/ and /, "-and-", slug)
            gsub(/Expat/, "MIT", slug)
            file = out "/" part[i, "Component"] (slug == part[i, "Component"] ? "" : "-" slug) ".txt"
            if (file in written) fail("two parts write " file)
            written[file] = 1
            printf "%s\n", part[i, "Title"] > file
            if ((i, "Comment") in part) {
                comment = part[i, "Comment"]
                gsub(/\n /, "\n", comment)
                printf "%s\n", comment > file
            }
            if (part[i, "Copyright"] != "none") {
                printf "\n" > file
                c = split(part[i, "Copyright"], holders, "\n")
                for (k = 1; k <= c; k++) {
                    sub(/^[ \t]+/, "", holders[k])
                    printf "Copyright (c) %s\n", holders[k] > file
                }
            }
            if (m == 1) printf "\n%s\n", text_of(lic[1]) > file
            else {
                printf "\n%s\n", (part[i, "License"] ~ / or / ? "Under either of the licences below, at your choice." : "Under both of the licences below.") > file
                for (k = 1; k <= m; k++) printf "\n---- %s ----\n\n%s\n", plain_name(lic[k]), text_of(lic[k]) > file
            }
            close(file)
        }
    }
}' "$components"

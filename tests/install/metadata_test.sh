#!/usr/bin/env bash
# The desktop entry, the AppStream metadata and the manual pages pass their own validators with
# nothing to say; the version they state is the project's; every option quillmarch-batch --help
# shows has its place in the manual page.
#   metadata_test.sh <packaging folder> <project version> <quillmarch-batch>
set -uo pipefail
dir=$1 version=$2 batch=$3
id=org.varnhold.Quillmarch
failed=0
fail() { echo "FAIL: $*"; failed=1; }

out=$(desktop-file-validate "$dir/$id.desktop" 2>&1) || fail "desktop-file-validate failed"
[[ -z $out ]] || fail "desktop-file-validate: $out"

# Pedantic notes are shown too; the one left is the upper-case letter of the id, which keeps the
# program's name as it is written (reverse-DNS ids commonly end in the program's name).
out=$(appstreamcli validate --no-net --pedantic "$dir/$id.metainfo.xml" 2>&1) || fail "appstreamcli validate failed: $out"
notes=$(grep -E '^[EWIP]: ' <<<"$out" | grep -v "^P: $id:[0-9]*: cid-contains-uppercase-letter ")
[[ -z $notes ]] || fail "appstreamcli: $notes"
grep -q "<release version=\"$version\"" "$dir/$id.metainfo.xml" || fail "the metadata has no release $version"
head -1 "$dir/changelog" | grep -q "^quillmarch ($version)" || fail "the changelog does not start with $version"

for page in quillmarch.1 quillmarch-batch.1; do
  grep -q "^\.TH .*\"Quillmarch $version\"" "$dir/$page" || fail "$page does not name Quillmarch $version"
  out=$(groff -man -ww -z "$dir/$page" 2>&1)
  [[ -z $out ]] || fail "groff on $page: $out"
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$dir/$page" 2>&1 >/dev/null)
  [[ -z $out ]] || fail "man on $page: $out"
done

# The options the command itself shows, each documented (as \-\-name in the page's source).
options=$("$batch" --help | grep -oE '(^|[ ,\[])--?[a-z0-9][a-z0-9-]*' | sed 's/^[ ,[]//' | sort -u)
[[ -n $options ]] || fail "quillmarch-batch --help shows no options"
for option in $options; do
  grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$dir/quillmarch-batch.1" || fail "the manual page does not document $option"
done

((failed == 0)) && echo "The desktop entry, the metadata and the manual pages are valid."
exit "$failed"

#!/usr/bin/env bash
# The desktop entry and the AppStream metadata say in each language what the
# catalogue says: for every text of po/LANG.po that names a file of
# packaging/ as its place, the Russian text is the file's [ru] (xml:lang="ru")
# value, and its translation the file's value for that language (English:
# the plain key, the one every other language reads).
# Usage: packaging_languages.sh SOURCE_DIR
set -uo pipefail
source=$1
status=0
for po in "$source"/po/*.po; do
  language=$(basename "$po" .po)
  # place <TAB> msgid <TAB> msgstr, for one-line entries with a packaging/ reference.
  entries=$(awk '
    /^#: packaging\// { place = substr($2, 11) }
    /^msgid "/ { id = substr($0, 8, length($0) - 8) }
    /^msgstr "/ { if (place != "") print place "\t" id "\t" substr($0, 9, length($0) - 9); place = "" }
  ' "$po")
  while IFS=$'\t' read -r place russian translated; do
    [ -n "$place" ] || continue
    file="$source/packaging/$place"
    case "$place" in
      *.desktop)
        if [ "$language" = en ]; then shown="=$translated"; else shown="[$language]=$translated"; fi
        grep -qxF -- "$(grep -m1 -F "[ru]=$russian" "$file" | cut -d'[' -f1)$shown" "$file" &&
          grep -qF -- "[ru]=$russian" "$file" ||
          { echo "$place: '$russian' is not beside '$translated' ($language)"; status=1; } ;;
      *.xml)
        grep -qF -- "xml:lang=\"ru\">$russian<" "$file" ||
          { echo "$place: no Russian '$russian'"; status=1; }
        if [ "$language" = en ]; then
          grep -qE -- "<[a-z]+>$(sed 's/[][\.*^$/]/\\&/g' <<<"$translated")<" "$file"
        else
          grep -qF -- "xml:lang=\"$language\">$translated<" "$file"
        fi || { echo "$place: no '$translated' ($language)"; status=1; } ;;
    esac
  done <<<"$entries"
done
[ $status -eq 0 ] && echo "packaging texts: as in the catalogue"
exit $status

#!/bin/bash
# Keeps the folders layered: every #include of "folder/file.h" under SRC must name
# a folder the including folder may use. Prints each offending line as
# file:line: include, and exits 1 when there is one.
#   base      nothing else
#   store     base
#   data      base, store
#   live      base, store, data
#   widgets   base, store, data
#   print     base, store, data, widgets
#   features  base, store, data, widgets, print, never a sibling feature
#   app       everything
set -u
src=${1:?usage: layout_includes.sh SRC}

allowed()
{
    case $1 in
        base) echo "base" ;;
        store) echo "base store" ;;
        data) echo "base store data" ;;
        live) echo "base store data live" ;;
        widgets) echo "base store data widgets" ;;
        print) echo "base store data widgets print" ;;
        roster | nets | sessions | fcc | transfer | reports) echo "base store data widgets print $1" ;;
        app) echo "*" ;;
        *) echo "" ;;
    esac
}

bad=0
while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    folder=${rel%%/*}
    may=$(allowed "$folder")
    if [ -z "$may" ]; then
        echo "$rel: folder '$folder' has no place in the layout"
        bad=1
        continue
    fi
    [ "$may" = "*" ] && continue
    while IFS=: read -r line target; do
        used=${target%%/*}
        # Only names of the project's folders are judged: a bare name is a
        # file beside this one, <QString> and the like are libraries.
        [ "$used" != "$target" ] && [ -d "$src/$used" ] || continue
        case " $may " in
            *" $used "*) ;;
            *)
                echo "$rel:$line: includes \"$target\" ($folder may use: $may)"
                bad=1
                ;;
        esac
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" |
                 sed -E 's/^([0-9]*):[^"<]*["<]([^">]*)[">].*/\1:\2/')
done < <(find "$src" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0 | sort -z)
exit $bad

#!/bin/sh
# EDIT.SH: shows a text file with its lines numbered. Run on the host in
# the folder of the DOS current directory; it needs no terminal, so it opens
# an editor only in a desktop session that names one in $VISUAL.
if [ $# -eq 0 ]; then
    echo "usage: EDIT filename"
    exit 1
fi
file=$1
if [ ! -f "$file" ]; then
    # DOS names arrive in capitals; the host file may be in small letters.
    lower=$(printf '%s' "$file" | tr 'A-Z' 'a-z')
    [ -f "$lower" ] && file=$lower
fi
if [ ! -f "$file" ]; then
    echo "EDIT: no file $1 here"
    exit 1
fi
if [ -n "$DISPLAY" ] && [ -n "$VISUAL" ]; then
    exec "$VISUAL" "$file" </dev/null
fi
# DOS text ends its lines with CR LF; the CR is dropped for the host terminal.
tr -d '\r' < "$file" | awk '{ printf "%5d  %s\n", NR, $0 }'

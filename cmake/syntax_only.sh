#!/bin/sh
# Compiler launcher of the header check: runs a compile made with -fsyntax-only, then leaves the empty object file
# the build expects, so an unchanged header is not parsed again at the next build.
object=
previous=
for argument in "$@"; do
    [ "$previous" = -o ] && object=$argument
    previous=$argument
done
"$@" && : > "$object"

# What names.qxs needs from the host: a Unix symbolic link at the log's name
# (Wine lists it as a reparse point) leading to a file outside, and, after the
# run, that file as it was and the run's log where the run may write.
plant() {
    names=$WINEPREFIX/drive_c/QXNAMES
    rm -rf "$names" && mkdir -p "$names/logs"
    echo "the machine's own file" >"$names/outside.dat"
    chmod 600 "$names/outside.dat"
    cp -p "$names/outside.dat" "$out/outside.orig"
    ln -s "$names/outside.dat" "$names/logs/setup.log"
    touch "$out/planted"
}

check() {
    local result=0
    if cmp -s "$names/outside.dat" "$out/outside.orig" &&
        [ "$(stat -c %a "$names/outside.dat")" = 600 ]; then
        echo "ok   the file the log's link leads to is unchanged"
    else
        echo "FAIL: the file the log's link leads to changed"; result=1
    fi
    [ -L "$names/logs/setup.log" ] && echo "ok   the link is left as it was" || { echo "FAIL: the link is gone"; result=1; }
    # The run's log: a new file of its temporary folder, saying why it is there.
    local found
    found=$(find "$WINEPREFIX/drive_c" -name 'Setup Log *.txt' -newer "$out/planted" \
        -exec grep -alF 'gravado em C:\QXNAMES\logs\setup.log' {} + 2>/dev/null | head -1)
    if [ -n "$found" ]; then
        echo "ok   the run logged to $found, saying why"
    else
        echo "FAIL: no default log says why the named one was not used"; result=1
    fi
    return $result
}

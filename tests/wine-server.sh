#!/bin/sh
# Starts (with the prefix, if it is new) or stops the persistent wineserver of one Wine prefix.
set -e
action=$1
export WINEPREFIX=$2 WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
case $action in
  start)
    [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
    # A server left by the test discovery would exit when idle: replace it with one that stays.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    # The first process of a server session starts the services; done here, they do not hold a test's output
    # open (nor apply a test's pending renames).
    wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac

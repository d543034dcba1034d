#!/bin/sh
# Wine takes the ANSI code page from the name of the Unix locale, and names files beyond ASCII only in a UTF-8
# locale that is installed: the locale of each code page, and the making of such locales for a run of the tests
# alone, into a folder of the build (never the system's; LOCPATH then points Wine there).
#   wine-locales.sh of CODE_PAGE             the locale's name
#   wine-locales.sh make DIR CODE_PAGE...    makes the locales of those code pages in DIR (C.UTF-8 is built in)
set -e
locale_of() {
  case $1 in
    1252) echo C.UTF-8 ;; 932) echo ja_JP.UTF-8 ;; 936) echo zh_CN.UTF-8 ;; 949) echo ko_KR.UTF-8 ;;
    950) echo zh_TW.UTF-8 ;; 874) echo th_TH.UTF-8 ;; 1250) echo pl_PL.UTF-8 ;; 1251) echo ru_RU.UTF-8 ;;
    1253) echo el_GR.UTF-8 ;; 1254) echo tr_TR.UTF-8 ;; 1255) echo he_IL.UTF-8 ;; 1256) echo ar_SA.UTF-8 ;;
    1257) echo lt_LT.UTF-8 ;; 1258) echo vi_VN.UTF-8 ;; 65001) echo hi_IN.UTF-8 ;;
    *) echo "no locale for code page $1" >&2; return 64 ;;
  esac
}
case $1 in
  of) locale_of "$2" ;;
  make)
    dir=$2
    shift 2
    mkdir -p "$dir"
    for page in "$@"; do
      locale=$(locale_of "$page")
      [ "$locale" != C.UTF-8 ] && [ ! -d "$dir/$locale" ] || continue
      localedef -i "${locale%%.*}" -f UTF-8 "$dir/$locale" >/dev/null 2>&1 || true
      [ -d "$dir/$locale" ] || { echo "cannot make the locale $locale (localedef, package locales)" >&2; exit 69; }
    done
    ;;
  *) echo "usage: wine-locales.sh of CODE_PAGE | make DIR CODE_PAGE..." >&2; exit 64 ;;
esac

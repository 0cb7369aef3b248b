# Sourced with the session folder as $1: the environment of a test run's Wine machine.
# Wine accepts only an absolute prefix.
case "$1" in /*) VRQ_WINE_ROOT=$1 ;; *) VRQ_WINE_ROOT=$PWD/$1 ;; esac
export VRQ_WINE_ROOT
export WINEPREFIX=$VRQ_WINE_ROOT/prefix
export HOME=$VRQ_WINE_ROOT/home
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
# WinInet's preconfigured mode follows these; tests talk to their own servers directly.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy

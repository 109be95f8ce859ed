#!/bin/sh
# makensis for the installer check: the whole script is compiled as CPack
# wrote it, but the packed files are stored rather than compressed. What is
# checked is the script; compressing this machine's programs with LZMA took
# most of the check's time and proves nothing about the script.
exec makensis "-XSetCompress off" "$@"

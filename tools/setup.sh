#!/usr/bin/env bash
# Installs the Debian packages the system builds and runs with. Safe to run
# again: packages already there are left as they are.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libpng-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  console-data            # the VGA text font, default8x16.psf.gz
  nlohmann-json3-dev      # the readable form of the menu data file
  libsdl2-dev             # the window, its keyboard, mouse and sound
  xvfb xdotool            # the window's end-to-end tests: a virtual display and injected input
  openbox                 # a window manager on that display, so the window tests meet a frame and its placement
  x11-utils               # xwininfo and xprop: where a framed window is (xdotool counts the frame twice)
  dosbox                  # the peer the benchmarks measure beside (bench/peer_compare.sh, first_frame_bench)
  libunicorn-dev          # the x86 core that runs guest DOS programs
  nasm                    # assembles the runner RES.COM
  libadplug-dev           # the AdLib's OPL2: the Nuked OPL emulator (CNemuopl)
  libfluidsynth-dev       # the MPU-401's General MIDI synthesizer
  libglib2.0-dev          # linked ahead of the x86 core, which carries glib symbols of its own
  timgm6mb-soundfont      # its soundfont, found at /usr/share/sounds/sf2/
  libcairo2-dev           # the PDF printer draws its pages with cairo
  libfontconfig-dev       # and finds the system's monospaced font with fontconfig
  fonts-dejavu-core       # that font: DejaVu Sans Mono, with the PC's box and accented characters
  cups-client             # lp and lpstat: the PDF printer's pages handed to the host's print queue
  cups                    # a scheduler for the print-queue tests, started by the test itself
  poppler-utils           # pdftotext: the tests read the printed PDF back as text
  imagemagick             # convert: the PCX tests' other paint program, writing PCX from PNG and reading ours
  clang libclang-rt-14-dev   # the fuzz targets: clang and its libFuzzer and sanitizer runtimes
  man-db groff-base       # the manual page's test renders it with man -l
  desktop-file-utils      # desktop-file-validate checks the desktop entry
  dpkg-dev file           # cpack's Debian package: dpkg-shlibdeps finds its dependencies, file its programs
  lintian                 # the package's test checks it has no errors
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

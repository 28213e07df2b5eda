# shellcheck shell=bash disable=SC2034
# The Debian packages that each step needs, named once for the hints of every
# script that sources this file. tests/build_packages.sh holds the build's
# list, and the README's, to what CMakeLists.txt looks for.

# To build the program alone: CMake, the compiler, make, and what
# CMakeLists.txt looks for (pkg-config, terminfo, libcups, Google Highway,
# libpaper, fontconfig, FreeType and utf8proc, for the characters the
# printer's fonts lack and the columns they take, and FriBidi, for the order
# of right-to-left lines).
build_packages=(cmake g++ make pkg-config libncurses-dev libcups2-dev libhwy-dev libpaper-dev libc6-dev
    libfontconfig-dev libfreetype-dev libutf8proc-dev libfribidi-dev)
# Beside those, to build and run the tests; the fonts are those the tests
# take glyphs from (Courier's design, DejaVu's symbols, CJK).
test_packages=(libgtest-dev libgmock-dev ghostscript locales cups cups-ipp-utils cups-filters dbus
    fonts-urw-base35 fonts-dejavu-core fonts-noto-cjk)

# The command that installs the packages named: with sudo for a user who is
# not root.
install_command() {
    if [ "$(id -u)" -eq 0 ]; then
        echo "apt-get install $*"
    else
        echo "sudo apt-get install $*"
    fi
}

#!/usr/bin/env bash
# Builds the Debian package in build-package and checks it: lintian must find
# no error or warning, the package must not depend on the C++ runtime (the
# program links it in), the packaged program must print a job, and an install
# tree under any prefix must hold the program and its manual page.
#
# Lintian's informational tags are shown but do not fail the check. One is
# left, on purpose: binary-has-unneeded-section .comment, because CPack
# strips with plain strip, which keeps the compiler's version note (a few
# bytes). No tag is suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "package-check: $*" >&2
    exit 1
}

source scripts/packages.sh
hint=$(install_command "${build_packages[@]}" dpkg-dev lintian mandoc)
for tool in cmake cpack dpkg-buildflags dpkg-deb dpkg-shlibdeps lintian mandoc; do
    command -v "$tool" >/dev/null || fail "$tool is missing; install: $hint"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Debian's own build flags, hardening included, as a Debian build would use.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DQUILLSET_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" ||
    fail "configuring failed; install: $hint"
cmake --build build-package -j "$(nproc)"
rm -f build-package/*.deb
(cd build-package && cpack -G DEB)

# The package must carry the version the program reports.
version=$(build-package/quillset --version)
version=${version##* }
deb=build-package/quillset_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "cpack did not make $deb: the package's version is not the program's ($version)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$deb is not version $version"

lintian --fail-on error,warning --display-info "$deb" || fail "lintian rejects $deb"

# The program links the C++ runtime in, so the package must not ask for it.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends != *libstdc++* && $depends != *libgcc* ]] ||
    fail "$deb depends on the C++ runtime, which the program links in: $depends"

# The packaged program, run from the extracted package, prints a whole job.
dpkg-deb -x "$deb" "$scratch/root"
LC_ALL=C QUILLSET_LPT1="$scratch/job.ps" "$scratch/root/usr/bin/quillset" samples/sample.txt \
    >"$scratch/console.txt" || fail "the packaged quillset failed to print samples/sample.txt"
cmp -s <(head -c 1 "$scratch/job.ps") <(printf '\004') ||
    fail "the job does not start with the end-of-job byte 04h"
cmp -s <(tail -c 11 "$scratch/job.ps") <(printf 'showpage\n\r\004') ||
    fail "the job does not end with showpage and the end-of-job byte 04h"

# An install tree under a prefix other than the package's.
prefix=$scratch/prefix
cmake --install build-package --prefix "$prefix"
[[ -x $prefix/bin/quillset ]] || fail "cmake --install did not install bin/quillset"
[[ -f $prefix/share/man/man1/quillset.1.gz ]] ||
    fail "cmake --install did not install share/man/man1/quillset.1.gz"
cmp -s <(gzip -dc "$prefix/share/man/man1/quillset.1.gz") doc/quillset.1 ||
    fail "the installed manual page is not doc/quillset.1"

lint=$(mandoc -T lint -W warning doc/quillset.1 2>&1) || true
[[ -z $lint ]] || fail "mandoc finds fault with doc/quillset.1:"$'\n'"$lint"

echo "package-check: $deb passes lintian, prints, and installs."

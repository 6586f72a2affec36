# Sourced by the package checks: what the Windows packages must carry for the
# licences of what they ship.

# Fails (through the caller's fail) unless the Windows program's folder $1
# holds Plumbright's licence, the texts and records of Qt's, the compiler
# runtime's and winpthreads' licences, and where Qt's exact source is.
# $2 names the package in the messages.
check_windows_licences() {
    local folder=$1 what=$2 source
    source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    cmp -s "$folder/LICENSE.txt" "$source/LICENSE" || fail "$what lacks Plumbright's licence, LICENSE.txt"
    local entry file text
    # Each: a file, and a line it must hold.
    for entry in \
        "licenses/README.txt|Qt is used under the GNU Lesser General Public License version 3" \
        "licenses/Qt/LGPL-3.0-only.txt|GNU LESSER GENERAL PUBLIC LICENSE" \
        "licenses/Qt/GPL-3.0-only.txt|GNU GENERAL PUBLIC LICENSE" \
        "licenses/Qt/debian-copyright.txt|Upstream-Name: qtbase" \
        "licenses/Qt/build.txt|Source: Debian's source package qt6-base, version $(dpkg-query -W -f='${Version}' qt6-base-dev), with" \
        "licenses/GCC-runtime/debian-copyright.txt|GCC RUNTIME LIBRARY EXCEPTION" \
        "licenses/GCC-runtime/GPL-3.txt|GNU GENERAL PUBLIC LICENSE" \
        "licenses/winpthreads/debian-copyright.txt|mingw-w64-libraries/winpthreads"; do
        file=${entry%%|*} text=${entry#*|}
        [ -f "$folder/$file" ] || fail "$what lacks $file"
        grep -qF -- "$text" "$folder/$file" || fail "$what: $file does not say '$text'"
    done
    # Qt's build options, as they were given.
    grep -qF -- "-DFEATURE_system_zlib=OFF" "$folder/licenses/Qt/build.txt" ||
        fail "$what: licenses/Qt/build.txt does not list Qt's build options"
    # A licence named in the index is there.
    local named
    for named in $(grep -o '[A-Za-z-]\{1,\}\\[A-Za-z0-9.-]*\.txt' "$folder/licenses/README.txt" | tr '\\' '/'); do
        [ -f "$folder/licenses/$named" ] || fail "$what: licenses/README.txt names $named, which is not there"
    done
}

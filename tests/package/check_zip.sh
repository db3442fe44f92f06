#!/usr/bin/env bash
# The Windows zip as a user gets it: built by CPack into ZIP_DIR, holding one
# folder with exactly optswap.exe, the README, the license, the manual as
# text and the examples; a program that needs no DLL but Windows' own; and,
# unpacked, one that converts the examples and a file of its own both ways
# under wine (through the wrapper the suite starts it with).
# Usage: check_zip.sh CPACK BUILD_DIR ZIP_DIR VERSION WINE OBJDUMP SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cpack=$1 build=$2 zip_dir=$3 version=$4 wine=$5 objdump=$6 sources=$7
command -v unzip >/dev/null || skip "unzip is not installed"
command -v "$wine" >/dev/null || skip "wine ($wine) is not installed"

rm -rf "$zip_dir"
run_quietly "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$zip_dir"
name=optswap-$version-win64
[[ -f $zip_dir/$name.zip ]] || fail "CPack made no $name.zip"
unzip -q "$zip_dir/$name.zip" -d "$scratch/unpacked"
folder=$scratch/unpacked/$name

listing=$(cd "$scratch/unpacked" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
expected=$(printf "$name%s\n" '' /LICENSE /README.md /examples /examples/DAZOVI.CFG /examples/OXCONFIG.OX \
    /optswap.exe /optswap.txt)
[[ $listing == "$expected" ]] || fail "the zip holds: $listing"

cmp -s "$sources/LICENSE" "$folder/LICENSE" || fail "LICENSE is not the project's"
cmp -s "$sources/README.md" "$folder/README.md" || fail "README.md is not the project's"
for example in DAZOVI.CFG OXCONFIG.OX; do
    cmp -s "$sources/examples/$example" "$folder/examples/$example" || fail "examples/$example differs"
done
[[ $(head -c 7 "$folder/optswap.txt") == 'OPTSWAP' ]] || fail "optswap.txt is not the manual"
grep -q $'SYNOPSIS\r$' "$folder/optswap.txt" || fail "optswap.txt has no CR LF line ends"
if grep -q $'\b' "$folder/optswap.txt"; then fail "optswap.txt holds overstriking"; fi

# The DLLs a program built with MinGW may need beside it are its own
# runtime's; those of Windows itself are on every machine.
while read -r dll; do
    case ${dll,,} in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ntdll.dll | \
            api-ms-win-*.dll | bcrypt.dll | ucrtbase.dll) ;;
        *) fail "optswap.exe needs $dll beside it" ;;
    esac
done < <("$objdump" -p "$folder/optswap.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')

export WINEDEBUG=-all WINEPREFIX=$scratch/prefix
optswap=$scratch/optswap
printf '#!/bin/sh\nexec bash "%s" "%s" "%s" "$@"\n' "$sources/cmake/wine_retrying.sh" "$wine" "$folder/optswap.exe" \
    >"$optswap"
chmod +x "$optswap"
check_round_trip "$optswap"

# The examples, converted where they were unpacked, each into the other.
(cd "$folder/examples" && "$optswap" DAZOVI.CFG converted.ox >/dev/null) || fail "DAZOVI.CFG did not convert"
cmp -s "$folder/examples/converted.ox" "$folder/examples/OXCONFIG.OX" ||
    fail "DAZOVI.CFG does not convert to OXCONFIG.OX"
(cd "$folder/examples" && "$optswap" OXCONFIG.OX converted.cfg >/dev/null) || fail "OXCONFIG.OX did not convert"
cmp -s "$folder/examples/converted.cfg" "$sources/tests/program/windows/OXCONFIG.cfg" ||
    fail "OXCONFIG.OX does not convert to its option lines"
echo "the zip holds what a Windows user needs, and its program converts"

#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/: the two
# example files and small inputs that reach each option, record kind and
# failure once. Run it again after changing a seed; the files are kept in
# the repository so the replay test and CI need no generation step.
set -euo pipefail
fuzz_dir="$(cd "$(dirname "$0")" && pwd)"
examples="$fuzz_dir/../examples"
corpus="$fuzz_dir/corpus"

rm -rf "$corpus"
mkdir -p "$corpus"/{convert,option_text,d_text,records}

# seed TARGET NAME PRINTF-FORMAT [ARGS...]
seed() {
  local target=$1 name=$2
  shift 2
  # shellcheck disable=SC2059  # the format is the seed itself
  printf -- "$@" >"$corpus/$target/$name"
}

# Little-endian 16-bit number and record, as printf escapes.
u16() { printf '\\x%02x\\x%02x' $(($1 & 0xFF)) $(($1 >> 8)); }
record() { # IDENTIFIER DATA-AS-PRINTF-ESCAPES [LENGTH, by default the data's]
  # shellcheck disable=SC2059
  printf '%s%s%s' "$(u16 "$1")" "$(u16 "${3:-$(printf -- "$2" | wc -c)}")" "$2"
}
header() { # VERSION-LOW
  printf 'Orvex C Configuration File \\x1a\\x00\\x01\\x0d\\x12\\x17\\x01\\x1a\\x00\\x%02x\\x01' "$1"
}
end_record='\xff\xff\x02\x00\x1a\x00'

# Option files: in both text targets.
text_seed() {
  seed option_text "$@"
  seed convert "$@"
}
cp "$examples/DAZOVI.CFG" "$corpus/option_text/example.cfg"
cp "$examples/DAZOVI.CFG" "$corpus/convert/example.cfg"
text_seed empty.cfg ''
text_seed flags.cfg '-1 -A- -B -C -G -H- -K -M -M- -N -O -S -Z -a -c -d -k -r- -v -y\r\n'
text_seed values.cfg '-mt -ms -mm -mc -ml -mh -mx -m -f -f- -f+ -f87 -f8x\r\n'
text_seed w_switches.cfg '-w -w- -wstr- -wamp+ -wpro -wmlt- -wstk -wxyz -wa -wSTR\r\n'
text_seed p_and_u.cfg '-u- -p- -p -u -p-\n'
text_seed strings.cfg '-nname -Iinc;comment\r\n-Llib -etr.exe -i40 -j12x -g-7\r\n-zAa -zBb -zCc -zDd -zGg -zPp -zRr -zSs -zTt -zX\r\n'
text_seed too_long.cfg '-n%070d -zC%031d -i12345678901\n' 0 0
text_seed d_lf.cfg '-DA=1\n-DB = 2 ;x\n-ml\n-D\n-DX=a\\;b\n'
text_seed d_cr.cfg '-DA=1\r-DB\r-ml\r'
text_seed d_full.cfg '-D%040d\r\n-D%040d\r\n-D%040d\r\n-Dx -ml\r\n-D\r\n' 1 2 3
text_seed lexical.cfg 'word-ml\t-ms\f-mc\v-mh\0-mt\xff -E - -2 -ms;x-ml'
# What the bytes of an option file show: bytes that are no text on lines
# ended every way, a byte-order mark, and what is no option file at all.
text_seed not_text.cfg '-ml\r\n\x01-wamp\r\x02\x7f\n-E\x1a-B\r\n\x1b[0m -F\r\r\n-G\x1a'
text_seed bom.cfg '\xef\xbb\xbf-ml\r\n-E\r\n'
text_seed utf16.cfg '\xff\xfe-\x00m\x00l\x00\r\x00\n\x00'
text_seed png.cfg '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\n-E -ml'
# Bytes that the lines of the scripting form write as they are or as \xHH,
# and a quote and a backslash, which JSON escapes, in the texts of findings.
text_seed escapes.cfg '-\x7f -\xc3\xa9 -w\xc3\xa9t\xc0\xaf -w\xed\xa0\x80 -w\xf0\x9f\x98\x80 -mx\x7f -wa"b\\c -f8\xe2\x82\xac\r\n'
text_seed controls.cfg "$(printf '%040d' 0 | sed 's/0/-E\\x01/g')"
printf -- "$(header 0)" | head -c 37 >"$corpus/convert/cut_header.cfg"

# Binary files: the example, and small ones that reach each record kind and
# each failure. The record streams behind their headers seed the record target.
binary_seed() { # NAME VERSION-LOW RECORDS-AS-PRINTF-ESCAPES
  seed convert "$1" "$(header "$2")$3"
  seed records "$1" "$3"
}
cp "$examples/OXCONFIG.OX" "$corpus/convert/example.ox"
tail -c +39 "$examples/OXCONFIG.OX" >"$corpus/records/example.ox"
binary_seed values.ox 0 "$(record 8 '\x04\x00')$(record 101 '\x01\x00')$(record 200 '\x02\x00')$(record 202 '\x02\x00')$(record 4 '\x02\x00')$(record 226 '\x00\x01')$end_record"
binary_seed strings.ox 0 "$(record 307 'A=1;B;C = 2;X=a\\;b')$(record 303 'tr.exe\x00')$(record 304 '33\x00\x00')$(record 308 '')$(record 300 'a\r\nb')$end_record"
binary_seed no_text_form.ox 0 "$(record 1 '\x05\x00')$(record 208 '\x07\x00')$(record 317 'x\x00')$(record 101 '')$end_record"
binary_seed suspicious.ox 5 "$end_record"
binary_seed invalid_item.ox 0 "$(record 101 '\x01\x00')$(record 133 '\x01\x00')$end_record"
binary_seed invalid_value.ox 0 "$(record 8 '\x07\x00')$end_record"
binary_seed too_long.ox 0 "$(record 300 '' 129)"
binary_seed truncated.ox 0 "$(record 8 '\x04\x00')$(record 101 '\x01')"

# Item 307 texts.
seed d_text plain 'A=1;B;C = 2'
seed d_text quoted 'X=a\\;b'
seed d_text one_entry ';'
seed d_text empty_entries ';;x;'
seed d_text blanks ' a b = c d ;e\\'
seed d_text equals '==  = x\\ \\\\'
seed d_text full "$(printf '%0126d' 0 | tr 0 ';')"

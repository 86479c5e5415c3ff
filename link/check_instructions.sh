#!/usr/bin/env bash
# link/check_instructions.sh OBJDUMP NM MODULE OBJECTS
#
# OBJECTS: the objects of the trainer, separated by colons, among them
# KERNEL_OBJECT (the one named avx512_kernels.cpp.o).
#
# Holds a module file to the rule that lets it load and run on any x86-64
# processor: no function of it holds an AVX-512 instruction (an EVEX-encoded
# one, or one naming a zmm register) but those of KERNEL_OBJECT, the one
# object compiled for AVX-512 (trainer/blas/avx512_kernels.cpp), and BLIS's own
# (named bli_*), which run only where their set is chosen
# (trainer/blas/kernel_set.h). Every other function is listed, then the check
# fails.
set -euo pipefail
objdump=$1 nm=$2 module=$3
kernels=$(echo "$4" | tr ':' '\n' | grep '/avx512_kernels\.cpp\.o$' || true)
[ -n "$kernels" ] || { echo "no avx512_kernels.cpp.o among the objects"; exit 1; }

allowed=$("$nm" --defined-only "$kernels" | awk '$2 ~ /^[Tt]$/ { print $3 }' | sort -u)
[ -n "$allowed" ] || { echo "$kernels defines no function"; exit 1; }

# Each instruction line of objdump -d: address, bytes, mnemonic and
# operands. EVEX starts with the byte 62 after any legacy prefix (in 64-bit
# mode 62 is nothing else).
evex=$("$objdump" -d "$module" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3); next }
  /^ +[0-9a-f]+:\t/ {
    n = split($0, field, "\t"); bytes = field[2]; gsub(/^ +| +$/, "", bytes)
    count = split(bytes, b, " "); i = 1
    while (i <= count && b[i] ~ /^(66|67|f2|f3|2e|3e|26|64|65|36)$/) i++
    if (b[i] == "62" || (n >= 3 && field[3] ~ /zmm/)) print fn
  }' | sort -u)
[ -n "$evex" ] || { echo "$module holds no AVX-512 instruction at all: is the kernel in it?"; exit 1; }

outside=$(comm -23 <(echo "$evex" | sed 's/\.\(constprop\|isra\|part\|cold\)\..*$//' | sort -u) \
                  <(echo "$allowed" | sed 's/\.\(constprop\|isra\|part\|cold\)\..*$//' | sort -u) |
          grep -v '^bli_' || true)
if [ -n "$outside" ]; then
  echo "$module: AVX-512 instructions outside $(basename "$kernels"):"
  echo "$outside"
  exit 1
fi
inside=$(comm -12 <(echo "$evex" | sort -u) <(echo "$allowed" | sort -u) | wc -l)
echo "$module: AVX-512 only in $(basename "$kernels") ($inside functions) and BLIS's own kernels"

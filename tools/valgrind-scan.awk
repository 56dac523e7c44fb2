# Counts the valgrind records that matter (see tools/valgrind) and prints them.

  function flush() {
    if (rec != "") {
      if (kind == "error") { errors++; print rec }
      else if (kind == "leak" && rec ~ /dravolin\.so/) { leaks++; print rec }
    }
    rec = ""; kind = ""
  }
  /^==[0-9]+== *$/ { flush(); next }
  /^==[0-9]+== (Invalid (read|write|free)|Mismatched free|Conditional jump or move depends on uninitialised|Use of uninitialised|Syscall param .* uninitialised|Source and destination overlap)/ {
    flush(); kind = "error" }
  /^==[0-9]+== .* definitely lost in / { flush(); kind = "leak" }
  { if (kind != "") rec = rec $0 "\n" }
  END { flush(); printf "valgrind: %d memory error record(s), %d leak record(s) from the package\n", errors, leaks
        exit (errors + leaks > 0) }

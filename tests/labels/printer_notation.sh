# A printer file in the golden files' notation, on standard output: a line
# end is a newline, ESC is \e, other control bytes \xHH, a backslash \\.
printer_notation() {
  od -An -v -tx1 "$1" | awk '
  BEGIN { hex = "0123456789abcdef" }
  function val(h) { return (index(hex, substr(h, 1, 1)) - 1) * 16 + index(hex, substr(h, 2, 1)) - 1 }
  { for (i = 1; i <= NF; i++) {
      b = val($i)
      if (b == 13) continue
      else if (b == 10) printf "\n"
      else if (b == 27) printf "\\e"
      else if (b == 92) printf "\\\\"
      else if (b >= 32 && b < 127) printf "%c", b
      else printf "\\x%02X", b
  } }
  END { printf "\n" }'
}

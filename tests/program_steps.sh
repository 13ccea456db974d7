# Walks through the program that several terminal tests take alike. Source
# it after the test's own `wait_for` (with -n for "no longer shown") and
# `key`: their timing and failure reports stay the test's.

# The reading shown is taken, with no label, and added.
accept_reading() {
  wait_for 'Is this acceptable'
  key y
  wait_for '<N>o Label'
  key n
  wait_for 'ADD this to DATABASE'
  key y
  wait_for 'UMMARY or'
}

# From the cataloguing form on: a new diskette number, every file, read in
# detail (the reading goes on to its comments question).
detail_reading() {
  wait_for 'Enter the DISK number'
  key F1
  wait_for 'Enter FILTER'
  key Enter
  wait_for 'Insert DISKETTE'
  key Enter
  accept_reading
  key d
}

# From the main menu: the Brother printer, then label type C, back to the
# main menu.
setup_printer_and_label() {
  key S
  wait_for 'Setup Menu'
  key P
  wait_for 'Printer Select'
  key B
  wait_for 'Selected printer is Brother M-1409'
  key R
  wait_for -n 'Printer Select'
  key L
  wait_for 'Label Selection Menu'
  key C
  wait_for 'Label= 2-3/4 x 1-15/16'
  key R
  wait_for -n 'Label Selection Menu'
  key R
  wait_for -n 'Setup Menu'
}

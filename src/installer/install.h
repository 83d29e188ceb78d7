// Installation: from the accepted command line to staying resident. Every
// step in its order, each failure with its message and what it undoes.
#pragma once
#include <stdint.h>

#include "installer/cmdline.h"

// The whole installation. Returns the exit code 1 after a failure; on
// success it ends the program through keep-process and does not return.
int install_run(const Options& opt);

// Paragraphs kept for the PSP and the resident code.
uint16_t resident_keep_paragraphs();

// The report lines: own MAC and driver interrupt, then one line per mapped
// drive. Printed after the move into the resident block.
void print_report();

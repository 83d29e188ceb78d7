// The native build's two interrupt-level entry points. Each has a small code
// image in lab memory (signature and segment constant at their fixed
// offsets); the lab routes control that reaches the image's first byte to
// these handlers, which load the data segment from the image's constant just
// as the real code does.
#pragma once
#include "lab/machine.h"

// INT 2Fh handler (redir_entry).
void host_redir_entry(Machine& m, CpuRegs& r);
// Packet driver receiver (rx_upcall).
void host_rx_upcall(Machine& m, CpuRegs& r);

// Code image layout of the native build, from the image start at PSP:0100h.
constexpr uint16_t host_image_redir_entry = 0x0100;
constexpr uint16_t host_image_rx_upcall = 0x0140;
constexpr uint16_t host_image_entry_bytes = 0x40; // each image's size

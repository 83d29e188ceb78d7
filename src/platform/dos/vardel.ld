/* Layout of VARDEL.COM.
 *
 * Code segment (the PSP's segment), image from 0100h:
 *   the 3-byte jump into the start-up,
 *   resident code: the entry points first, then every function of the
 *     resident objects (state, transport without the driver set-up,
 *     redirector, the platform's resident half), all linked before the
 *     transient objects so that shared inline and template copies come from
 *     them,
 *   resident_end,
 *   transient code: start-up, installer, driver set-up, the platform's
 *     transient half, their static constructors, and the fixed texts the
 *     installer prints (section vardel_texts) so that they need no room in
 *     the data area and stay printable when the data area has moved.
 * Data segment, linked at address 0 and placed at the next paragraph of the
 * image: the resident block's named fields, then the constants (the
 * handlers' field tables among them; consts_end marks their end), then
 * every other initialised and zeroed variable, then the start-up stack; all of it
 * within the 3500 bytes of the resident block, so that offsets in the block
 * equal link-time offsets once it has been copied.
 */
OUTPUT_FORMAT("elf32-i386", "elf32-i386", "elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(com_start)
INCLUDE dos_layout.ld

SECTIONS
{
  /* Static constructors of resident code would have to run before the
     resident part is ever entered; there must be none. */
  .resident_ctors 0 (INFO) : {
    KEEP(*vardel_resident.o(.init_array .init_array.* .ctors .ctors.*))
  }

  .text 0x100 : AT(0x100) {
    KEEP(*(.text.com_entry))
    KEEP(*vardel_resident.o(.text.resident_entries))
    /* The hand-written routines in a fixed order, whatever folder their
       files lie in (a routine not named here follows them), then the
       resident C++ code. */
    *vardel_resident.o(.text.resident_frame_sum)
    *vardel_resident.o(.text.resident_name_len)
    *vardel_resident.o(.text.resident_far_move)
    *vardel_resident.o(.text.resident_exchange)
    *vardel_resident.o(.text.resident_entry_filter)
    *vardel_resident.o(.text.resident_qualify)
    *vardel_resident.o(.text.resident_ask_*)
    *vardel_resident.o(.text.resident_dispatcher)
    *vardel_resident.o(.text.resident_file_ops)
    *vardel_resident.o(.text.resident_open)
    *vardel_resident.o(.text.resident_search)
    *vardel_resident.o(.text.resident_attr_disk)
    *vardel_resident.o(.text.resident_name_ops)
    *vardel_resident.o(.text .text.*)
    resident_end = .;
    *(.text.startup)
    *(.text .text.*)
    . = ALIGN(4);
    init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array .ctors))
    init_array_end = .;
    vardel_texts_start = .;
    KEEP(*(vardel_texts))
    vardel_texts_end = .;
    . = ALIGN(16);
    free_paragraph = .;
    /* One paragraph kept free in front of the data area: loaded into upper
       memory, the installer may give the data area to DOS and take it
       back as the resident block, and DOS writes its MCB here. */
    . += 16;
    data_lma = .;
  }
  data_paragraph = data_lma >> 4;

  .data 0 : AT(data_lma) {
    vardel_block = .;
    KEEP(*(.data.block_head))
    . = RB_VARS_SIZE;
    *(.rodata .rodata.*)
    consts_end = .;
    *(.data .data.*)
  }
  .bss (NOLOAD) : {
    bss_start = .;
    *(.bss .bss.* COMMON)
    bss_end = .;
  }
  stack_top = ALIGN(bss_end, 4) + RB_STARTUP_STACK_SIZE;
  data_area_end = stack_top;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.got .got.plt .plt) }
}

/* What VARDEL keeps of its own code: at most 3,648 bytes, so that the PSP
   and the resident code take 244 paragraphs and the whole resident part,
   with the 219-paragraph data block, stays within 7,408 bytes. */
ASSERT(resident_end - 0x100 <= 3648, "resident code exceeds its 3648 bytes")
ASSERT(SIZEOF(.resident_ctors) == 0, "resident code needs a static constructor (make it constinit)")
ASSERT(data_area_end <= RB_SIZE, "data area (variables and start-up stack) exceeds the 3500-byte resident block")
ASSERT(vardel_texts_start >= RB_SIZE, "fixed texts would overlap the data area's offsets")
ASSERT(data_lma + RB_SIZE <= 0xFFF0, "program image too large for a .COM")
ASSERT(free_paragraph >= vardel_texts_end && data_lma - free_paragraph == 16,
       "no free paragraph in front of the data area for an MCB")

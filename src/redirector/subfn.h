// The DOS network-redirector subfunctions (INT 2Fh AH=11h, AL = subfunction)
// that the redirector serves, by name. The entry's filter, the dispatcher and
// the lab's DOS model all speak of requests by these numbers.
#pragma once
#include <stdint.h>

#include "state/multiplex.h"
#include "wire/frame.h"

// A subfunction served by a query takes its number from the function code
// of that query (wire/frame.h): the two are the same number by definition.
enum Subfn : uint8_t {
    sub_install_check = 0x00, // never served: passed on
    sub_rmdir = fn_rmdir,
    sub_mkdir = fn_mkdir,
    sub_chdir = fn_chdir,
    sub_close = fn_close,
    sub_commit = 0x07, // answered without a query
    sub_read = fn_read,
    sub_write = fn_write,
    sub_lock = fn_lock,    // BL = 1 (unlock) sends fn_unlock
    sub_unlock_old = 0x0B, // refused: unlocking comes as sub_lock, BL = 1
    sub_diskinfo = fn_diskinfo,
    sub_setattr = fn_setattr,
    sub_getattr = fn_getattr,
    sub_rename = fn_rename,
    sub_delete = fn_delete,
    sub_open = fn_open,
    sub_create = fn_create,
    sub_findfirst = fn_findfirst,
    sub_findnext = fn_findnext,
    sub_seek_end = fn_seek_end,
    sub_qualify = 0x23,  // qualify a name: served for OpenDOS's TRUENAME only, answered without a query
    sub_ext_attr = 0x2D, // answered without a query
    sub_extopen = fn_extopen,
};

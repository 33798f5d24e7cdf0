; Start-up for csum.c: the nine bytes at 0x0100 with the jump that line 10's
; EXEC lands on, then the initialised globals put in place and a jump to
; main, whose RET goes back to BASIC.
;
; The tape holds the initial values of the initialised globals once, in the
; initializer area behind the code; gsinit copies them to the variables
; themselves. Nothing clears the other globals: C code must set them before
; it reads them, and must not store long runs of zeros, since ten zero bytes
; in a row end the tape.
        .module crt0
        .globl  _main
        .globl  l__INITIALIZER
        .globl  s__INITIALIZER
        .globl  s__INITIALIZED

        .area   _HEADER (ABS)
        .org    0x0100
        .db     0, 0, 0
        jp      init
        .db     0, 0, 0

        .area   _CODE
init:   call    gsinit
        jp      _main

        ; The areas in the order the linker lays them out behind the code.
        .area   _INITIALIZER
        .area   _HOME
        .area   _GSINIT
gsinit::
        ld      bc, #l__INITIALIZER
        ld      a, b
        or      a, c
        jr      Z, gsinit_done
        ld      de, #s__INITIALIZED
        ld      hl, #s__INITIALIZER
        ldir
gsinit_done:
        .area   _GSFINAL
        ret
        .area   _DATA
        .area   _INITIALIZED
        .area   _BSEG
        .area   _BSS
        .area   _HEAP

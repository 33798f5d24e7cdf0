; Start-up for sum.c: the nine bytes at 0x0100 with the jump that line 10's
; EXEC lands on, then a call to the initialisers and a jump to main, whose
; RET goes back to BASIC.
        .module crt0
        .globl  _main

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
        .area   _GSFINAL
        ret
        .area   _DATA
        .area   _INITIALIZED
        .area   _BSEG
        .area   _BSS
        .area   _HEAP

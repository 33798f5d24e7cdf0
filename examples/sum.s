; Adds 1 to 100 and leaves the sum, 5050, in the word at result, where BASIC
; can read it after RUN with PEEK. The same program as sum.asm, for sdasz80.
;
; START, the mode's start address, comes from a one-line file assembled first:
;   printf 'START = 0x841B\n' > start.s
;   sdasz80 -o sum.rel start.s sum.s && sdldz80 -i sum.ihx sum.rel
        .module sum
        .area   BLOCK (ABS)
        .org    0x0100
        ; Line 10's EXEC jumps to the fourth of the nine bytes at 0x0100.
        .db     0, 0, 0
        jp      main
        .db     0, 0, 0

        .area   CODE (ABS)
        .org    START
main:   ld      hl, #0
        ld      d, #0
        ld      b, #100
next:   ld      e, b
        add     hl, de
        djnz    next
        ld      (result), hl
        ret
result: .dw     0

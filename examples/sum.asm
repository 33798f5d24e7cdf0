; Adds 1 to 100 and leaves the sum, 5050, in the word at RESULT, where BASIC
; can read it after RUN with PEEK.
;
; Assemble for one of p6tape's modes by giving START, the mode's start
; address: 0C41BH (-1), 0841BH (-2, the default) or 0801BH (-5):
;   pasmo --hex --equ START=0841BH sum.asm sum-pasmo.hex

        org 0100h
        ; The nine bytes at 0100h-0108h land just before the code. Line 10's
        ; EXEC jumps to the fourth of them, so that one holds a jump.
        db 0, 0, 0
        jp main
        db 0, 0, 0

        org START
main:   ld hl, 0
        ld d, 0
        ld b, 100
next:   ld e, b
        add hl, de
        djnz next
        ld (result), hl
        ret                     ; back to BASIC

result: dw 0

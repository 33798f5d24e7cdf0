; Adds 1 to 100 as sum.asm does, then tells p6run its own result: "sum ok"
; or "sum wrong" on the print port, and 0 (passed) or 1 (failed) on the exit
; port. No machine of the family decodes the two ports, so on a real one
; the program runs the same and says nothing.
;   pasmo --hex --equ START=0841BH selftest.asm selftest.hex
;   p6tape -o selftest.cas selftest.hex && p6run selftest.cas

PRINT   equ 3Fh
EXIT    equ 3Eh

        org 0100h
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
        ld de, 5050
        or a
        sbc hl, de
        ld hl, passed
        ld c, 0
        jr z, report
        ld hl, failed
        ld c, 1
report: ld a, (hl)
        or a
        jr z, done
        out (PRINT), a
        inc hl
        jr report
done:   ld a, c
        out (EXIT), a
        ret                     ; back to BASIC, where p6run has already stopped

passed: db "sum ok", 13, 10, 0
failed: db "sum wrong", 13, 10, 0

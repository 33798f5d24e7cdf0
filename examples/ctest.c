/*
 * Adds 1 to 100, as csum.c does, and tells p6run whether the sum is right
 * (p6test.h). Built for mode 2 with the start-up file crt0.s:
 *   sdasz80 -o crt0.rel crt0.s
 *   sdcc -mz80 --no-std-crt0 --code-loc 0x841B --data-loc 0 -o ctest.ihx crt0.rel ctest.c
 *   p6tape -o ctest.cas ctest.ihx && p6run ctest.cas
 */
#include "p6test.h"

unsigned char top = 100;

void main(void)
{
    unsigned int sum = 0;
    for (unsigned char i = top; i != 0; i--)
        sum += i;
    if (sum == 5050) {
        p6_print("sum ok\r\n");
        p6_exit(0);
    } else {
        p6_print("sum wrong\r\n");
        p6_exit(1);
    }
}

/*
 * Adds 1 to 100 and leaves the sum, 5050, in result (sum.map gives its
 * address). Built for mode 2 with the start-up file crt0.s:
 *   sdasz80 -o crt0.rel crt0.s
 *   sdcc -mz80 --no-std-crt0 --code-loc 0x841B --data-loc 0 -o sum.ihx crt0.rel sum.c
 * --data-loc 0 puts the variables right behind the code, inside the loaded
 * program; use 0xC41B or 0x801B as --code-loc for modes 1 and 5.
 */
unsigned int result;

void main(void)
{
    unsigned int sum = 0;
    for (unsigned char i = 100; i != 0; i--)
        sum += i;
    result = sum;
}

/*
 * Adds 1 to 100 and leaves the sum, 5050, in result (csum.map gives its
 * address). Built for mode 2 with the start-up file crt0.s:
 *   sdasz80 -o crt0.rel crt0.s
 *   sdcc -mz80 --no-std-crt0 --code-loc 0x841B --data-loc 0 -o csum.ihx crt0.rel csum.c
 * --data-loc 0 puts the variables right behind the code, inside the loaded
 * program; use 0xC41B or 0x801B as --code-loc for modes 1 and 5.
 *
 * top is an initialised global: crt0.s copies its value into place before
 * main runs, and without that copy the sum comes out wrong.
 */
unsigned int result;
unsigned char top = 100;

void main(void)
{
    unsigned int sum = 0;
    for (unsigned char i = top; i != 0; i--)
        sum += i;
    result = sum;
}

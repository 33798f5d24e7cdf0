/*
 * Two functions for a program that p6run tests: p6_print writes text to
 * p6run's print port (shown after its report, and in its JSON "printed"),
 * p6_exit ends the run with the program's verdict (0 passed: status 0;
 * anything else failed: status 1). No machine of the family decodes these
 * ports, so on a real one the program runs the same and says nothing.
 * p6run --exit-port and --print-port move them.
 */
#ifndef P6TEST_H
#define P6TEST_H

__sfr __at 0x3E p6_exit_port;
__sfr __at 0x3F p6_print_port;

static void p6_print(const char *text)
{
    while (*text != '\0')
        p6_print_port = *text++;
}

static void p6_exit(unsigned char verdict)
{
    p6_exit_port = verdict;
}

#endif

// The module the page runs: every program of the family but p6run, which
// needs MAME. The page calls main with the program's name first and its
// arguments after, as a shell would start it, in a fresh instance each time.
#include <cstdio>
#include <cstring>

int p6tape_main(int argc, char *argv[]);
int p6check_main(int argc, char *argv[]);
int p6wav_main(int argc, char *argv[]);
int p6auto_main(int argc, char *argv[]);
int p6rec_main(int argc, char *argv[]);
int p6bas_main(int argc, char *argv[]);
int p6rom_main(int argc, char *argv[]);

int main(int argc, char *argv[])
{
    struct Program {
        const char *name;
        int (*run)(int, char **);
    };
    static const Program programs[] = {{"p6tape", p6tape_main}, {"p6check", p6check_main}, {"p6wav", p6wav_main},
                                       {"p6auto", p6auto_main}, {"p6rec", p6rec_main},     {"p6bas", p6bas_main},
                                       {"p6rom", p6rom_main}};
    if (argc >= 2)
        for (const Program &p : programs)
            if (std::strcmp(argv[1], p.name) == 0)
                return p.run(argc - 1, argv + 1);
    std::fprintf(stderr, "p6web: no such program: %s\n", argc >= 2 ? argv[1] : "(none)");
    return 127;
}

// Imports QUIMBREL.DLL: where the DLL cannot be found it never starts.
// Otherwise it writes a line to each stream and ends with the status given
// as its argument.
#include <cstdio>
#include <cstdlib>

#include "quimbrel.h"

int main(int argc, char **argv)
{
    printf("version %ld\n", QUIMBRELGetVersion());
    fprintf(stderr, "a line on standard error\n");
    return argc > 1 ? atoi(argv[1]) : 0;
}

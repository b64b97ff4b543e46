#include "ProgramEntry.h"

// Hands the arguments unchanged to programMain and returns its exit code.
int main(int argc, char** argv)
{
    return Talvo::programMain(argc, argv);
}

// The program's own entry, with the first-frame report added when the application object is made.
#include "FirstFrame.h"
#include "ProgramEntry.h"

int main(int argc, char** argv)
{
    qAddPreRoutine(reportFirstFrame);
    return Talvo::programMain(argc, argv);
}

// The program's entry: everything happens in the shell layer's run.
#include "shell/program.h"

int main(int argc, char** argv) { return zev::RunProgram(argc, argv); }

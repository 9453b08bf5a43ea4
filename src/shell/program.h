// The top of the program: builds the run (platform, settings, store, database)
// from the process, runs StartUp, ParseCommandLine and Dispatch, and turns the
// RunEnded that ends every run into output and an exit code.
#ifndef ZEV_SHELL_PROGRAM_H_
#define ZEV_SHELL_PROGRAM_H_

namespace zev {

// Runs one command for the real process and returns its exit code.
int RunProgram(int argc, char** argv);

}  // namespace zev

#endif  // ZEV_SHELL_PROGRAM_H_

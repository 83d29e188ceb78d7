// The program's main routine. The native loader of the lab and the
// real-mode start-up both call it with the arguments split from the command
// tail. It returns the exit code (1 after every failure, 0 after a
// successful unload); a successful installation does not return but ends in
// the DOS keep-process service.
#pragma once

int vardel_main(int argc, char** argv);

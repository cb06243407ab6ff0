// The entry point of a framework program: the application object, a global of the
// program, is built before main runs; the command line goes to it before anything
// else happens.
#include "platform/afx/afxwin.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }

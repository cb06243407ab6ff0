// The entry point of a framework program: the application object, a global of the
// program, is built before main runs.
#include "platform/afx/afxwin.h"

int main() { return AfxWinMain(); }

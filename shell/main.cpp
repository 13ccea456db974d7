#include "shell/shell.h"

int main() { return kiv::shell_main(); }

// The application module: the one bank in memory, the main loop and the dispatch.
#pragma once

#include "bank/bank.h"

extern ORVEKBANK CURRENTBANK;

int MAIN(int argc, char** argv);
int MAINACTION(int current);
void CLOSEDOWN();

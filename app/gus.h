// GUS: hooks of the sound-card module.
#pragma once

void HARDWARECHECK();
void HARDWARESHUTDOWN();

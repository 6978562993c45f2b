// The bank record, the dump image and the decoder from image to record.
#pragma once

#include <cstdint>

#include "bank/image.h"

// The instrument's memory as one record: every interpreted bit of the dump
// image is its own element, 0 or 1.
struct ORVEKBANK {
    int16_t Intro[32];
    int16_t MIDICh[8];
    int16_t SEQ[8 * IMAGE_SEQSIZE];
    int16_t Chord[8 * IMAGE_CHORDSIZE];
    int16_t Prog[IMAGE_PROGCOUNT][8 * IMAGE_PROGSIZE];
    int16_t EOX[100];
    int16_t ChkSum[100];
};

// The one dump image and the one working record of the bank-data code.
extern unsigned char buf[IMAGESIZE];
extern ORVEKBANK TempBank;

// The decoder on explicit stores: `image` (IMAGESIZE bytes) into `bank`,
// every element as CONVERTFROMBUF sets it in TempBank from buf.
void DECODEIMAGE(const unsigned char* image, ORVEKBANK& bank);
// One program's 21 bytes into its 168 elements, as in a decoded record.
void DECODEPROGRAM(const unsigned char* bytes, int16_t* prog);

int READINTRO();
int READRAM();
int READCHKSUM();
int READEOX();
void CONVERTFROMBUF();
void CONVERTTOBUF();

// The dump image: the instrument's whole memory as 1634 bytes, and where
// each of its parts lies. Every reader of an image takes the places from here.
#pragma once

// Bytes in one dump image (and in one bank file).
constexpr int IMAGESIZE = 1634;

// MIDI channel information: one byte.
constexpr int IMAGE_MIDICH = 0;
// Sequencer data.
constexpr int IMAGE_SEQ = 1;
constexpr int IMAGE_SEQSIZE = 256;
// Chord data.
constexpr int IMAGE_CHORD = 258;
constexpr int IMAGE_CHORDSIZE = 8;
// The programs: program p (0 to 63) is the IMAGE_PROGSIZE bytes from
// IMAGE_PROGS + IMAGE_PROGSIZE * p.
constexpr int IMAGE_PROGS = 288;
constexpr int IMAGE_PROGCOUNT = 64;
constexpr int IMAGE_PROGSIZE = 21;
// The checksum: the sum of every byte before it, modulo 256.
constexpr int IMAGE_CHKSUM = IMAGESIZE - 1;

// The bytes nobody interprets, which travel unchanged with the image: the
// gaps between the parts above.
struct IMAGERUN {
    int first;
    int count;
};
constexpr IMAGERUN IMAGE_UNINTERPRETED[3] = {
    {IMAGE_SEQ + IMAGE_SEQSIZE, IMAGE_CHORD - (IMAGE_SEQ + IMAGE_SEQSIZE)},
    {IMAGE_CHORD + IMAGE_CHORDSIZE, IMAGE_PROGS - (IMAGE_CHORD + IMAGE_CHORDSIZE)},
    {IMAGE_PROGS + IMAGE_PROGCOUNT * IMAGE_PROGSIZE, IMAGE_CHKSUM - (IMAGE_PROGS + IMAGE_PROGCOUNT * IMAGE_PROGSIZE)},
};
static_assert(IMAGE_UNINTERPRETED[0].first == 257 && IMAGE_UNINTERPRETED[0].count == 1);
static_assert(IMAGE_UNINTERPRETED[1].first == 266 && IMAGE_UNINTERPRETED[1].count == 22);
static_assert(IMAGE_UNINTERPRETED[2].first == 1632 && IMAGE_UNINTERPRETED[2].count == 1);

// Whether image byte `at` is one of the bytes nobody interprets.
constexpr bool IMAGEUNINTERPRETED(int at)
{
    for (const IMAGERUN& run : IMAGE_UNINTERPRETED)
        if (at >= run.first && at < run.first + run.count)
            return true;
    return false;
}

// What the checksum byte of `image` must hold. The one computation of it:
// Receive checks it, a SysEx file's reader checks it, compose mends it.
inline unsigned char IMAGECHECKSUM(const unsigned char* image)
{
    unsigned sum = 0;
    for (int i = 0; i < IMAGE_CHKSUM; i++)
        sum += image[i];
    return (unsigned char)(sum % 256);
}

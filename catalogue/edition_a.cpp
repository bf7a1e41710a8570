// Edition A: the 7 tracks of the archive "kosnd.dat".
#include "catalogue/catalogue.h"

static track_entry entries[7] = {
    {16, 873344, 12542720, 0, 0},  // start, intro, total; loop and end are derived
    {48724368, 1509888, 28176384, 0, 0},
    {12542736, 1924096, 23763968, 0, 0},
    {76900752, 833088, 22967616, 0, 0},
    {99868368, 1913856, 26221568, 0, 0},
    {126089936, 1798144, 29327360, 0, 0},
    {36306704, 751872, 12417664, 0, 0},
};

// Shift-JIS (code page 932) names, one 50-byte slot each.
static const char names[7][50] = {
    "01 \x97\x79\x82\xA9\x82\xC8\x82\xE9\x91\xE5\x92\x6E\x82\xD6.wav",  // 01 遥かなる大地へ.wav
    "02 \x97\xB7\x97\xA7\x82\xBF\x82\xCC\x92\xA9.wav",  // 02 旅立ちの朝.wav
    "03 \x95\x97\x82\xCC\x90\x81\x82\xAD\x91\x90\x8C\xB4.wav",  // 03 風の吹く草原.wav
    "04 \x82\xC9\x82\xAC\x82\xE2\x82\xA9\x82\xC8\x8F\xE9\x89\xBA\x92\xAC.wav",  // 04 にぎやかな城下町.wav
    "05 \x8C\xC3\x82\xAB\x88\xE2\x90\xD5\x82\xCC\x96\xC0\x8B\x7B.wav",  // 05 古き遺跡の迷宮.wav
    "06 \x90\xED\x82\xA2\x82\xCC\x8C\xDB\x93\xAE.wav",  // 06 戦いの鼓動.wav
    "07 \x83\x47\x83\x93\x83\x66\x83\x42\x83\x93\x83\x4F \x90\xAF\x8D\x7E\x82\xE9\x96\xE9\x82\xC9\x89\x93\x82\xAB\x8C\x4E\x82\xF0\x91\x7A\x82\xA4.wav",  // 07 エンディング 星降る夜に遠き君を想う.wav
};

// The same names in UTF-8: what is written to disk and printed.
static const char* const utf8_names[7] = {
    "01 遥かなる大地へ.wav",
    "02 旅立ちの朝.wav",
    "03 風の吹く草原.wav",
    "04 にぎやかな城下町.wav",
    "05 古き遺跡の迷宮.wav",
    "06 戦いの鼓動.wav",
    "07 エンディング 星降る夜に遠き君を想う.wav",
};

edition_catalogue catalogue_a = {"bgmrip-a", "kosnd.dat", 7, 50, entries, &names[0][0], utf8_names,
                                "遥かなる大地へ オリジナル・サウンドトラック"};

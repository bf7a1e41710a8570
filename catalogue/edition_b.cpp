// Edition B: the 8 tracks of the archive "kosnd_tr.dat".
#include "catalogue/catalogue.h"

static track_entry entries[8] = {
    {16, 343552, 13745536, 0, 0},  // start, intro, total; loop and end are derived
    {13745552, 413056, 17480064, 0, 0},
    {31225616, 815104, 9795712, 0, 0},
    {41021328, 670208, 19677696, 0, 0},
    {60699024, 591872, 19525120, 0, 0},
    {80224144, 586368, 20531840, 0, 0},
    {100755984, 1054464, 19082240, 0, 0},
    {119838224, 1879240, 6741184, 0, 0},
};

// Shift-JIS (code page 932) names, one 50-byte slot each.
static const char names[8][50] = {
    "01 \x92\xAA\x91\x9B\x82\xCC\x83\x76\x83\x8D\x83\x8D\x81\x5B\x83\x4F.wav",  // 01 潮騒のプロローグ.wav
    "02 \x82\xCD\x82\xB6\x82\xDC\x82\xE8\x82\xCC\x93\x87.wav",  // 02 はじまりの島.wav
    "03 \x8D\x60\x82\xCC\x8E\xF0\x8F\xEA.wav",  // 03 港の酒場.wav
    "04 \x90\xC2\x82\xA2\x8A\x43\x8C\xB4\x82\xF0\x89\x7A\x82\xA6\x82\xC4.wav",  // 04 青い海原を越えて.wav
    "05 \x96\xB6\x82\xCC\x93\xB4\x8C\x41.wav",  // 05 霧の洞窟.wav
    "06 \x8A\x43\x91\xAF\x91\x44\x82\xCC\x8F\x50\x97\x88.wav",  // 06 海賊船の襲来.wav
    "07 \x97\x92\x82\xCC\x92\x86\x82\xCC\x8C\x88\x93\xAC.wav",  // 07 嵐の中の決闘.wav
    "08 \x83\x58\x83\x5E\x83\x62\x83\x74\x83\x8D\x81\x5B\x83\x8B \x89\x93\x82\xA2\x8A\x43\x82\xCC\x94\xDE\x95\xFB\x82\xD6.wav",  // 08 スタッフロール 遠い海の彼方へ.wav
};

// The same names in UTF-8: what is written to disk and printed.
static const char* const utf8_names[8] = {
    "01 潮騒のプロローグ.wav",
    "02 はじまりの島.wav",
    "03 港の酒場.wav",
    "04 青い海原を越えて.wav",
    "05 霧の洞窟.wav",
    "06 海賊船の襲来.wav",
    "07 嵐の中の決闘.wav",
    "08 スタッフロール 遠い海の彼方へ.wav",
};

edition_catalogue catalogue_b = {"bgmrip-b", "kosnd_tr.dat", 8, 50, entries, &names[0][0], utf8_names,
                                "遠い海の彼方へ オリジナル・サウンドトラック"};

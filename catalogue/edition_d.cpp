// Edition D: the 7 tracks of the archive "ursnd.dat".
#include "catalogue/catalogue.h"

static track_entry entries[7] = {
    {86987548, 389632, 5488640, 0, 0},  // start, intro, total; loop and end are derived
    {16, 489568, 7752136, 0, 0},
    {45834776, 2088948, 20471684, 0, 0},
    {37028652, 883648, 8806124, 0, 0},
    {7752152, 474032, 8673108, 0, 0},
    {16425260, 1136640, 20603392, 0, 0},
    {66306460, 3595520, 20681088, 0, 0},
};

// Shift-JIS (code page 932) names, one 60-byte slot each.
static const char names[7][60] = {
    "01 \x97\x5B\x95\xE9\x82\xEA\x82\xCC\x8F\xE0\x82\xAA\x96\xC2\x82\xE9\x8A\x58.wav",  // 01 夕暮れの鐘が鳴る街.wav
    "02 \x8F\x98\x8F\xCD \x96\xDA\x8A\x6F\x82\xDF\x82\xCC\x8D\x8F.wav",  // 02 序章 目覚めの刻.wav
    "03 \x8D\xBB\x90\x6F\x82\xCC\x8D\x72\x96\xEC\x82\xF0\x8D\x73\x82\xAD.wav",  // 03 砂塵の荒野を行く.wav
    "04 \x8B\x46\x82\xE8\x82\xCC\x90\xB9\x93\xB0.wav",  // 04 祈りの聖堂.wav
    "05 \x93\x80\x82\xC4\x82\xC2\x82\xAD\x90\xE1\x8C\xB4.wav",  // 05 凍てつく雪原.wav
    "06 \x8C\x88\x90\xED\x81\x5E\x8F\x49\x82\xED\x82\xE8\x82\xC8\x82\xAB\x8B\xF3.wav",  // 06 決戦／終わりなき空.wav
    "07 \x8F\x49\x8B\xC8\x81\x5E\x89\x93\x82\xA2\x96\xF1\x91\xA9\x82\xCC\x92\x6E\x82\xC5\x8D\xC4\x82\xD1\x8C\x4E\x82\xC6\x8F\x84\x82\xE8\x89\xEF\x82\xA4\x82\xBB\x82\xCC\x93\xFA\x82\xDC\x82\xC5.wav",  // 07 終曲／遠い約束の地で再び君と巡り会うその日まで.wav
};

// The same names in UTF-8: what is written to disk and printed.
static const char* const utf8_names[7] = {
    "01 夕暮れの鐘が鳴る街.wav",
    "02 序章 目覚めの刻.wav",
    "03 砂塵の荒野を行く.wav",
    "04 祈りの聖堂.wav",
    "05 凍てつく雪原.wav",
    "06 決戦／終わりなき空.wav",
    "07 終曲／遠い約束の地で再び君と巡り会うその日まで.wav",
};

edition_catalogue catalogue_d = {"bgmrip-d", "ursnd.dat", 7, 60, entries, &names[0][0], utf8_names,
                                "遠い約束の地 オリジナル・サウンドトラック"};

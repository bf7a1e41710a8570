// Edition C: the 18 tracks of the archive "kosnd.dat".
#include "catalogue/catalogue.h"

static track_entry entries[18] = {
    {16, 3944448, 14875136, 0, 0},  // start, intro, total; loop and end are derived
    {14875152, 2718720, 24004608, 0, 0},
    {38879760, 243200, 7868416, 0, 0},
    {46748176, 651776, 21412864, 0, 0},
    {68161040, 510464, 18654720, 0, 0},
    {86815760, 3145728, 32159232, 0, 0},
    {118974992, 1746944, 25789696, 0, 0},
    {144764688, 1708032, 35989504, 0, 0},
    {180754192, 1652736, 14757376, 0, 0},
    {195511568, 532480, 32283136, 0, 0},
    {227794704, 2565120, 31431936, 0, 0},
    {259226640, 2197504, 11931904, 0, 0},
    {271158544, 5085952, 28725248, 0, 0},
    {299883792, 413952, 35376000, 0, 0},
    {335259792, 881184, 30438976, 0, 0},
    {365698768, 8006656, 15421952, 0, 0},
    {381120720, 11131396, 15927716, 0, 0},
    {397048436, 1879240, 6741184, 0, 0},
};

// Shift-JIS (code page 932) names, one 50-byte slot each.
static const char names[18][50] = {
    "01 \x97\x79\x82\xA9\x82\xC8\x82\xE9\x91\xE5\x92\x6E\x82\xD6.wav",  // 01 遥かなる大地へ.wav
    "02 \x83\x76\x83\x8D\x83\x8D\x81\x5B\x83\x4F \x8E\xB8\x82\xED\x82\xEA\x82\xBD\x89\xA4\x8D\x91.wav",  // 02 プロローグ 失われた王国.wav
    "03 \x97\xB7\x97\xA7\x82\xBF\x82\xCC\x92\xA9.wav",  // 03 旅立ちの朝.wav
    "04 \x95\x97\x82\xCC\x90\x81\x82\xAD\x91\x90\x8C\xB4.wav",  // 04 風の吹く草原.wav
    "05 \x82\xC9\x82\xAC\x82\xE2\x82\xA9\x82\xC8\x8F\xE9\x89\xBA\x92\xAC.wav",  // 05 にぎやかな城下町.wav
    "06 \x90\x58\x82\xCC\x8F\xAC\x82\xB3\x82\xC8\x91\xBA.wav",  // 06 森の小さな村.wav
    "07 \x8C\xC3\x82\xAB\x88\xE2\x90\xD5\x82\xCC\x96\xC0\x8B\x7B.wav",  // 07 古き遺跡の迷宮.wav
    "08 \x90\xED\x82\xA2\x82\xCC\x8C\xDB\x93\xAE.wav",  // 08 戦いの鼓動.wav
    "09 \x94\xDF\x82\xB5\x82\xDD\x82\xCC\x89\x4A.wav",  // 09 悲しみの雨.wav
    "10 \x8C\x8E\x96\xE9\x82\xCC\x8C\xC3\x8F\xE9.wav",  // 10 月夜の古城.wav
    "11 \x95\x58\x82\xCC\x90\x5F\x93\x61.wav",  // 11 氷の神殿.wav
    "12 \x8E\xDC\x94\x4D\x82\xCC\x8D\xBB\x94\x99.wav",  // 12 灼熱の砂漠.wav
    "13 \x96\x82\x89\xA4\x82\xCC\x89\x65.wav",  // 13 魔王の影.wav
    "14 \x8B\xAD\x93\x47\x82\xC6\x82\xCC\x8C\x83\x93\xAC.wav",  // 14 強敵との激闘.wav
    "15 \x8D\xC5\x8C\xE3\x82\xCC\x8C\x88\x90\xED.wav",  // 15 最後の決戦.wav
    "16 \x96\xE9\x96\xBE\x82\xAF\x82\xCC\x8C\xF5.wav",  // 16 夜明けの光.wav
    "17 \x83\x47\x83\x93\x83\x66\x83\x42\x83\x93\x83\x4F \x90\xAF\x8D\x7E\x82\xE9\x96\xE9\x82\xC9\x89\x93\x82\xAB\x8C\x4E\x82\xF0\x91\x7A\x82\xA4 II.wav",  // 17 エンディング 星降る夜に遠き君を想う II.wav
    "18 \x83\x58\x83\x5E\x83\x62\x83\x74\x83\x8D\x81\x5B\x83\x8B \x97\xB7\x82\xCC\x92\x87\x8A\xD4\x82\xBD\x82\xBF\x82\xD6.wav",  // 18 スタッフロール 旅の仲間たちへ.wav
};

// The same names in UTF-8: what is written to disk and printed.
static const char* const utf8_names[18] = {
    "01 遥かなる大地へ.wav",
    "02 プロローグ 失われた王国.wav",
    "03 旅立ちの朝.wav",
    "04 風の吹く草原.wav",
    "05 にぎやかな城下町.wav",
    "06 森の小さな村.wav",
    "07 古き遺跡の迷宮.wav",
    "08 戦いの鼓動.wav",
    "09 悲しみの雨.wav",
    "10 月夜の古城.wav",
    "11 氷の神殿.wav",
    "12 灼熱の砂漠.wav",
    "13 魔王の影.wav",
    "14 強敵との激闘.wav",
    "15 最後の決戦.wav",
    "16 夜明けの光.wav",
    "17 エンディング 星降る夜に遠き君を想う II.wav",
    "18 スタッフロール 旅の仲間たちへ.wav",
};

edition_catalogue catalogue_c = {"bgmrip-c", "kosnd.dat", 18, 50, entries, &names[0][0], utf8_names,
                                "遥かなる大地へ 完全版 オリジナル・サウンドトラック"};

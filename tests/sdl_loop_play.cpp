// Plays an Ogg Vorbis file as looping music through SDL_mixer with SDL's
// disk audio driver (44100 Hz, signed 16-bit, stereo) until its output file
// holds the frames asked for after the silence before the music, so that a test can compare what an SDL-based
// engine plays, loop tags and all, with the file's decode.
// usage: sdl_loop_play IN.ogg OUT.raw FRAMES
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: sdl_loop_play IN.ogg OUT.raw FRAMES\n");
        return 2;
    }
    long long want = std::atoll(argv[3]) * 4;
    // The disk driver writes each buffer the mixer fills, with no wait.
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", argv[2], 1);
    SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_Init(MIX_INIT_OGG) == 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 4096) != 0) {
        std::fprintf(stderr, "Mix_OpenAudio: %s\n", Mix_GetError());
        return 1;
    }
    Mix_Music* music = Mix_LoadMUS(argv[1]);
    if (music == nullptr) {
        std::fprintf(stderr, "Mix_LoadMUS: %s\n", Mix_GetError());
        return 1;
    }
    if (Mix_PlayMusic(music, -1) != 0) {
        std::fprintf(stderr, "Mix_PlayMusic: %s\n", Mix_GetError());
        return 1;
    }
    // The device has played silence since it was opened, for as long as a
    // busy machine took to get here: the frames asked for come after it.
    struct stat st;
    if (stat(argv[2], &st) == 0)
        want += st.st_size;
    for (;;) {
        if (stat(argv[2], &st) == 0 && st.st_size >= want)
            break;
        SDL_Delay(5);
    }
    Mix_HaltMusic();
    Mix_FreeMusic(music);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_Quit();
    return 0;
}

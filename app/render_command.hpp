#pragma once
// `lumitrace render`: pictures and videos of a game without a window, through
// a headless GL context (videos through ffmpeg). Needs no Qt.
//
//   lumitrace render --data DIR --game N [--at SECONDS | --progress F]
//                    [--shape S] [--style L] [--palette P] [--camera C]
//                    [--draw SECONDS] [--size WxH] [--shader FILE] [--seed N] -o FILE.png
//   lumitrace render ... -o FILE.mp4 | FILE.webm | FILE.gif [--fps N] [--seconds S]
//   lumitrace render ... --frames DIR [--fps N] [--seconds S]
//
// Exit status 0 when everything asked for was written, 1 when an input or an
// output cannot be used (one line on standard error names it and the reason),
// 2 for a command line that cannot be understood.

// `argv[0]` is the word "render"; the options follow it.
int runRenderCommand(int argc, char** argv);

#pragma once

// `lumitrace` without the render command: the saver in a window, as a hack,
// as the preview, or its options dialog alone. Returns the exit status.
int runSaver(int argc, char** argv);

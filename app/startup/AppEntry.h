#pragma once

namespace tamsel {

// Runs the application until its window is gone; returns the exit code.
int runApp(int argc, char **argv);

}  // namespace tamsel

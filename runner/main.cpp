#include "startup/AppEntry.h"

int main(int argc, char **argv)
{
    return tamsel::runApp(argc, argv);
}

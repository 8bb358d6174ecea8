#include "viewer/main_options.h"

int main(int argc, char** argv) {
    return ViewerMain(argc, argv);
}

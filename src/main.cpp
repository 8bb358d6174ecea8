#include "main.h"

int main(int, char**) {
    return RunViewer();
}

// Program entry: command-line arguments are ignored.
#include "driver/driver.h"

int main() {
    startUp();
    commandLoop();
    return 0;
}

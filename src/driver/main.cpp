// Process entry of knobwright.
#include "driver/driver.h"

int main(int argc, char** argv) {
    return ds_Main(argc, argv);
}

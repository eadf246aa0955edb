// placeholder
#include "driver/driver.h"
int ds_Main(int, char**) { return 0; }

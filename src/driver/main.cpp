// Process entry of knobwright.
#include "driver/driver.h"
#include "platform/host.h"

// Hands ds_Main the argument list platform_StartProgram returns, not argv; its result becomes the
// exit status.
int main(int argc, char** argv) {
    int count = argc;
    char** arguments = platform_StartProgram(argc, argv, &count);
    return ds_Main(count, arguments);
}

// Process entry of knobwright.
#include "driver/driver.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // A large shader's tables grow to tens of megabytes and are freed after each shader.
    // With a fixed threshold, blocks of a megabyte and more are always mapped on their own
    // and go back to the system when freed; glibc's moving threshold would otherwise keep
    // freed tables in the heap and add them to the peak memory of a batch.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    return ds_Main(argc, argv);
}

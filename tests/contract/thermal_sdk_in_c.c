/* The contract header as an integrator's C code reads it: alone, in C99, with every warning an
   error. Each export and handler of the library's shape, and the probe's block; and each
   export's declaration, whose address must fit the pointer type the harness binds it through
   (this object is compiled, never linked). */
#include "thermal_sdk.h"

static void frameHandler(const uint8_t* data, int32_t width, int32_t height, int32_t channels) {
    (void)data;
    (void)width;
    (void)height;
    (void)channels;
}
static void distanceHandler(double distance) {
    (void)distance;
}
static void distanceErrorHandler(int32_t error_code) {
    (void)error_code;
}

static uint8_t start(void) {
    return 1;
}
static void stop(void) {}
/* Each setter calls the handler it is given, so each handler type is exercised as a call with its
   argument types, not only passed as a value. */
static void setNewIRFrameDelegate(IRFrameHandler handler) {
    handler(0, 0, 0, 0);
}
static void setNewDistanceDelegate(DistanceHandler handler) {
    handler(0.0);
}
static void setDistanceError(DistanceErrorHandler handler) {
    handler(0);
}
/* Writes only the block's first byte: for the call below, (80, 60) gives 140, which fits in the
   byte. */
static void readTemperatureAtPoint(int32_t x, int32_t y, uint8_t* result) {
    result[0] = (uint8_t)(x + y);
}
static void setTempBoundary(double low, double high, double reference) {
    (void)low;
    (void)high;
    (void)reference;
}
static void setEmissivity(double emissivity) {
    (void)emissivity;
}
static int32_t getSdkVersion(void) {
    return 10001;
}
static void setUnitMode(int32_t mode) {
    (void)mode;
}

/* A prototype ahead of the definition, so that a warning about an external function without one
   cannot stop the build. */
int thermalSdkHeaderReadsAsC(void);
int thermalSdkHeaderReadsAsC(void) {
    StartFunction start_function = start;
    StopFunction stop_function = stop;
    SetNewIRFrameDelegateFunction set_frame_handler = setNewIRFrameDelegate;
    SetNewDistanceDelegateFunction set_distance_handler = setNewDistanceDelegate;
    SetDistanceErrorFunction set_distance_error_handler = setDistanceError;
    ReadTemperatureAtPointFunction read_temperature = readTemperatureAtPoint;
    SetTempBoundaryFunction set_boundary = setTempBoundary;
    SetEmissivityFunction set_emissivity = setEmissivity;
    GetSDKVersionFunction get_version = getSdkVersion;
    SetUnitModeFunction set_unit_mode = setUnitMode;
    /* Zeroed, as ReadTemperatureAtPoint's caller must provide it. */
    uint8_t block[kTemperatureResultBytes] = {0};

    set_unit_mode(0);
    set_boundary(30.0, 44.0, 37.0);
    set_emissivity(0.98);
    set_distance_handler(distanceHandler);
    set_distance_error_handler(distanceErrorHandler);
    set_frame_handler(frameHandler);
    read_temperature(80, 60, block);
    stop_function();
    /* Sums what the calls produced: 1 + 10001 + 140 = 10142. */
    return start_function() + get_version() + block[0];
}

int thermalSdkDeclarationsMatchPointerTypes(void);
int thermalSdkDeclarationsMatchPointerTypes(void) {
    /* Here the header's own declarations are assigned: a signature or calling convention that
       differs from its pointer type is an incompatible assignment, an error under these warning
       settings. */
    StartFunction start_function = Start;
    StopFunction stop_function = Stop;
    SetNewIRFrameDelegateFunction set_frame_handler = SetNewIRFrameDelegate;
    SetNewDistanceDelegateFunction set_distance_handler = SetNewDistanceDelegate;
    SetDistanceErrorFunction set_distance_error_handler = SetDistanceError;
    ReadTemperatureAtPointFunction read_temperature = ReadTemperatureAtPoint;
    SetTempBoundaryFunction set_boundary = SetTempBoundary;
    SetEmissivityFunction set_emissivity = SetEmissivity;
    GetSDKVersionFunction get_version = GetSDKVersion;
    SetUnitModeFunction set_unit_mode = SetUnitMode;
    /* Each pointer is read in this test, so no variable is set and left unused. */
    return start_function != 0 && stop_function != 0 && set_frame_handler != 0 &&
           set_distance_handler != 0 && set_distance_error_handler != 0 && read_temperature != 0 &&
           set_boundary != 0 && set_emissivity != 0 && get_version != 0 && set_unit_mode != 0;
}

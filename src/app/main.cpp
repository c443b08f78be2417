/*
 * Entry point: passes the arguments to rvq::Main and returns its status.
 */
#include "app/RVQConfig.h"

int main(int argc, char** argv) { return rvq::Main(argc, argv); }
